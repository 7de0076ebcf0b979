# What `cmake --install` puts in place and how `cpack -G DEB` wraps it.
# Every file of the desktop integration is named by the one application id,
# KEYTALK_APP_ID.
include(GNUInstallDirs)

# Each program with its manual page, compressed as Debian keeps them (gzip
# -9n: no name or time stamp inside, so the same page gives the same bytes).
find_program(KEYTALK_GZIP gzip)
function(keytalk_install_program target page)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT KEYTALK_GZIP)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    return()
  endif()
  get_filename_component(name ${page} NAME)
  set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND ${KEYTALK_GZIP} -9nc ${page} > ${compressed}
                     DEPENDS ${page} VERBATIM)
  add_custom_target(${target}_manual ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

if(TARGET keytalk)
  keytalk_install_program(keytalk ${PROJECT_SOURCE_DIR}/app/keytalk.1)
  install(FILES ${PROJECT_SOURCE_DIR}/app/${KEYTALK_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/app/${KEYTALK_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The PNGs are drawn from the 16x20 window icon by scripts/make-hicolor-icons.py.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "${KEYTALK_APP_ID}.png")
endif()
if(TARGET keytalk-cli)
  keytalk_install_program(keytalk-cli ${PROJECT_SOURCE_DIR}/cli/keytalk-cli.1)
  # Where bash-completion looks for a command's completion when it is first typed.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/keytalk-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME keytalk-cli)
endif()
# Where Debian keeps a package's licence.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/keytalk RENAME copyright)

set(CPACK_PACKAGE_NAME keytalk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Keytalk authors")
set(CPACK_PACKAGE_CONTACT "The Keytalk authors <keytalk@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Keytalk turns text typed or pasted into one box into Morse code in another,
and Morse code back into text. Either box can be copied to the clipboard.
It plays the Morse code as sound, saves that sound to files, and reads
Morse code back from a recording or the sound input. keytalk-cli does the
same from the shell and from scripts, without a display.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://keytalk.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A package ships the program, not its debugging symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary links (dpkg-shlibdeps), not from a list kept by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Narrow sans-serif faces that keep the buttons' captions inside them where
# the window's own face is missing.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2 | fonts-urw-base35")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)

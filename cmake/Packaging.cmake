# What `cmake --install` puts in place and how `cpack -G DEB` wraps it.
# Every file of the desktop integration is named by the one application id,
# KEYTALK_APP_ID.
include(GNUInstallDirs)

install(TARGETS keytalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/app/${KEYTALK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/app/${KEYTALK_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The PNGs are drawn from the 16x20 window icon by scripts/make-hicolor-icons.py.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/app/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "${KEYTALK_APP_ID}.png")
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
Morse code back from a recording or the sound input.")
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

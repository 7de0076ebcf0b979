# Helpers for registering the project's tests. Every test that runs a part
# of Keytalk with Qt runs with settings of its own (tests/with_own_settings.sh),
# so that none reads or writes the user's.

# keytalk_test(NAME <name> COMMAND <command> [args...]): a test without a
# display, with settings and cache folders of its own.
function(keytalk_test)
  cmake_parse_arguments(PARSE_ARGV 0 OWN "" "NAME" "COMMAND")
  if(NOT OWN_NAME OR NOT OWN_COMMAND)
    message(FATAL_ERROR "call keytalk_test(NAME <name> COMMAND <command> ...) instead of add_test")
  endif()
  add_test(NAME ${OWN_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tests/with_own_settings.sh ${OWN_COMMAND})
endfunction()

# Window tests need an X server; each starts one of its own, so they never
# touch the user's display, mouse or clipboard.
find_program(KEYTALK_XVFB Xvfb)

# keytalk_x11_test(NAME <name> COMMAND <command> [args...]): a test that
# runs against its own Xvfb, through the xcb platform, with settings of its
# own. Without Xvfb it is not registered; check KEYTALK_XVFB first and say
# why it is skipped.
function(keytalk_x11_test)
  cmake_parse_arguments(PARSE_ARGV 0 X11 "" "NAME" "COMMAND")
  if(NOT X11_NAME OR NOT X11_COMMAND)
    message(FATAL_ERROR "call keytalk_x11_test(NAME <name> COMMAND <command> ...) instead of add_test")
  endif()
  if(NOT KEYTALK_XVFB)
    return()
  endif()
  add_test(NAME ${X11_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tests/with_xvfb.sh ${X11_COMMAND})
  set_tests_properties(${X11_NAME} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=xcb)
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# quorvane_add_test(<name> [QT] [ONE_PROCESS] [PROCESSORS n] SOURCES ... LIBS ...)
# One executable per folder; tests are discovered when ctest runs, inside the test session
# (D-Bus and X display), and each test runs as its own process. ONE_PROCESS runs the whole
# executable as one ctest test instead, so its tests share what is costly to start (one GNOME
# Shell desktop for all of them, GnomeShellDesktop::shared()). PROCESSORS is how many cores
# each test keeps busy (a desktop, the application and the programs it drives): ctest -j
# counts them, so timed steps are not starved by the tests around them.
function(quorvane_add_test name)
  cmake_parse_arguments(ARG "QT;ONE_PROCESS" "PROCESSORS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvane_test_support GTest::gmock)
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE quorvane_test_qt_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  quorvane_executable(${name})
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QUORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUORVANE_BINARY_DIR=${PROJECT_BINARY_DIR}"
      TIMEOUT 900
      PROCESSORS ${ARG_PROCESSORS})
    return()
  endif()
  # One variable per property: a list value would be split into separate property arguments.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QUORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "QUORVANE_BINARY_DIR=set:${PROJECT_BINARY_DIR}"
               TIMEOUT 240
               PROCESSORS ${ARG_PROCESSORS})
endfunction()

# kivo_add_test(NAME SOURCES... [LIBS ...]): a GoogleTest suite linked to kivo_core.
# Suites are labelled "engine" so that the sanitizer builds can pick them.
function(kivo_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE kivo_test_support kivo_core GTest::gtest GTest::gtest_main
                        ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(labels engine ${ARG_LABELS})
  # Stations started by tests keep their records in the build tree, not in $HOME.
  gtest_discover_tests(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
                       ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state"
                       DISCOVERY_TIMEOUT 60)
endfunction()

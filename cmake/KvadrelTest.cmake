find_package(GTest REQUIRED)
include(GoogleTest)

# kvadrel_test(<name> LIBS <libs...> SOURCES <files...> [LABELS <labels...>])
# One line per test executable; ctest lists every case through gtest_discover_tests.
# Every table of cases names its cases, so the ctest names carry no printed parameter:
# they stay the same from build to build, and `ctest --rerun-failed` finds them again.
function(kvadrel_test name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  kvadrel_warnings(${name})
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()

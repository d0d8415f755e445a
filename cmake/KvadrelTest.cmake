find_package(GTest REQUIRED)
include(GoogleTest)

# kvadrel_test(<name> LIBS <libs...> SOURCES <files...> [LABELS <labels...>])
# One line per test executable; ctest lists every case through gtest_discover_tests.
# Every case has a timeout, so a hung one fails instead of stalling the run.
function(kvadrel_test name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()

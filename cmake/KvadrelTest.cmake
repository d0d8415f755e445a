find_package(GTest REQUIRED)
include(GoogleTest)

# kvadrel_test(<name> LIBS <libs...> SOURCES <files...> [LABELS <labels...>] [TIMEOUT <s>])
# One line per test executable; ctest lists every case through gtest_discover_tests.
function(kvadrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;SOURCES;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Every case has a timeout, so a hung one fails instead of stalling the run; an
  # executable may ask for another. TIMEOUT comes first among the properties: an empty
  # ENVIRONMENT would swallow the words after it.
  set(timeout 120)
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()

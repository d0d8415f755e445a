# SPDX-License-Identifier: MIT
# GoogleTest: the system's package, or, where none fits the compiler (a cross build),
# built here from the sources in KVADREL_GTEST_SOURCE with the same compiler.
set(KVADREL_GTEST_SOURCE "" CACHE PATH "GoogleTest sources to build with the project")
if(KVADREL_GTEST_SOURCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # GoogleTest builds with its own warning flags, not with the project's.
  get_directory_property(kvadrel_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${KVADREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${kvadrel_options}")
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# A cross-built test lists its cases when ctest runs (through the emulator), so that
# building needs no emulator.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()

# A test's own sources hold its cases, not the code under test, which keeps its build
# type's optimisation: at -O1 with line tables only (enough for a failure's stack trace)
# they compile in about half the time of -O2 -g, the most of `make test`'s build.
function(kvadrel_quick_to_build)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -O1 -g1)
    endforeach()
  endif()
endfunction()
# GoogleTest built here is the tests' too.
if(KVADREL_GTEST_SOURCE)
  kvadrel_quick_to_build(gtest gtest_main)
endif()

# kvadrel_shared_pch(HEADERS <headers...> TARGETS <first> <others...>)
# The test executables of a folder parse the same large headers (GoogleTest, the standard
# library, Qt's widgets) in every source: most of their build time. The first target
# precompiles them once and the others reuse its header, so they must be built with the
# same options. CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without.
function(kvadrel_shared_pch)
  cmake_parse_arguments(P "" "" "HEADERS;TARGETS" ${ARGN})
  list(POP_FRONT P_TARGETS first)
  target_precompile_headers(${first} PRIVATE ${P_HEADERS})
  foreach(target IN LISTS P_TARGETS)
    target_precompile_headers(${target} REUSE_FROM ${first})
  endforeach()
endfunction()

# kvadrel_test(<name> LIBS <libs...> SOURCES <files...> [LABELS <labels...>] [TIMEOUT <s>])
# One line per test executable; ctest lists every case through gtest_discover_tests.
# Every table of cases names its cases, so the ctest names carry no printed parameter:
# they stay the same from build to build, and `ctest --rerun-failed` finds them again.
function(kvadrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;SOURCES;LABELS;ENV" ${ARGN})
  # Every test program gives each of its tests a home of its own (PrivateHome.h).
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/PrivateHome.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(KVADREL_INI_LOCATION STREQUAL "user")
    target_compile_definitions(${name} PRIVATE KVADREL_TEST_INI_PER_USER)
  endif()
  kvadrel_warnings(${name})
  kvadrel_quick_to_build(${name})
  # Every case has a timeout, so a hung one fails instead of stalling the run; an
  # executable may ask for another. TIMEOUT comes first among the properties: an empty
  # ENVIRONMENT would swallow the words after it.
  set(timeout 120)
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${timeout} LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}")
endfunction()

# SPDX-License-Identifier: MIT
# Warnings per target: the project's own targets get them, nothing that merely shares the
# build (an imported library, a fetched dependency) does. KVADREL_WERROR turns them into
# errors; `make test` builds that way, the code having no warning under GCC and Clang.
option(KVADREL_WERROR "Treat compiler warnings as errors" OFF)

function(kvadrel_warnings)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${KVADREL_WERROR}>:-Werror>)
  endforeach()
endfunction()

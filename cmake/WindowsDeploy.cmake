# SPDX-License-Identifier: MIT
# The Windows build folder laid out as the player's folder: beside kvadrel.exe (and the
# test programs) Qt's DLLs, the platform plugins, the MinGW runtime's DLLs, Qt's Russian
# texts and a qt.conf that makes the folder Qt's prefix, so that every program here runs
# under Wine as it will on Windows. The `windows_zip` target packs the player's part.
set(kvadrel_qt_prefix ${QT6_INSTALL_PREFIX})
set(kvadrel_deploy_dir ${CMAKE_BINARY_DIR})

# The runtime the compiler links: its own folder's, as it reports it.
set(kvadrel_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "The MinGW runtime has no ${dll}")
  endif()
  file(REAL_PATH "${path}" path)
  list(APPEND kvadrel_runtime_dlls ${path})
endforeach()

# The licence texts of what ships from Debian's packages, as each package states them in
# its copyright file: the MinGW runtime's (libgcc and libstdc++ under the GCC runtime
# library exception, winpthreads), Qt's source package (the zlib, libpng, FreeType,
# HarfBuzz and PCRE2 built into Qt's DLLs, which Qt's own texts do not cover) and the
# translations'. Asked of dpkg, so a runtime from another package brings its own text.
function(kvadrel_debian_copyright file folder out)
  execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "[:,].*" "" package "${owner}")
  set(copyright /usr/share/doc/${package}/copyright)
  if(failed OR NOT package OR NOT EXISTS ${copyright})
    message(FATAL_ERROR "No Debian copyright file for ${file} (${owner})")
  endif()
  set(${out} "${folder}/${package}.txt=${copyright}" PARENT_SCOPE)
endfunction()
set(kvadrel_notices)
foreach(dll IN LISTS kvadrel_runtime_dlls)
  kvadrel_debian_copyright(${dll} licenses/mingw notice)
  list(APPEND kvadrel_notices ${notice})
endforeach()
# Qt for Windows is built from the source of the Debian Qt this machine has.
kvadrel_debian_copyright(/usr/lib/qt6/libexec/moc licenses/qt notice)
list(APPEND kvadrel_notices ${notice})
list(REMOVE_DUPLICATES kvadrel_notices)
set(kvadrel_notice_args)
foreach(notice IN LISTS kvadrel_notices)
  list(APPEND kvadrel_notice_args --file ${notice})
endforeach()

# Qt's Russian standard texts: Debian's, of the same version as the Qt built.
set(KVADREL_QT_TRANSLATIONS /usr/share/qt6/translations CACHE PATH "Where qtbase_ru.qm is")
if(NOT EXISTS ${KVADREL_QT_TRANSLATIONS}/qtbase_ru.qm)
  message(FATAL_ERROR "No qtbase_ru.qm in ${KVADREL_QT_TRANSLATIONS} (qt6-translations-l10n)")
endif()
kvadrel_debian_copyright(${KVADREL_QT_TRANSLATIONS}/qtbase_ru.qm licenses/translations notice)
list(APPEND kvadrel_notice_args --file ${notice})

file(COPY ${kvadrel_runtime_dlls}
          ${kvadrel_qt_prefix}/bin/Qt6Core.dll ${kvadrel_qt_prefix}/bin/Qt6Gui.dll
          ${kvadrel_qt_prefix}/bin/Qt6Widgets.dll ${kvadrel_qt_prefix}/bin/Qt6Test.dll
     DESTINATION ${kvadrel_deploy_dir})
# The tests run on the offscreen platform, the game on Windows' own.
file(COPY ${kvadrel_qt_prefix}/plugins/platforms/qwindows.dll
          ${kvadrel_qt_prefix}/plugins/platforms/qoffscreen.dll
     DESTINATION ${kvadrel_deploy_dir}/plugins/platforms)
file(COPY ${KVADREL_QT_TRANSLATIONS}/qtbase_ru.qm DESTINATION ${kvadrel_deploy_dir}/translations)
# Qt looks for qt.conf beside the program; its paths are relative to that folder.
file(WRITE ${kvadrel_deploy_dir}/qt.conf "[Paths]\r\nPrefix=.\r\n")

set(KVADREL_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where the zip goes")
add_custom_target(windows_zip
  COMMAND python3 ${CMAKE_SOURCE_DIR}/cmake/windows-zip.py
          --out ${KVADREL_DIST_DIR}/kvadrel-${PROJECT_VERSION}-windows-x86_64.zip
          --folder kvadrel-${PROJECT_VERSION}
          --file kvadrel.exe=$<TARGET_FILE:kvadrel>
          --file Qt6Core.dll=${kvadrel_qt_prefix}/bin/Qt6Core.dll
          --file Qt6Gui.dll=${kvadrel_qt_prefix}/bin/Qt6Gui.dll
          --file Qt6Widgets.dll=${kvadrel_qt_prefix}/bin/Qt6Widgets.dll
          --file plugins/platforms/qwindows.dll=${kvadrel_qt_prefix}/plugins/platforms/qwindows.dll
          --file translations/qtbase_ru.qm=${KVADREL_QT_TRANSLATIONS}/qtbase_ru.qm
          --file qt.conf=${kvadrel_deploy_dir}/qt.conf
          --file LICENSE=${CMAKE_SOURCE_DIR}/LICENSE
          ${kvadrel_notice_args}
          --runtime "${kvadrel_runtime_dlls}"
          --licenses ${kvadrel_qt_prefix}/licenses
  DEPENDS kvadrel
  COMMENT "Packing the Windows zip"
  VERBATIM)

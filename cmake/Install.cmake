# SPDX-License-Identifier: MIT
# Installation into a prefix (cmake --install <build> --prefix <dir>): the program, its
# desktop entry, AppStream metainfo and icons, named by the application id, and its manual
# page. Debian's package installs the same files, the program under /usr/games
# (CMAKE_INSTALL_BINDIR=games). Where the prefix is not the player's to write, the game
# keeps kvadrel.ini in ~/.config/kvadrel instead of beside its executable.
# On Windows the executable also carries the icon and the version record (res/kvadrel.rc).
include(GNUInstallDirs)

set(KVADREL_RES_FILES ${CMAKE_CURRENT_LIST_DIR}/../res)
set(KVADREL_APP_ID io.github.kvadrel.Kvadrel)

install(TARGETS kvadrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  install(FILES ${KVADREL_RES_FILES}/${KVADREL_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KVADREL_RES_FILES}/${KVADREL_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The 32 x 32 16-colour icon is the one the program shows; the other sizes are rendered
  # from the SVG by res/icons/make-icons.sh, and the SVG serves the rest.
  install(FILES ${KVADREL_RES_FILES}/${KVADREL_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  foreach(size 16 24 48 64 128 256)
    install(FILES ${KVADREL_RES_FILES}/icons/kvadrel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${KVADREL_APP_ID}.png)
  endforeach()
  install(FILES ${KVADREL_RES_FILES}/${KVADREL_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${KVADREL_RES_FILES}/kvadrel.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()

if(WIN32)
  enable_language(RC)
  target_sources(kvadrel PRIVATE ${KVADREL_RES_FILES}/kvadrel.rc)
endif()

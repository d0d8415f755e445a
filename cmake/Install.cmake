# Installation into a prefix (cmake --install <build> --prefix <dir>): the program, its
# desktop entry, AppStream metainfo and icons. The game keeps kvadrel.ini beside its
# executable, so the prefix must be one the player can write to, such as ~/.local.
# On Windows the executable also carries the icon and the version record (res/kvadrel.rc).
include(GNUInstallDirs)

set(KVADREL_RES_FILES ${CMAKE_CURRENT_LIST_DIR}/../res)

install(TARGETS kvadrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(UNIX AND NOT APPLE)
  install(FILES ${KVADREL_RES_FILES}/kvadrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KVADREL_RES_FILES}/kvadrel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The 32 x 32 16-colour icon is the one the program shows; the SVG serves every other size.
  install(FILES ${KVADREL_RES_FILES}/kvadrel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES ${KVADREL_RES_FILES}/kvadrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

if(WIN32)
  enable_language(RC)
  target_sources(kvadrel PRIVATE ${KVADREL_RES_FILES}/kvadrel.rc)
endif()

# The Debian package (scripts/package runs cpack -G DEB on a built tree).
# Everything installed lives in one folder, lib/wyrdhollow; the launchers on
# the PATH give each player a game folder of their own that links to it.
include(GNUInstallDirs)
set(WYRD_INSTALL_DIR lib/wyrdhollow)
set(WYRD_DEB_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(WYRD_DEB_OUT ${CMAKE_BINARY_DIR}/deb)

install(TARGETS Wyrdhollow ConfigWyrd wyrd-scored wyrd-scoresadmin wyrd-serverdat RUNTIME DESTINATION ${WYRD_INSTALL_DIR})
install(FILES ${WYRD_GAME_DIR}/data.pak ${WYRD_GAME_DIR}/ConfigWyrd.png DESTINATION ${WYRD_INSTALL_DIR})

# Launchers: one template, one per program.
foreach(Launcher IN ITEMS wyrdhollow wyrdhollow-config)
  if(Launcher STREQUAL "wyrdhollow")
    set(WYRD_LAUNCH_PROGRAM wyrdhollow)
  else()
    set(WYRD_LAUNCH_PROGRAM configwyrd)
  endif()
  configure_file(${WYRD_DEB_SOURCE}/launcher.in ${WYRD_DEB_OUT}/${Launcher} @ONLY FILE_PERMISSIONS
                 OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(PROGRAMS ${WYRD_DEB_OUT}/${Launcher} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES ${WYRD_DEB_SOURCE}/wyrdhollow.desktop ${WYRD_DEB_SOURCE}/wyrdhollow-config.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The score server's unit, pointing at the installed program (its prefix is
# known only when installing); shipped disabled: whoever hosts the server
# enables it.
file(READ ${CMAKE_SOURCE_DIR}/server/wyrd-scored.service WYRD_UNIT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/wyrd-scored.service)
string(REPLACE "Copy the program to\n# /usr/local/bin/wyrd-scored and this file to /etc/systemd/system/, then:"
               "Installed with the game; to start it:" WYRD_UNIT "${WYRD_UNIT}")
string(REPLACE "/usr/local/bin/wyrd-scored" "@WYRD_SCORED@" WYRD_UNIT "${WYRD_UNIT}")
file(WRITE ${WYRD_DEB_OUT}/wyrd-scored.service.in "${WYRD_UNIT}")
install(CODE "
  file(READ \"${WYRD_DEB_OUT}/wyrd-scored.service.in\" Unit)
  string(REPLACE \"@WYRD_SCORED@\" \"\${CMAKE_INSTALL_PREFIX}/${WYRD_INSTALL_DIR}/wyrd-scored\" Unit \"\${Unit}\")
  file(WRITE \"${WYRD_DEB_OUT}/wyrd-scored.service\" \"\${Unit}\")")
install(FILES ${WYRD_DEB_OUT}/wyrd-scored.service DESTINATION lib/systemd/system)

# Icons, cut from the game's own pictures when the content is generated.
find_program(WYRD_CONVERT convert)
if(WYRD_CONVERT)
  set(WYRD_ICON_SIZES 32 48 64 128 256)
  set(WYRD_ICONS)
  foreach(Size IN LISTS WYRD_ICON_SIZES)
    list(APPEND WYRD_ICONS ${WYRD_DEB_OUT}/icons/${Size}/wyrdhollow.png)
  endforeach()
  add_custom_command(OUTPUT ${WYRD_ICONS}
    COMMAND ${CMAKE_COMMAND} -DCONVERT=${WYRD_CONVERT} -DDATA=${CMAKE_BINARY_DIR}/content-out/data
            -DOUT=${WYRD_DEB_OUT}/icons "-DSIZES=${WYRD_ICON_SIZES}" -P ${WYRD_DEB_SOURCE}/MakeIcons.cmake
    DEPENDS ${WYRD_GAME_DIR}/data.pak ${WYRD_DEB_SOURCE}/MakeIcons.cmake
    COMMENT "Making the icons from the game's pictures"
    VERBATIM)
  add_custom_target(wyrd_icons ALL DEPENDS ${WYRD_ICONS})
  add_dependencies(wyrd_icons wyrd_content)
  foreach(Size IN LISTS WYRD_ICON_SIZES)
    install(FILES ${WYRD_DEB_OUT}/icons/${Size}/wyrdhollow.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${Size}x${Size}/apps)
  endforeach()
else()
  message(STATUS "ImageMagick's convert not found: the package will have no icons")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wyrdhollow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Wyrdhollow maintainers <maintainers@wyrdhollow.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Top-down Halloween arena shooter")
set(CPACK_PACKAGE_DESCRIPTION
    "Walk with the cursor keys, aim with the mouse and fire at skeletons, pumpkins, zombies, witches and ghosts on ten haunted places, in three game modes, with local and internet high scores. Includes the settings dialog and a score server players can host.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The user the score server's verifier runs as, made on install.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${WYRD_DEB_SOURCE}/postinst;${WYRD_DEB_SOURCE}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Software OpenGL for machines without a driver; the dialog's font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, fonts-urw-base35")
include(CPack)

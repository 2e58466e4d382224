# Installs the build into a scratch prefix and checks what lands where: exactly
# the programs and their manual pages, the menu entry, the icon, the metainfo,
# the copyright and changelog, the broker's topics, the user unit, the simulator's guide
# and examples, the centre's service and guide, and that the entry
# names the program and the icon that were installed.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSTAGE=... -DAPP_ID=... -DWITH_SIM=0|1 -DWITH_CENTRAL=0|1 -P InstallLayout.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}/usr
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()

set(expected
    usr/bin/P2B_dazove3
    usr/share/applications/${APP_ID}.desktop
    usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
    usr/share/metainfo/${APP_ID}.metainfo.xml
    usr/share/man/man1/P2B_dazove3.1.gz
    usr/share/doc/p2b-dazove3/copyright
    usr/share/doc/p2b-dazove3/changelog.gz
    usr/share/doc/p2b-dazove3/mqtt.md
    usr/lib/systemd/user/p2b-dazove3.service
    usr/bin/p2b-journal
    usr/share/man/man1/p2b-journal.1.gz)
if(WITH_SIM)
  file(GLOB examples RELATIVE ${SOURCE_DIR}/sim ${SOURCE_DIR}/sim/sites/* ${SOURCE_DIR}/sim/scenarios/*)
  list(TRANSFORM examples PREPEND usr/share/doc/p2b-dazove3/examples/)
  list(APPEND expected usr/bin/p2b-panel-sim usr/share/man/man1/p2b-panel-sim.1.gz
       usr/share/doc/p2b-dazove3/simulator.md ${examples})
endif()
if(WITH_CENTRAL)
  list(APPEND expected usr/bin/p2b-central usr/share/man/man1/p2b-central.1.gz usr/lib/systemd/system/p2b-central.service
       usr/share/doc/p2b-dazove3/examples/p2b-central.default usr/share/doc/p2b-dazove3/central.md)
endif()
file(GLOB_RECURSE installed RELATIVE ${STAGE} ${STAGE}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

function(expect_match file pattern what)
  file(STRINGS ${STAGE}/${file} found REGEX "${pattern}")
  if(NOT found)
    message(FATAL_ERROR "${file}: no ${what} (${pattern})")
  endif()
endfunction()
expect_match(usr/share/applications/${APP_ID}.desktop "^Exec=P2B_dazove3$" "Exec of the installed program")
expect_match(usr/share/applications/${APP_ID}.desktop "^Icon=${APP_ID}$" "Icon of the installed icon")
expect_match(usr/share/metainfo/${APP_ID}.metainfo.xml "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>"
             "launchable of the installed entry")
expect_match(usr/share/metainfo/${APP_ID}.metainfo.xml "<id>${APP_ID}</id>" "id")
expect_match(usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg "<svg " "svg element")
file(REMOVE_RECURSE ${STAGE})

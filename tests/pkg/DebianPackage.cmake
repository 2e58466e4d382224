# Builds the Debian package into a scratch folder and reads it back: its name,
# the libraries dpkg-shlibdeps found, the font, and the files it carries; then
# lintian, whose every error and warning fails the test.
#   cmake -DBUILD_DIR=... -DSTAGE=... -DAPP_ID=... -DLINTIAN=... -P DebianPackage.cmake
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${STAGE}
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  message(FATAL_ERROR "cpack failed:\n${log}")
endif()
file(GLOB debs ${STAGE}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb, found: ${debs}")
endif()

function(field name out)
  execute_process(COMMAND dpkg-deb --field ${debs} ${name} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
field(Package package)
if(NOT package STREQUAL "p2b-dazove3")
  message(FATAL_ERROR "Package: ${package}")
endif()
field(Depends depends)
foreach(needed libqt6widgets6 libqt6core6 libqt6printsupport6 libserialport0 libsqlite3-0 libstdc\\+\\+6 fonts-dejavu-core)
  if(NOT depends MATCHES "(^|, )${needed}( |,|$)")
    message(FATAL_ERROR "Depends lacks ${needed}: ${depends}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE contents)
foreach(path usr/bin/P2B_dazove3 usr/share/applications/${APP_ID}.desktop
             usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg usr/share/metainfo/${APP_ID}.metainfo.xml
             usr/share/man/man1/P2B_dazove3.1.gz usr/share/doc/p2b-dazove3/copyright
             usr/share/doc/p2b-dazove3/changelog.gz usr/bin/p2b-panel-sim usr/share/man/man1/p2b-panel-sim.1.gz
             usr/bin/p2b-journal usr/share/man/man1/p2b-journal.1.gz)
  if(NOT contents MATCHES " \\./${path}\n")
    message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
  endif()
endforeach()

if(WITH_CENTRAL)
  foreach(path usr/bin/p2b-central usr/share/man/man1/p2b-central.1.gz usr/lib/systemd/system/p2b-central.service)
    if(NOT contents MATCHES " \\./${path}\n")
      message(FATAL_ERROR "the package lacks ${path}:\n${contents}")
    endif()
  endforeach()
endif()

if(NOT LINTIAN)
  message(FATAL_ERROR "lintian is not installed (scripts/deps test)")
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --no-tag-display-limit ${debs}
                RESULT_VARIABLE failed OUTPUT_VARIABLE tags ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "lintian: ${failed}\n${tags}")
endif()
file(REMOVE_RECURSE ${STAGE})

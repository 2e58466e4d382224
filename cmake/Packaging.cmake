# Install rules and the Debian package.
#
#   cmake --build build && cmake --install build --prefix /usr/local
#   cmake --build build && (cd build && cpack -G DEB)   # p2b-dazove3_<version>_<arch>.deb
include(GNUInstallDirs)

# Installing and packing take the programs as built: cpack builds nothing
# itself, so the package test never relinks a program other tests run.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The id names the menu entry, the icon and the metainfo alike; the window
# gives the same name to the desktop session (ui/P2B_dazove3App.cpp).
set(P2B_APP_ID org.ostel.P2B_dazove3)

# Manual pages and the changelog go compressed, as Debian keeps them; -n
# leaves out the name and time, so that the same text gives the same bytes.
function(p2b_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
set(p2b_compressed)
foreach(page P2B_dazove3 p2b-panel-sim p2b-journal p2b-central)
  if(TARGET ${page})
    p2b_gzip(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    list(APPEND p2b_compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
p2b_gzip(${CMAKE_SOURCE_DIR}/data/debian/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_target(p2b_compressed_docs ALL DEPENDS ${p2b_compressed} ${CMAKE_BINARY_DIR}/changelog.gz)

set(p2b_docs ${CMAKE_INSTALL_DATADIR}/doc/p2b-dazove3)  # named after the package
install(FILES data/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${p2b_docs})

# A stripped install (the package's) also drops the compiler's notes in
# .comment, as Debian's own packages do.
function(p2b_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\")
  endif()")
endfunction()

if(TARGET P2B_dazove3)
  p2b_install_program(P2B_dazove3)
  install(FILES data/${P2B_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${P2B_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES data/${P2B_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The user unit that starts the station with the graphical session.
  install(FILES data/p2b-dazove3.service DESTINATION lib/systemd/user)
  # What the station publishes to the broker, for those who subscribe.
  install(FILES docs/mqtt.md DESTINATION ${p2b_docs})
endif()
if(TARGET p2b-panel-sim)
  p2b_install_program(p2b-panel-sim)
  # The simulator's guide and its example sites and scenarios.
  install(FILES docs/simulator.md DESTINATION ${p2b_docs})
  install(DIRECTORY sim/sites sim/scenarios DESTINATION ${p2b_docs}/examples)
endif()

if(TARGET p2b-journal)
  # The journal's reader for installers and scripts.
  p2b_install_program(p2b-journal)
endif()

if(TARGET p2b-central)
  # The centre, its service (off until enabled) and the service's options.
  p2b_install_program(p2b-central)
  install(FILES data/systemd/p2b-central.service DESTINATION lib/systemd/system)
  # The options file is an example: /etc is the administrator's.
  install(FILES data/systemd/p2b-central.default DESTINATION ${p2b_docs}/examples RENAME p2b-central.default)
  install(FILES docs/central.md DESTINATION ${p2b_docs})
endif()

set(P2B_PACKAGE_MAINTAINER "Ostel station developers <station@ostel.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME p2b-dazove3)
set(CPACK_PACKAGE_VENDOR Ostel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitoring station for Pelmar-2B fire and alarm control panels")
# One paragraph, broken into the lines that dpkg shows.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "The station talks to the root panel over a serial port at 9600 baud,\n"
       "learns of the panels linked behind it and shows their zones, devices,\n"
       "detector readings, lines and modes in one window, with a running list\n"
       "of events in Russian that can also be written to log.txt.")
if(TARGET p2b-panel-sim)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\np2b-panel-sim plays panels on a pseudo-terminal, for trying the\n"
         "station without hardware.")
endif()
if(TARGET p2b-central)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\np2b-central receives what many stations publish to an MQTT broker,\n"
         "keeps it in SQLite or PostgreSQL and shows it on one web page.")
  # The broker and the database run wherever the site chooses.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mosquitto, postgresql")
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${P2B_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries come from dpkg-shlibdeps; the window is laid out in dialog
# units of DejaVu Sans, which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
# Qt's own texts in Russian: the standard menus of the text boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

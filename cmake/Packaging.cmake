# Install rules and the Debian package.
#
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)        # p2b-dazove3_<version>_<arch>.deb
include(GNUInstallDirs)

# The id names the menu entry, the icon and the metainfo alike; the window
# gives the same name to the desktop session (ui/P2B_dazove3App.cpp).
set(P2B_APP_ID org.ostel.P2B_dazove3)

if(TARGET P2B_dazove3)
  install(TARGETS P2B_dazove3 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${P2B_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${P2B_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES data/${P2B_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
if(TARGET p2b-panel-sim)
  install(TARGETS p2b-panel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The simulator's guide and its example sites and scenarios.
  set(p2b_docs ${CMAKE_INSTALL_DATADIR}/doc/p2b-dazove3)  # named after the package
  install(FILES docs/simulator.md DESTINATION ${p2b_docs})
  install(DIRECTORY sim/sites sim/scenarios DESTINATION ${p2b_docs}/examples)
endif()

if(TARGET p2b-journal)
  # The journal's reader for installers and scripts, with its manual.
  install(TARGETS p2b-journal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/man/p2b-journal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${P2B_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The libraries come from dpkg-shlibdeps; the window is laid out in dialog
# units of DejaVu Sans, which no library pulls in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

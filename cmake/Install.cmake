# Install rules. On Linux the usual tree under the prefix: bin/padprobe, the manual page, and
# the README and the licence in share/doc/padprobe. On Windows one flat folder: Padprobe.exe
# beside the README and the licence, as a zip is unpacked and used.

if(WIN32)
  set(PADPROBE_INSTALL_BINDIR .)
  set(PADPROBE_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(PADPROBE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # Lower case, as the program's name, where the default would take the project's.
  set(PADPROBE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/padprobe)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/padprobe.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS padprobe RUNTIME DESTINATION ${PADPROBE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${PADPROBE_INSTALL_DOCDIR})

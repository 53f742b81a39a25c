# Install rules. On Linux the usual tree under the prefix: bin/padprobe, the manual page
# compressed, and the README and the licence in share/doc/padprobe. On Windows one flat folder:
# Padprobe.exe beside the README and the licence, as a zip is unpacked and used.
#
# Each part is a component of its own: the Debian package (debian/rules) installs the component
# Program alone, as debhelper installs the page, debian/copyright stands for the licence, and the
# README, which is about building, stays out.

if(WIN32)
  set(PADPROBE_INSTALL_BINDIR .)
  set(PADPROBE_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(PADPROBE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # Lower case, as the program's name, where the default would take the project's.
  set(PADPROBE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/padprobe)

  # gzip -9n: the best compression, and no name or time stamp in the header, so that the same
  # source gives the same bytes.
  find_program(PADPROBE_GZIP gzip REQUIRED)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/doc)
  # The page is dated, as the banner is, by the date of the source: its .TH line's date is made
  # that date in the build folder's copy, which is what is installed.
  file(READ ${PROJECT_SOURCE_DIR}/doc/padprobe.1 PADPROBE_PAGE_TEXT)
  string(REGEX REPLACE "\n\\.TH PADPROBE 1 [0-9-]+ " "\n.TH PADPROBE 1 ${PADPROBE_SOURCE_DATE} "
                       PADPROBE_DATED_PAGE "${PADPROBE_PAGE_TEXT}")
  if(PADPROBE_DATED_PAGE STREQUAL PADPROBE_PAGE_TEXT AND
     NOT PADPROBE_PAGE_TEXT MATCHES "\n\\.TH PADPROBE 1 ${PADPROBE_SOURCE_DATE} ")
    message(FATAL_ERROR "doc/padprobe.1 has no line \".TH PADPROBE 1 <date> ...\"")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/doc/padprobe.1.new "${PADPROBE_DATED_PAGE}")
  configure_file(${PROJECT_BINARY_DIR}/doc/padprobe.1.new ${PROJECT_BINARY_DIR}/doc/padprobe.1
                 COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/padprobe.1)
  set(PADPROBE_PAGE ${PROJECT_BINARY_DIR}/doc/padprobe.1.gz)
  add_custom_command(
    OUTPUT ${PADPROBE_PAGE}
    COMMAND ${PADPROBE_GZIP} -9n -c ${PROJECT_BINARY_DIR}/doc/padprobe.1 > ${PADPROBE_PAGE}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/padprobe.1
    COMMENT "Compressing padprobe.1.gz" VERBATIM)
  add_custom_target(padprobe_docs ALL DEPENDS ${PADPROBE_PAGE})
  # The page belongs with the program: building the one builds the other.
  add_dependencies(padprobe padprobe_docs)
  install(FILES ${PADPROBE_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Manual)
endif()

install(TARGETS padprobe RUNTIME DESTINATION ${PADPROBE_INSTALL_BINDIR} COMPONENT Program)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PADPROBE_INSTALL_DOCDIR}
        COMPONENT Readme)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PADPROBE_INSTALL_DOCDIR}
        COMPONENT Licence)

if(NOT WIN32)
  # Stripped as Debian strips: the compiler's notes in .comment go too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PADPROBE_INSTALL_BINDIR}/padprobe\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT Program)
endif()

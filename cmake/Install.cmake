# Install rules. On Linux the usual tree under the prefix: bin/padprobe, the manual page
# compressed, and the README and the licence in share/doc/padprobe. On Windows one flat folder:
# Padprobe.exe beside the README and the licence, as a zip is unpacked and used.
#
# LICENSE is the component Licence, which the Debian package leaves out: its copyright file stands
# for it (cmake/Debian.cmake).

if(WIN32)
  set(PADPROBE_INSTALL_BINDIR .)
  set(PADPROBE_INSTALL_DOCDIR .)
else()
  include(GNUInstallDirs)
  set(PADPROBE_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  # Lower case, as the program's name, where the default would take the project's.
  set(PADPROBE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/padprobe)
  set(PADPROBE_DOC_BUILD ${PROJECT_BINARY_DIR}/doc)
  include(${CMAKE_CURRENT_LIST_DIR}/Debian.cmake)

  # gzip -9n: the best compression, and no name or time stamp in the header, so that the same
  # source gives the same bytes.
  find_program(PADPROBE_GZIP gzip REQUIRED)
  set(PADPROBE_COMPRESSED)
  foreach(Pair "${PROJECT_SOURCE_DIR}/doc/padprobe.1;padprobe.1.gz"
               "${PADPROBE_DOC_BUILD}/changelog.Debian;changelog.gz")
    list(GET Pair 0 Source)
    list(GET Pair 1 Compressed)
    add_custom_command(
      OUTPUT ${PADPROBE_DOC_BUILD}/${Compressed}
      COMMAND ${PADPROBE_GZIP} -9n -c ${Source} > ${PADPROBE_DOC_BUILD}/${Compressed}
      DEPENDS ${Source}
      COMMENT "Compressing ${Compressed}" VERBATIM)
    list(APPEND PADPROBE_COMPRESSED ${PADPROBE_DOC_BUILD}/${Compressed})
  endforeach()
  add_custom_target(padprobe_docs ALL DEPENDS ${PADPROBE_COMPRESSED})
  # The page belongs with the program: building the one builds the other.
  add_dependencies(padprobe padprobe_docs)
  install(FILES ${PADPROBE_DOC_BUILD}/padprobe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(TARGETS padprobe RUNTIME DESTINATION ${PADPROBE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${PADPROBE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PADPROBE_INSTALL_DOCDIR}
        COMPONENT Licence)

if(NOT WIN32)
  # Stripped as Debian strips: the compiler's notes in .comment go too.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PADPROBE_INSTALL_BINDIR}/padprobe\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

# What the Debian package holds beyond the install tree: in share/doc/padprobe the licence as
# Debian's machine-readable copyright file and CHANGELOG.md as Debian's changelog, and the lintian
# override of share/lintian/overrides. They are the component Debian, which only the package
# installs (cmake/PackageConfig.cmake). The package is native: its version is the release's.

set(PADPROBE_MAINTAINER "Padprobe developers <padprobe@users.noreply.github.com>"
    CACHE STRING "Maintainer named in the Debian package")
# The licence's holder and text from LICENSE. The MIT licence's text is the one the format names
# Expat.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE PADPROBE_LICENCE)
if(NOT PADPROBE_LICENCE MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence's text")
endif()
set(PADPROBE_LICENCE_HOLDER "${CMAKE_MATCH_1}")
# One space in front of each line, and a blank line as " .".
string(REPLACE "\n" ";" PADPROBE_LICENCE_LINES "${CMAKE_MATCH_2}")
set(PADPROBE_LICENCE_TEXT "")
foreach(Line IN LISTS PADPROBE_LICENCE_LINES)
  if(Line STREQUAL "")
    set(Line ".")
  endif()
  string(APPEND PADPROBE_LICENCE_TEXT " ${Line}\n")
endforeach()
string(REGEX REPLACE "\n$" "" PADPROBE_LICENCE_TEXT "${PADPROBE_LICENCE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/debian/copyright.in ${PADPROBE_DOC_BUILD}/copyright @ONLY)

# CHANGELOG.md in the form of debian/changelog: each "## <version> (<date>)" section an entry,
# each "### <group>" a change, each "- <item>" a line under it. The items' lines keep their
# breaks, so the Markdown's lines of 76 characters stay within Debian's 80.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md PADPROBE_CHANGES)
set(PADPROBE_DEBIAN_CHANGES "")
set(PADPROBE_ENTRY_END "")
set(PADPROBE_LINE_NUMBER 0)
set(PADPROBE_MONTH_OFFSETS 0 3 2 5 0 3 5 1 4 6 2 4)
set(PADPROBE_WEEKDAYS Sun Mon Tue Wed Thu Fri Sat)
set(PADPROBE_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
while(NOT PADPROBE_CHANGES STREQUAL "")
  string(FIND "${PADPROBE_CHANGES}" "\n" End)
  if(End EQUAL -1)
    set(Line "${PADPROBE_CHANGES}")
    set(PADPROBE_CHANGES "")
  else()
    string(SUBSTRING "${PADPROBE_CHANGES}" 0 ${End} Line)
    math(EXPR End "${End} + 1")
    string(SUBSTRING "${PADPROBE_CHANGES}" ${End} -1 PADPROBE_CHANGES)
  endif()
  math(EXPR PADPROBE_LINE_NUMBER "${PADPROBE_LINE_NUMBER} + 1")
  if(Line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
    set(Version "${CMAKE_MATCH_1}")
    if(PADPROBE_DEBIAN_CHANGES STREQUAL "" AND NOT Version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "CHANGELOG.md: the newest entry is ${Version}, the project ${PROJECT_VERSION}")
    endif()
    # The day of the week (Sakamoto's method), which Debian's date names.
    math(EXPR Year "${CMAKE_MATCH_2}")
    math(EXPR Month "${CMAKE_MATCH_3}")
    math(EXPR Day "${CMAKE_MATCH_4}")
    math(EXPR Index "${Month} - 1")
    list(GET PADPROBE_MONTH_OFFSETS ${Index} Offset)
    if(Month LESS 3)
      math(EXPR Year "${Year} - 1")
    endif()
    math(EXPR Weekday "(${Year} + ${Year} / 4 - ${Year} / 100 + ${Year} / 400 + ${Offset} + ${Day}) % 7")
    list(GET PADPROBE_WEEKDAYS ${Weekday} WeekdayName)
    list(GET PADPROBE_MONTHS ${Index} MonthName)
    string(APPEND PADPROBE_DEBIAN_CHANGES "${PADPROBE_ENTRY_END}"
           "padprobe (${Version}) unstable; urgency=medium\n\n")
    set(PADPROBE_ENTRY_END "\n -- ${PADPROBE_MAINTAINER}  ${WeekdayName}, ${CMAKE_MATCH_4} \
${MonthName} ${CMAKE_MATCH_2} 00:00:00 +0000\n\n")
  elseif(PADPROBE_ENTRY_END STREQUAL "" OR Line STREQUAL "")
    # The title and the words in front of the first entry, and the blank lines.
  elseif(Line MATCHES "^### (.+)$")
    string(APPEND PADPROBE_DEBIAN_CHANGES "  * ${CMAKE_MATCH_1}:\n")
  elseif(Line MATCHES "^- (.+)$")
    string(APPEND PADPROBE_DEBIAN_CHANGES "    - ${CMAKE_MATCH_1}\n")
  elseif(Line MATCHES "^  (.+)$")
    string(APPEND PADPROBE_DEBIAN_CHANGES "      ${CMAKE_MATCH_1}\n")
  else()
    message(FATAL_ERROR "CHANGELOG.md:${PADPROBE_LINE_NUMBER}: neither a version, a group, an "
                        "item nor an item's next line")
  endif()
endwhile()
if(PADPROBE_ENTRY_END STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md holds no \"## <version> (<date>)\" entry")
endif()
string(REGEX REPLACE "\n\n$" "\n" PADPROBE_ENTRY_END "${PADPROBE_ENTRY_END}")
string(APPEND PADPROBE_DEBIAN_CHANGES "${PADPROBE_ENTRY_END}")
# Written through a copy that only changes the file when its text changes.
file(WRITE ${PADPROBE_DOC_BUILD}/changelog.Debian.new "${PADPROBE_DEBIAN_CHANGES}")
configure_file(${PADPROBE_DOC_BUILD}/changelog.Debian.new ${PADPROBE_DOC_BUILD}/changelog.Debian
               COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# changelog.gz is made with the manual page's (cmake/Install.cmake).
install(FILES ${PADPROBE_DOC_BUILD}/copyright ${PADPROBE_DOC_BUILD}/changelog.gz
        DESTINATION ${PADPROBE_INSTALL_DOCDIR} COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME padprobe
        COMPONENT Debian EXCLUDE_FROM_ALL)

# Read by cpack for each generator. The Debian package holds the program, its page and README, and
# the component Debian, but not LICENSE, which the copyright file stands for; the other packages
# hold what `cmake --install` installs.

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CPACK_PADPROBE_BINARY_DIR};Padprobe;Unspecified;/"
      "${CPACK_PADPROBE_BINARY_DIR};Padprobe;Debian;/")
endif()

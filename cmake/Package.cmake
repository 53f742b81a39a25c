# Packages made by `cpack` in the build folder: a .deb and a .tar.gz on Linux, a .zip on
# Windows, each holding what the install rules put in place (the .deb with Debian's files in
# place of LICENSE: cmake/Debian.cmake). .ci/release builds them with PADPROBE_HARDENING.

set(CPACK_PACKAGE_NAME padprobe)
set(CPACK_PACKAGE_VENDOR "The Padprobe developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tells which version of the LAME encoder produced an MP3 file")
# One string; each "\n" starts a line of the Debian description.
set(CPACK_PACKAGE_DESCRIPTION
    "Padprobe finds the first MPEG audio frame of an MP3 file, reads its Xing or\n\
VBRI header and scans the audio data for the name and version that the LAME\n\
encoder writes there. It takes a file, a wildcard pattern or a folder, with\n\
every folder below if asked, and prints one verdict line per file. It only\n\
reads files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PADPROBE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  # The libraries the binary links against, with the versions it needs, where dpkg-shlibdeps
  # is there to tell; else the two it links against on any Debian system.
  find_program(PADPROBE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PADPROBE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
  endif()
endif()

# Settings of one generator: which components the Debian package takes.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake)
set(CPACK_PADPROBE_BINARY_DIR ${PROJECT_BINARY_DIR})

include(CPack)

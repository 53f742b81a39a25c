# Packages made by `cpack` in the build folder: a .tar.gz on Linux, a .zip on Windows, each
# holding what `cmake --install` installs. The Debian package is built from debian/ by
# dpkg-buildpackage. .ci/release builds them with PADPROBE_HARDENING.
#
# With SOURCE_DATE_EPOCH set, the same source gives the same bytes wherever and whenever it is
# packed: cmake/PackageConfig.cmake writes the packages anew with Python.

set(CPACK_PACKAGE_NAME padprobe)
set(CPACK_PACKAGE_VENDOR "The Padprobe developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tells which version of the LAME encoder produced an MP3 file")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Folders as the install makes them, whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

find_package(Python3 QUIET COMPONENTS Interpreter)
set(CPACK_PADPROBE_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageConfig.cmake)

include(CPack)

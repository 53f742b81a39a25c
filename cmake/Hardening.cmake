# PADPROBE_HARDENING builds with the Debian hardening flags, as dpkg-buildflags gives them with
# every hardening feature on (fortified functions, stack protector, relocations read-only and
# bound at start), and as a position-independent executable. The release and the packages are
# built so. The flags go in front of the build type's, so a Release build keeps its -O3, which
# the fortified functions need optimised.

option(PADPROBE_HARDENING "Build with the hardening flags of dpkg-buildflags" OFF)

if(PADPROBE_HARDENING)
  if(WIN32)
    message(FATAL_ERROR "PADPROBE_HARDENING is for the Linux build")
  endif()
  find_program(PADPROBE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT PADPROBE_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "PADPROBE_HARDENING needs dpkg-buildflags (package dpkg-dev)")
  endif()
  # Run from the source folder, its -ffile-prefix-map keeps the build's paths out of the binary.
  foreach(Flags CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${PADPROBE_DPKG_BUILDFLAGS} --get ${Flags}
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE PADPROBE_${Flags} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  # CMake takes no CPPFLAGS: they join the compiler's.
  string(APPEND CMAKE_CXX_FLAGS " ${PADPROBE_CPPFLAGS} ${PADPROBE_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${PADPROBE_LDFLAGS}")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${PADPROBE_CPPFLAGS} ${PADPROBE_CXXFLAGS} ${PADPROBE_LDFLAGS}")
endif()

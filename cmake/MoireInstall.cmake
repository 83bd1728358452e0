# SPDX-License-Identifier: MIT
# Install rules, the CMake package, pkg-config and the Debian packages.
#
# Components: "runtime" is the shared object (package libmoire1);
# "development" is the header, the links, the CMake and pkg-config files and
# moire-dump (package libmoire-dev).
include(CMakePackageConfigHelpers)

set(MOIRE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/moire)

install(TARGETS moire EXPORT moireTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/moire/keystream.h
              ${PROJECT_SOURCE_DIR}/include/moire/keystream.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/moire
  COMPONENT development)
install(EXPORT moireTargets
  NAMESPACE moire::
  DESTINATION ${MOIRE_CMAKE_DIR}
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/moireConfig.cmake.in
  ${PROJECT_BINARY_DIR}/moireConfig.cmake
  INSTALL_DESTINATION ${MOIRE_CMAKE_DIR})
# The major version is the stream's version, so only it must agree.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/moireConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/moireConfig.cmake
              ${PROJECT_BINARY_DIR}/moireConfigVersion.cmake
  DESTINATION ${MOIRE_CMAKE_DIR}
  COMPONENT development)

# moire.pc finds its prefix from its own location, so it stays right when
# the prefix is chosen only at install time.
file(RELATIVE_PATH MOIRE_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MOIRE_PC_TO_PREFIX "${MOIRE_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/moire.pc.in
  ${PROJECT_BINARY_DIR}/moire.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/moire.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

if(TARGET moire-dump)
  install(TARGETS moire-dump
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT development)
endif()

set(CPACK_PACKAGE_NAME moire)
set(CPACK_PACKAGE_VENDOR "moire developers")
set(CPACK_PACKAGE_CONTACT "moire developers <moire@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libmoire${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "The moire shared library. Its one function fills a buffer with a keystream
that depends only on the length, a phase word and an angle. It is not a
cipher and must not protect secrets.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libmoire-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "libmoire${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Development files: the moire header, CMake package and pkg-config file, and moire-dump, a
demo host that prints a keystream and checks the library against the
reference test vectors.")
include(CPack)

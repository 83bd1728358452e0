# SPDX-License-Identifier: MIT
# Install rules: the library, the headers, the CMake package, pkg-config,
# moire-dump and the manual pages. The Debian packages are built from
# debian/, which splits this install into libmoire1, libmoire-dev and
# moire-tools.
include(CMakePackageConfigHelpers)

set(MOIRE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/moire)

install(TARGETS moire EXPORT moireTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)

# The manual pages carry the version, so they are configured first.
foreach(_page moire-dump.1 moire_keystream_c.3)
  configure_file(${PROJECT_SOURCE_DIR}/man/${_page}.in ${PROJECT_BINARY_DIR}/man/${_page} @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/man/moire_keystream_c.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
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

# moire.pc comes in two forms, and the install picks one when it knows its
# prefix. For /usr (the Debian packages, a /usr install) it says
# prefix=/usr, as Debian's own .pc files do, so that pkg-config recognises
# the system directories and prints no -I or -L for them. Elsewhere it
# finds its prefix from its own location, so that it stays right when the
# prefix is chosen only at install time (cmake --install --prefix).
file(RELATIVE_PATH _pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" _pc_to_prefix "${_pc_to_prefix}")
foreach(_form usr relocatable)
  if(_form STREQUAL "usr")
    set(MOIRE_PC_PREFIX /usr)
  else()
    set(MOIRE_PC_PREFIX "\${pcfiledir}/${_pc_to_prefix}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/moire.pc.in
    ${PROJECT_BINARY_DIR}/pkgconfig/${_form}/moire.pc @ONLY)
endforeach()
install(CODE "
  get_filename_component(_moire_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  if(_moire_prefix STREQUAL \"/usr\")
    set(_moire_pc usr)
  else()
    set(_moire_pc relocatable)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
    TYPE FILE FILES \"${PROJECT_BINARY_DIR}/pkgconfig/\${_moire_pc}/moire.pc\")"
  COMPONENT development)

if(TARGET moire-dump)
  install(TARGETS moire-dump
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tools)
  install(FILES ${PROJECT_BINARY_DIR}/man/moire-dump.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()


# Every directory the rules above and the Python package's install into,
# for the uninstall target, which removes the files of each install's
# manifest and then the directories the installs created.
set(_install_dirs ${CMAKE_INSTALL_LIBDIR} ${MOIRE_CMAKE_DIR} ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  ${CMAKE_INSTALL_INCLUDEDIR}/moire ${CMAKE_INSTALL_MANDIR}/man3)
if(TARGET moire-dump)
  list(APPEND _install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1)
endif()
if(TARGET moire_python)
  list(APPEND _install_dirs ${MOIRE_PYTHON_DIR}/moire)
endif()
list(JOIN _install_dirs "\n" _install_dirs)
file(WRITE ${PROJECT_BINARY_DIR}/install_dirs.txt "${_install_dirs}\n")
# The last install rule, for a component's install too: of the directories
# recorded as missing before the install, those it made.
install(CODE "execute_process(COMMAND \"\${CMAKE_COMMAND}\"
  -DMOIRE_RECORDED=${PROJECT_BINARY_DIR} -DMOIRE_COMPONENT=\${CMAKE_INSTALL_COMPONENT}
  -P ${PROJECT_SOURCE_DIR}/cmake/MoireUninstall.cmake COMMAND_ERROR_IS_FATAL ANY)"
  ALL_COMPONENTS)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMOIRE_UNINSTALL=${PROJECT_BINARY_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/MoireUninstall.cmake
  COMMENT "Removing what cmake --install wrote, and the directories it created"
  VERBATIM)

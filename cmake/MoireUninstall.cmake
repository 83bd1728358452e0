# SPDX-License-Identifier: MIT
# Install and uninstall bookkeeping, run by cmake --install and by the
# uninstall target:
#
#   cmake -DMOIRE_RECORD=<build dir> -P MoireUninstall.cmake
#       before anything is installed: appends to
#       <build dir>/install_created_dirs.txt each directory of the install
#       (listed in <build dir>/install_dirs.txt) that does not exist yet;
#   cmake -DMOIRE_UNINSTALL=<build dir> -P MoireUninstall.cmake
#       removes every file of <build dir>/install_manifest.txt, then each
#       recorded directory that is empty, deepest first.
#
# So an uninstall removes the directories the install created and leaves
# those that were there before, such as /usr/local/lib.

if(DEFINED MOIRE_RECORD)
  file(STRINGS "${MOIRE_RECORD}/install_dirs.txt" _dirs)
  # What an earlier install into the same prefix created is kept: its
  # directories exist now, but are still the install's own.
  get_filename_component(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(_created "")
  if(EXISTS "${MOIRE_RECORD}/install_created_dirs.txt")
    file(STRINGS "${MOIRE_RECORD}/install_created_dirs.txt" _earlier)
    foreach(_dir IN LISTS _earlier)
      string(FIND "${_dir}/" "${_prefix}/" _at)
      if(_at EQUAL 0)
        list(APPEND _created "${_dir}")
      endif()
    endforeach()
  endif()
  foreach(_dir IN LISTS _dirs)
    if(NOT IS_ABSOLUTE "${_dir}")
      set(_dir "${CMAKE_INSTALL_PREFIX}/${_dir}")
    endif()
    get_filename_component(_dir "$ENV{DESTDIR}${_dir}" ABSOLUTE)
    # The directory and each parent up to the prefix, the prefix included.
    while(NOT EXISTS "${_dir}")
      list(APPEND _created "${_dir}")
      if(_dir STREQUAL _prefix OR _dir STREQUAL "/")
        break()
      endif()
      get_filename_component(_dir "${_dir}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _created)
  list(JOIN _created "\n" _text)
  file(WRITE "${MOIRE_RECORD}/install_created_dirs.txt" "${_text}\n")
elseif(DEFINED MOIRE_UNINSTALL)
  set(_manifest "${MOIRE_UNINSTALL}/install_manifest.txt")
  if(NOT EXISTS "${_manifest}")
    message(FATAL_ERROR "moire: nothing to uninstall: no ${_manifest}")
  endif()
  file(STRINGS "${_manifest}" _files)
  foreach(_file IN LISTS _files)
    if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
      file(REMOVE "${_file}")
      message(STATUS "Removed: ${_file}")
    endif()
  endforeach()
  set(_created "")
  if(EXISTS "${MOIRE_UNINSTALL}/install_created_dirs.txt")
    file(STRINGS "${MOIRE_UNINSTALL}/install_created_dirs.txt" _created)
  endif()
  # Reverse order puts every directory after the ones inside it.
  list(SORT _created)
  list(REVERSE _created)
  foreach(_dir IN LISTS _created)
    if(IS_DIRECTORY "${_dir}")
      file(GLOB _inside LIST_DIRECTORIES true "${_dir}/*" "${_dir}/.*")
      if(NOT _inside)
        file(REMOVE_RECURSE "${_dir}")
        message(STATUS "Removed: ${_dir}/")
      endif()
    endif()
  endforeach()
  file(REMOVE "${_manifest}" "${MOIRE_UNINSTALL}/install_created_dirs.txt")
endif()

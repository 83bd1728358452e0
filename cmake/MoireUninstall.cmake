# SPDX-License-Identifier: MIT
# Install and uninstall bookkeeping, run by cmake --install and by the
# uninstall target:
#
#   cmake -DMOIRE_RECORD=<build dir> -P MoireUninstall.cmake
#       before anything is installed: appends to
#       <build dir>/install_created_dirs.txt each directory of the install
#       (listed in <build dir>/install_dirs.txt) that does not exist yet,
#       and writes the install's DESTDIR to <build dir>/install_destdir.txt;
#   cmake -DMOIRE_UNINSTALL=<build dir> -P MoireUninstall.cmake
#       removes every file of <build dir>/install_manifest.txt, below the
#       DESTDIR the install had (the manifest leaves it out), and the
#       bytecode Python wrote for its .py files (__pycache__/NAME.*.pyc),
#       then each recorded directory that is empty, deepest first, and
#       names those it had to leave.
#
# So an uninstall removes the directories the install created and leaves,
# without a word, those that were there before, such as /usr/local/lib.

if(DEFINED MOIRE_RECORD)
  file(STRINGS "${MOIRE_RECORD}/install_dirs.txt" _dirs)
  # What an earlier install into the same prefix created is kept: its
  # directories exist now, but are still the install's own. They lie
  # below the prefix, or are the prefix's parents.
  get_filename_component(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(_created "")
  if(EXISTS "${MOIRE_RECORD}/install_created_dirs.txt")
    file(STRINGS "${MOIRE_RECORD}/install_created_dirs.txt" _earlier)
    foreach(_dir IN LISTS _earlier)
      string(FIND "${_dir}/" "${_prefix}/" _below)
      string(FIND "${_prefix}/" "${_dir}/" _above)
      if(_below EQUAL 0 OR _above EQUAL 0)
        list(APPEND _created "${_dir}")
      endif()
    endforeach()
  endif()
  foreach(_dir IN LISTS _dirs)
    if(NOT IS_ABSOLUTE "${_dir}")
      set(_dir "${CMAKE_INSTALL_PREFIX}/${_dir}")
    endif()
    get_filename_component(_dir "$ENV{DESTDIR}${_dir}" ABSOLUTE)
    # The directory and each parent up to the first that exists, the
    # prefix's own parents (and DESTDIR's) included.
    while(NOT EXISTS "${_dir}")
      list(APPEND _created "${_dir}")
      get_filename_component(_dir "${_dir}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _created)
  list(JOIN _created "\n" _text)
  file(WRITE "${MOIRE_RECORD}/install_created_dirs.txt" "${_text}\n")
  set(_destdir "")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    get_filename_component(_destdir "$ENV{DESTDIR}" ABSOLUTE)
  endif()
  file(WRITE "${MOIRE_RECORD}/install_destdir.txt" "${_destdir}")
elseif(DEFINED MOIRE_UNINSTALL)
  set(_manifest "${MOIRE_UNINSTALL}/install_manifest.txt")
  if(NOT EXISTS "${_manifest}")
    message(FATAL_ERROR "moire: nothing to uninstall: no ${_manifest}")
  endif()
  file(STRINGS "${_manifest}" _files)
  # The manifest leaves DESTDIR out, so the uninstall takes it from the
  # install, whatever DESTDIR says now.
  set(_destdir "")
  if(EXISTS "${MOIRE_UNINSTALL}/install_destdir.txt")
    file(READ "${MOIRE_UNINSTALL}/install_destdir.txt" _destdir)
  endif()
  list(TRANSFORM _files PREPEND "${_destdir}")
  foreach(_file IN LISTS _files)
    if(EXISTS "${_file}" OR IS_SYMLINK "${_file}")
      file(REMOVE "${_file}")
      message(STATUS "Removed: ${_file}")
    endif()
    # Importing the package writes its bytecode beside the sources, in
    # files the install did not write but that are the package's.
    if(_file MATCHES "\\.py$")
      get_filename_component(_dir "${_file}" DIRECTORY)
      get_filename_component(_name "${_file}" NAME_WLE)
      file(GLOB _bytecode "${_dir}/__pycache__/${_name}.*.pyc")
      foreach(_pyc IN LISTS _bytecode)
        file(REMOVE "${_pyc}")
        message(STATUS "Removed: ${_pyc}")
      endforeach()
      file(GLOB _inside "${_dir}/__pycache__/*" "${_dir}/__pycache__/.*")
      if(IS_DIRECTORY "${_dir}/__pycache__" AND NOT _inside)
        file(REMOVE_RECURSE "${_dir}/__pycache__")
      endif()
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
      if(_inside)
        message(STATUS "Left: ${_dir}/, created by the install, is not empty")
      else()
        file(REMOVE_RECURSE "${_dir}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${_manifest}" "${MOIRE_UNINSTALL}/install_created_dirs.txt"
              "${MOIRE_UNINSTALL}/install_destdir.txt")
endif()

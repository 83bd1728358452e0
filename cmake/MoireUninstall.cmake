# SPDX-License-Identifier: MIT
# Install and uninstall bookkeeping, run by cmake --install and by the
# uninstall target. CMake lists the files an install wrote in
# <build dir>/install_manifest.txt, or, for one component's install
# (cmake --install --component NAME), in install_manifest_NAME.txt; each
# record below carries its manifest's suffix (none, or _NAME), so that
# every manifest keeps its own:
#
#   cmake -DMOIRE_RECORD=<build dir> -DMOIRE_COMPONENT=<NAME or empty>
#         -P MoireUninstall.cmake
#       before anything is installed: appends to
#       <build dir>/install_created_dirs<suffix>.txt each directory of the
#       install (listed in <build dir>/install_dirs.txt) that does not
#       exist yet, and writes the install's DESTDIR to
#       <build dir>/install_destdir<suffix>.txt;
#   cmake -DMOIRE_RECORDED=<build dir> -DMOIRE_COMPONENT=<NAME or empty>
#         -P MoireUninstall.cmake
#       after the install: keeps of those directories the ones it made,
#       since a component's install makes only some;
#   cmake -DMOIRE_UNINSTALL=<build dir> -P MoireUninstall.cmake
#       removes every file of every manifest, below the DESTDIR its install
#       had (the manifest leaves it out), and the bytecode Python wrote for
#       its .py files (__pycache__/NAME.*.pyc), then each recorded
#       directory that is empty, deepest first, and names those it had to
#       leave.
#
# So an uninstall removes the directories the installs created and leaves,
# without a word, those that were there before, such as /usr/local/lib.

set(_suffix "")
if(DEFINED MOIRE_COMPONENT AND NOT MOIRE_COMPONENT STREQUAL "")
  set(_suffix "_${MOIRE_COMPONENT}")
endif()

if(DEFINED MOIRE_RECORD)
  file(STRINGS "${MOIRE_RECORD}/install_dirs.txt" _dirs)
  set(_record "${MOIRE_RECORD}/install_created_dirs${_suffix}.txt")
  # What an earlier install into the same prefix created is kept: its
  # directories exist now, but are still the install's own. They lie
  # below the prefix, or are the prefix's parents.
  get_filename_component(_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  set(_created "")
  if(EXISTS "${_record}")
    file(STRINGS "${_record}" _earlier)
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
  file(WRITE "${_record}" "${_text}\n")
  set(_destdir "")
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    get_filename_component(_destdir "$ENV{DESTDIR}" ABSOLUTE)
  endif()
  file(WRITE "${MOIRE_RECORD}/install_destdir${_suffix}.txt" "${_destdir}")
elseif(DEFINED MOIRE_RECORDED)
  set(_record "${MOIRE_RECORDED}/install_created_dirs${_suffix}.txt")
  file(STRINGS "${_record}" _dirs)
  set(_made "")
  foreach(_dir IN LISTS _dirs)
    if(IS_DIRECTORY "${_dir}")
      list(APPEND _made "${_dir}")
    endif()
  endforeach()
  list(JOIN _made "\n" _text)
  file(WRITE "${_record}" "${_text}\n")
elseif(DEFINED MOIRE_UNINSTALL)
  file(GLOB _manifests "${MOIRE_UNINSTALL}/install_manifest.txt"
                       "${MOIRE_UNINSTALL}/install_manifest_*.txt")
  if(NOT _manifests)
    message(FATAL_ERROR "moire: nothing to uninstall: no install_manifest.txt, "
      "nor a component's install_manifest_NAME.txt, in ${MOIRE_UNINSTALL}")
  endif()
  set(_created "")
  set(_records "")
  foreach(_manifest IN LISTS _manifests)
    string(REGEX REPLACE ".*/install_manifest(.*)\\.txt$" "\\1" _suffix "${_manifest}")
    set(_destdir_record "${MOIRE_UNINSTALL}/install_destdir${_suffix}.txt")
    set(_created_record "${MOIRE_UNINSTALL}/install_created_dirs${_suffix}.txt")
    list(APPEND _records "${_manifest}" "${_destdir_record}" "${_created_record}")
    file(STRINGS "${_manifest}" _files)
    # The manifest leaves DESTDIR out, so the uninstall takes it from the
    # install, whatever DESTDIR says now.
    set(_destdir "")
    if(EXISTS "${_destdir_record}")
      file(READ "${_destdir_record}" _destdir)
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
    if(EXISTS "${_created_record}")
      file(STRINGS "${_created_record}" _dirs)
      list(APPEND _created ${_dirs})
    endif()
  endforeach()
  # Reverse order puts every directory after the ones inside it.
  list(REMOVE_DUPLICATES _created)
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
  file(REMOVE ${_records})
endif()

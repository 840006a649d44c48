# The install's own steps, run by `cmake --install` with the prefix it was given.

# A folder under the install prefix, unless it was named absolutely.
function(suite_installed_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# A path as one argument of a desktop entry's Exec key: quoted where it holds
# anything but plain characters, with the quoting's escapes, then the key's
# own string escape of the backslash; a percent sign is doubled.
function(suite_exec_argument out path)
  set(arg "${path}")
  string(REPLACE "%" "%%" arg "${arg}")
  if(arg MATCHES "[^A-Za-z0-9/._+=,@:%-]")
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(REPLACE "\"" "\\\"" arg "${arg}")
    string(REPLACE "`" "\\`" arg "${arg}")
    string(REPLACE "$" "\\$" arg "${arg}")
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "\\" "\\\\" arg "${arg}")
  set(${out} "${arg}" PARENT_SCOPE)
endfunction()

# One program's desktop entry, written at `out` for the install to copy. Exec
# names the installed program by its full path, so the entry starts it
# whether or not that bin folder is on the desktop session's PATH.
function(suite_write_entry template program bindir out)
  suite_installed_dir(bin "${bindir}")
  suite_exec_argument(SUITE_EXEC "${bin}/${program}")
  configure_file("${template}" "${out}" @ONLY)
endfunction()

# The list of what this install has copied so far, with `dir` (the list's own
# folder) and the list itself, written at `out` for the install to copy.
# Names under the prefix are kept relative to it, so the list holds for a
# staged install (DESTDIR) once it is in place, and for a moved prefix.
function(suite_write_install_list dir out)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  string(REGEX REPLACE "/+$" "" root "${root}")
  string(LENGTH "${root}/" length)
  get_filename_component(name "${out}" NAME)
  set(text "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(SUBSTRING "${file}" 0 ${length} head)
    if(head STREQUAL "${root}/")
      string(SUBSTRING "${file}" ${length} -1 file)
    endif()
    string(APPEND text "${file}\n")
  endforeach()
  string(APPEND text "${dir}/${name}\n")
  file(WRITE "${out}" "${text}")
endfunction()

# Installed into its final place, the file manager and the menus learn the
# new file types, entries and icons at once. A staged install (DESTDIR, as
# packages are made) leaves that to the package's own triggers. The removal
# (scripts/uninstall) runs the same `tool` after it.
function(suite_update_desktop_indexes datadir tool)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  suite_installed_dir(data "${datadir}")
  execute_process(COMMAND "${tool}" "${data}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "${tool} ${data} failed (${rc}): file managers may not offer the programs for their files")
  endif()
endfunction()

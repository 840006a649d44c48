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

# One program's desktop entry. Exec names the installed program by its full
# path, so the entry starts it whether or not that bin folder is on the
# desktop session's PATH.
function(suite_install_entry template program bindir datadir work)
  suite_installed_dir(bin "${bindir}")
  suite_installed_dir(data "${datadir}")
  suite_exec_argument(SUITE_EXEC "${bin}/${program}")
  # One working copy per prefix: two installs from one tree may run at once.
  string(MD5 prefix_key "${CMAKE_INSTALL_PREFIX}")
  set(entry "${work}/${prefix_key}/${program}.desktop")
  configure_file("${template}" "${entry}" @ONLY)
  file(INSTALL DESTINATION "${data}/applications" TYPE FILE FILES "${entry}")
  file(REMOVE_RECURSE "${work}/${prefix_key}")
endfunction()

# One index of the desktop's, rebuilt over a folder when its tool is there.
function(suite_run_indexer tool folder)
  # A name of its own: a found program is kept for the whole install script.
  find_program(suite_indexer_${tool} ${tool})
  set(indexer "${suite_indexer_${tool}}")
  if(NOT indexer)
    message(STATUS "${tool} is not installed: ${folder} is not indexed, so file managers may not offer the programs until it is")
    return()
  endif()
  execute_process(COMMAND "${indexer}" "${folder}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "${tool} ${folder} failed (${rc}): file managers may not offer the programs for their files")
  endif()
endfunction()

# Installed into its final place, the file manager learns the new file types
# and entries at once. A staged install (DESTDIR, as packages are made) leaves
# that to the package's own triggers.
function(suite_update_desktop_caches datadir)
  if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
  endif()
  suite_installed_dir(data "${datadir}")
  suite_run_indexer(update-mime-database "${data}/mime")
  suite_run_indexer(update-desktop-database "${data}/applications")
endfunction()

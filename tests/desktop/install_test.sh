#!/usr/bin/env bash
# install_test.sh SOURCE BUILD SAMPLE_MAP SAMPLE_PATCH PROGRAM...
# The install as a desktop meets it: `cmake --install` into a temporary
# prefix whose path holds a space and a dollar sign, every installed file in
# the install's manifest, the entries checked by desktop-file-validate, the
# file types told by a file's bytes, and each installed program started
# offscreen from its entry's Exec line, as a file manager starts it, with a
# file: it reads that file, and ends when it is asked to stop. Then the
# removal the README gives leaves nothing of the suite, and the desktop's
# indexes no longer know its types. Each wait is bounded. Exits 77 (skipped)
# when a checking tool is missing and nothing failed.
set -uo pipefail
source_dir=$1 build=$2 sample_map=$3 sample_patch=$4
shift 4
programs=("$@")

work="$(mktemp -d)"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
skipped=()
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIP: ${*:2}"; skipped+=("$1"); }

# What each program's entry offers a file manager: the file types, and the
# file it is started with (none: its entry opens no file).
declare -A types=(
  [ostrel]="application/x-halo-map;" [zindar]="application/x-halo-map;"
  [pellaq]="application/x-ppf-patch;" [brenvo]="")
declare -A opens=([ostrel]=map [zindar]=map [pellaq]=patch [brenvo]=)

# ended PID: the process is gone or a zombie waiting to be reaped.
ended() {
  local state
  state="$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

# await SECONDS COMMAND...: runs COMMAND every tenth of a second until it
# succeeds (0) or SECONDS pass (1).
await() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# exec_words ENTRY FILE...: the entry's Exec line as the words a launcher
# starts, one a line, with %F replaced by the files. The key's string escapes
# are undone first, then its quoting.
exec_words() {
  local entry=$1
  shift
  local value raw="" c quoted=0 word="" have=0 i
  value="$(sed -n 's/^Exec=//p' "$entry" | head -n 1)"
  for ((i = 0; i < ${#value}; i++)); do
    c="${value:i:1}"
    if [ "$c" = '\' ]; then
      i=$((i + 1))
      case "${value:i:1}" in
        s) raw+=" " ;; n) raw+=$'\n' ;; t) raw+=$'\t' ;; r) raw+=$'\r' ;; *) raw+="${value:i:1}" ;;
      esac
    else
      raw+="$c"
    fi
  done
  for ((i = 0; i <= ${#raw}; i++)); do
    c="${raw:i:1}"
    if [ "$quoted" -eq 1 ]; then
      if [ "$c" = '\' ]; then
        i=$((i + 1))
        word+="${raw:i:1}"
      elif [ "$c" = '"' ]; then
        quoted=0
      else
        word+="$c"
      fi
    elif [ "$c" = '"' ]; then
      quoted=1 have=1
    elif [ -z "$c" ] || [ "$c" = " " ]; then
      if [ "$have" -eq 1 ]; then
        if [ "$word" = "%F" ]; then
          printf '%s\n' "$@"
        else
          printf '%s\n' "${word//%%/%}"
        fi
      fi
      word="" have=0
    else
      word+="$c" have=1
    fi
  done
}

# The files a user would open: a synthetic map and a PPF patch, in a folder
# whose name holds a space too.
files="$work/my files"
mkdir -p "$files"
"$sample_map" "$files/sample map.map" 40 >/dev/null || fail "no sample map"
if [ -n "$sample_patch" ]; then
  "$sample_patch" "$files/fix.ppf" >/dev/null || fail "no sample patch"
fi
declare -A file=([map]="$files/sample map.map" [patch]="$files/fix.ppf")
# Text files named as a map is: a linker's map and a script's source map.
printf '%s\n' 'Archive member included to satisfy reference by file (symbol)' '' \
  'Memory Configuration' '' 'Name             Origin             Length             Attributes' \
  '*default*        0x0000000000000000 0xffffffffffffffff' '' 'Linker script and memory map' '' \
  ' .text          0x0000000000401000       0x2c main.o' \
  '                0x0000000000401000                main' >"$files/linker.map"
printf '%s\n' '{"version":3,"file":"app.js","sources":["app.ts"],"names":[],"mappings":"AAAA"}' \
  >"$files/app.js.map"

# The install, where Exec must quote and escape the program's path, into a
# prefix that holds another program's entry and icon, with an icon cache, as
# a system's does.
prefix="$work/halo suite \$HOME"
theme="$prefix/share/icons/hicolor"
others=(share/applications/other.desktop share/icons/hicolor/scalable/apps/other.svg)
mkdir -p "$theme/scalable/apps" "$prefix/share/applications"
printf '%s\n' '[Desktop Entry]' Type=Application Name=Other Exec=/bin/true Icon=other \
  >"$prefix/share/applications/other.desktop"
printf '%s\n' '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>' >"$theme/scalable/apps/other.svg"
if command -v gtk-update-icon-cache >/dev/null; then
  gtk-update-icon-cache -q -t -f "$theme" && [ -f "$theme/icon-theme.cache" ] || fail "no icon cache in the prefix"
fi
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install failed: $(cat "$work/install.log")"
fi

# Only the programs and what the desktop reads are installed: no test, no
# benchmark, no picture maker. Each of them is in the install's manifest and
# in the list it leaves in the prefix; the desktop's indexes are not.
want="$(
  for p in "${programs[@]}"; do
    echo "bin/$p"
    echo "share/applications/$p.desktop"
    echo "share/icons/hicolor/scalable/apps/$p.svg"
  done
  echo "share/mime/packages/halo-map-suite.xml"
  echo "share/halo-map-suite/install_manifest.txt"
)"
ours="$(sort <<<"$want")"
want="$(printf '%s\n' "$ours" "${others[@]}" | sort)"
# installed_files: every file under the prefix but the desktop's indexes.
installed_files() {
  (cd "$prefix" && find . \( -type f -o -type l \) ! -path ./share/applications/mimeinfo.cache \
    ! -path ./share/icons/hicolor/icon-theme.cache \( ! -path './share/mime/*' -o -path './share/mime/packages/*' \) \
    -printf '%P\n' | sort)
}
got="$(installed_files)"
[ "$want" = "$got" ] || fail "in the prefix: $(tr '\n' ' ' <<<"$got"), not: $(tr '\n' ' ' <<<"$want")"
manifest="$(while IFS= read -r f || [ -n "$f" ]; do printf '%s\n' "${f#"$prefix/"}"; done <"$build/install_manifest.txt" | sort)"
[ "$manifest" = "$ours" ] || fail "the install's manifest lists $(tr '\n' ' ' <<<"$manifest"), not what was installed: $(tr '\n' ' ' <<<"$ours")"
kept="$(sort "$prefix/share/halo-map-suite/install_manifest.txt" 2>/dev/null)"
[ "$kept" = "$ours" ] || fail "the list left in the prefix names $(tr '\n' ' ' <<<"$kept"), not what was installed: $(tr '\n' ' ' <<<"$ours")"
for p in "${programs[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not an installed program"
done
# Without its programs and entries the install has nothing more to show.
[ "$failures" -eq 0 ] || exit 1

# The entries, as the desktop's own checker reads them.
if command -v desktop-file-validate >/dev/null; then
  for p in "${programs[@]}"; do
    if ! out="$(desktop-file-validate "$prefix/share/applications/$p.desktop" 2>&1)"; then
      fail "$p.desktop is refused: $out"
    elif [ -n "$out" ]; then
      fail "$p.desktop: $out"
    fi
  done
else
  skip desktop-file-validate "desktop-file-validate is not installed (scripts/setup installs it): the entries are not validated"
fi

# Each entry names its installed program and the file types it opens, each
# of them defined by the installed types.
mime="$prefix/share/mime/packages/halo-map-suite.xml"
for p in "${programs[@]}"; do
  entry="$prefix/share/applications/$p.desktop"
  words="$(exec_words "$entry" FILE)"
  first="$(head -n 1 <<<"$words")"
  [ "$first" = "$prefix/bin/$p" ] || fail "$p.desktop starts \"$first\", not the installed $prefix/bin/$p"
  listed="$(sed -n 's/^MimeType=//p' "$entry")"
  [ "$listed" = "${types[$p]}" ] || fail "$p.desktop opens \"$listed\", not \"${types[$p]}\""
  if [ -n "${opens[$p]}" ]; then
    [ "$words" = "$prefix/bin/$p"$'\n'FILE ] || fail "$p.desktop does not pass the files (%F): $(grep ^Exec= "$entry")"
  else
    [ "$words" = "$prefix/bin/$p" ] || fail "$p.desktop passes something: $(grep ^Exec= "$entry")"
  fi
  icon="$(sed -n 's/^Icon=//p' "$entry")"
  [ "$icon" = "$p" ] || fail "$p.desktop shows the icon \"$icon\", not its own"
  [ -f "$theme/scalable/apps/$icon.svg" ] || fail "$p.desktop shows the icon $icon, which is not installed"
  IFS=';' read -r -a listed_types <<<"$listed"
  for t in "${listed_types[@]}"; do
    grep -q "<mime-type type=\"$t\">" "$mime" || fail "$p.desktop opens $t, which no installed type defines"
  done
done

# file_type FILE: its type as a file manager is told it, by the prefix's
# file types alone.
file_type() {
  XDG_DATA_HOME="$work/no data" XDG_DATA_DIRS="$prefix/share" GIO_USE_VFS=local \
    gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/^ *standard::content-type: //p'
}
# offered TYPE: the entries the desktop's index offers for the type.
offered() {
  XDG_DATA_HOME="$work/no data" XDG_DATA_DIRS="$prefix/share" gio mime "$1" 2>/dev/null |
    sed -n '/^Registered applications:/,/^[^\t]/s/^\t//p' | sort | tr '\n' ' '
}

# The types as a file manager tells them: by a file's bytes, whatever its
# name; a patch by its name too. A text file named .map stays text.
cp "${file[map]}" "$files/renamed"
checks=("${file[map]}=application/x-halo-map" "$files/renamed=application/x-halo-map"
  "$files/linker.map=text/plain" "$files/app.js.map=text/plain")
if [ -n "$sample_patch" ]; then
  cp "${file[patch]}" "$files/renamed patch"
  checks+=("${file[patch]}=application/x-ppf-patch" "$files/renamed patch=application/x-ppf-patch")
fi
# The entries each type is offered to.
declare -A offers=()
for p in "${programs[@]}"; do
  IFS=';' read -r -a listed_types <<<"${types[$p]}"
  for t in "${listed_types[@]}"; do
    offers[$t]+="$p.desktop "
  done
done
if command -v gio >/dev/null && [ -f "$prefix/share/mime/mime.cache" ]; then
  for check in "${checks[@]}"; do
    f="${check%=*}"
    t="$(file_type "$f")"
    [ "$t" = "${check##*=}" ] || fail "$(basename "$f") is taken for \"$t\", not ${check##*=}"
  done
  for t in "${!offers[@]}"; do
    want_offer="$(tr ' ' '\n' <<<"${offers[$t]}" | sed '/^$/d' | sort | tr '\n' ' ')"
    [ "$(offered "$t")" = "$want_offer" ] || fail "$t is offered to \"$(offered "$t")\", not $want_offer"
  done
elif [ ! -f "$prefix/share/mime/mime.cache" ]; then
  fail "the install did not index its file types (no share/mime/mime.cache): $(cat "$work/install.log")"
else
  skip gio "gio is not installed: the file types are not looked up as a file manager does"
fi
if [ -f "$theme/icon-theme.cache" ]; then
  for p in "${programs[@]}" other; do
    grep -q -a "$p" "$theme/icon-theme.cache" || fail "the icon cache does not hold $p's icon"
  done
fi

# Each program as its entry starts it, with a user's own folders.
export QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
have_inotify=1
command -v inotifywait >/dev/null || {
  have_inotify=0
  skip inotifywait "inotifywait is not installed (scripts/setup installs it): the programs that open a file are not started"
}

# start PROGRAM FILE...: starts the program from its entry, in the user's home.
start() {
  local p=$1
  shift
  mapfile -t argv < <(exec_words "$prefix/share/applications/$p.desktop" "$@")
  (cd "$HOME" && exec "${argv[@]}") >"$work/$p.out" 2>"$work/$p.err" &
  pid=$!
  started+=("$pid")
}

# stop PROGRAM: asks it to stop, as a session ending does, and sees it end
# by itself, with nothing of its own to complain about.
stop() {
  local p=$1 rc
  kill -TERM "$pid"
  if ! await 60 ended "$pid"; then
    fail "$p did not end within 60 s of a stop request"
    kill -KILL "$pid"
  fi
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$p ended with $rc on a stop request: $(cat "$work/$p.err")"
  if grep -q "^$p:" "$work/$p.err"; then
    fail "$p complained: $(cat "$work/$p.err")"
  fi
}

# watch FILE: a watch on the file, set before the program starts so that its
# first read is seen; inotifywait says on stderr once it is set.
watch() {
  : >"$work/watch.err"
  inotifywait -e close_nowrite -t 120 "$1" >/dev/null 2>"$work/watch.err" &
  watcher=$!
  started+=("$watcher")
  await 30 grep -q "Watches established" "$work/watch.err" ||
    fail "the watch on $(basename "$1") was not set within 30 s: $(cat "$work/watch.err")"
}

started_up() {
  [ -d "$HOME/.local/share/Brenvo" ] || ended "$pid"
}

read_by() {
  ended "$watcher" || ended "$pid"
}

for p in "${programs[@]}"; do
  kind="${opens[$p]}"
  if [ -z "$kind" ]; then
    # It opens no file: it has started once it has made its data folder.
    start "$p"
    await 120 started_up || fail "$p did not start within 120 s: $(cat "$work/$p.err")"
  elif [ "$kind" = patch ] && [ -z "$sample_patch" ]; then
    skip "$p" "no patch maker was built: $p is not started"
    continue
  elif [ "$have_inotify" -eq 1 ]; then
    watch "${file[$kind]}"
    start "$p" "${file[$kind]}"
    await 150 read_by
    if ended "$pid"; then
      fail "$p ended by itself, given $(basename "${file[$kind]}"): $(cat "$work/$p.err")"
      wait "$pid"
      continue
    fi
    wait "$watcher"
    [ $? -eq 0 ] || fail "$p did not read $(basename "${file[$kind]}") within 120 s: $(cat "$work/$p.err")"
  else
    continue
  fi
  if ended "$pid"; then
    fail "$p ended by itself: $(cat "$work/$p.err")"
    wait "$pid"
    continue
  fi
  stop "$p"
done

# The removal the README gives: nothing of the suite is left, the other
# program's files are, and the desktop's indexes know none of the suite. A
# second removal finds nothing to do.
if ! "$source_dir/scripts/uninstall" "$prefix" >"$work/uninstall.log" 2>&1; then
  fail "scripts/uninstall failed: $(cat "$work/uninstall.log")"
fi
left="$(installed_files)"
[ "$left" = "$(printf '%s\n' "${others[@]}" | sort)" ] || fail "left after the removal: $(tr '\n' ' ' <<<"$left"), not ${others[*]}"
named="$(grep -r -l -a -E "x-halo-map|x-ppf-patch|halo-map-suite|ostrel|brenvo|zindar|pellaq" "$prefix")"
[ -z "$named" ] || fail "the indexes still name the suite after the removal: $named"
if [ -f "$theme/icon-theme.cache" ]; then
  grep -q -a other "$theme/icon-theme.cache" || fail "the icon cache lost the other program's icon"
elif command -v gtk-update-icon-cache >/dev/null; then
  fail "the icon cache was removed"
fi
if command -v gio >/dev/null; then
  for check in "${checks[@]}"; do
    f="${check%=*}"
    t="$(file_type "$f")"
    [ "$t" != "${check##*=}" ] || [ "$t" = text/plain ] || fail "$(basename "$f") is still taken for $t after the removal"
  done
  for t in "${!offers[@]}"; do
    [ -z "$(offered "$t")" ] || fail "$t is still offered to $(offered "$t") after the removal"
  done
fi
if "$source_dir/scripts/uninstall" "$prefix" >"$work/uninstall.log" 2>&1; then
  fail "a second removal did not say that nothing is installed"
fi

echo "${#programs[@]} programs installed; ${failures} failed; skipped: ${skipped[*]:-none}"
[ "$failures" -eq 0 ] || exit 1
[ ${#skipped[@]} -eq 0 ] || exit 77
exit 0

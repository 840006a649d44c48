#!/usr/bin/env bash
# scripts/run and scripts/screenshot, run from a copy of the scripts with
# cmake, xvfb-run and the setup replaced by recorders: what they refuse and
# say, and what they would build and start. Needs no display and builds nothing.
set -uo pipefail
src="$(cd "$(dirname "$0")/../../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
stubs="$work/stubs"
export LOG="$work/log"
mkdir -p "$tree/scripts" "$stubs"
cp "$src/scripts/run" "$src/scripts/screenshot" "$src/scripts/build" "$tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup"
for prog in ostrel brenvo zindar pellaq; do
  for f in "$src/$prog"/CMakeLists.txt "$src/$prog"/*/CMakeLists.txt; do
    [ -f "$f" ] || continue
    mkdir -p "$tree/$(dirname "${f#"$src"/}")"
    cp "$f" "$tree/${f#"$src"/}"
  done
done
cat >"$stubs/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$LOG"
if [ "$1" = --build ]; then
  case "$4" in
    help) echo "ostrel: phony"; echo "ostrel_screenshot: phony"; echo "brenvo: phony" ;;
    ostrel)
      mkdir -p "$2/ostrel/browser"
      printf '#!/bin/sh\necho "started $*"\n' >"$2/ostrel/browser/ostrel"
      chmod +x "$2/ostrel/browser/ostrel" ;;
    brenvo)
      mkdir -p "$2/brenvo/app"
      printf '#!/bin/sh\necho "brenvo started $*"\n' >"$2/brenvo/app/brenvo"
      chmod +x "$2/brenvo/app/brenvo" ;;
    *_screenshot)
      mkdir -p "$2/${4%_screenshot}/x"
      printf '#!/bin/sh\n' >"$2/${4%_screenshot}/x/$4"
      chmod +x "$2/${4%_screenshot}/x/$4" ;;
  esac
fi
exit 0
STUB
printf '#!/bin/sh\necho "xvfb-run $*" >>"$LOG"\n' >"$stubs/xvfb-run"
chmod +x "$tree/scripts/setup" "$stubs/cmake" "$stubs/xvfb-run"
export PATH="$stubs:$PATH"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# run EXPECTED-RC COMMAND...: runs it with an empty log; output in $out.
run() {
  local want=$1
  shift
  : >"$LOG"
  out="$("$@" 2>&1)"
  local rc=$?
  [ "$rc" -eq "$want" ] || fail "$* ended with $rc, not $want: $out"
}
says() { grep -qF -- "$1" <<<"$out" || fail "no \"$1\" in: $out"; }
logged() { grep -qxF -- "$1" "$LOG" || fail "no \"$1\" in the log: $(cat "$LOG")"; }
built_nothing() { [ ! -s "$LOG" ] || fail "$1 ran: $(cat "$LOG")"; }

# A program without a window is named as such, before anything is built
# (shown with a copy of the tree whose Pellaq has no program target).
cp -r "$tree" "$work/bare"
sed -i '/add_executable(pellaq/d' "$work/bare"/pellaq/CMakeLists.txt "$work/bare"/pellaq/*/CMakeLists.txt 2>/dev/null
run 1 env DISPLAY=:0 "$work/bare/scripts/run" pellaq
says "pellaq has no window yet"
grep -q "not built yet" <<<"$out" && fail "pellaq: $out"
built_nothing "scripts/run pellaq without a program target"
# Pellaq has its window: it gets as far as the build (the recorder's tree holds only ostrel).
run 1 env DISPLAY=:0 "$tree/scripts/run" pellaq
grep -q "has no window yet" <<<"$out" && fail "pellaq: $out"
says "pellaq is left out of the build"

# No display: said plainly, with the way to get one, before anything is built.
run 1 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tree/scripts/run" ostrel a.map
says "ostrel needs a display"
says "xvfb-run -a scripts/run ostrel a.map"
grep -q "qt.qpa\|platform plugin" <<<"$out" && fail "Qt's own error: $out"
built_nothing "scripts/run without a display"

# With a display: only the program's own target is built, then it starts.
run 0 env DISPLAY=:0 "$tree/scripts/run" ostrel a.map
says "started a.map"
logged "cmake --build $tree/build --target help"
grep -q "^cmake --build $tree/build --target ostrel -j [0-9]*$" "$LOG" || fail "ostrel alone was not built: $(cat "$LOG")"
grep -q "^cmake --build" "$LOG" && ! grep -v -- "--target" "$LOG" | grep -q "^cmake --build" ||
  fail "something was built whole: $(cat "$LOG")"

# Brenvo has its window: its own target is built, then it starts.
run 0 env DISPLAY=:0 "$tree/scripts/run" brenvo
says "brenvo started"
grep -q "^cmake --build $tree/build --target brenvo -j [0-9]*$" "$LOG" || fail "brenvo alone was not built: $(cat "$LOG")"

run 2 "$tree/scripts/run" nothing
says "usage: scripts/run"

# scripts/screenshot passes the class on, and takes a picture without one.
touch "$work/m.map"
run 0 "$tree/scripts/screenshot" ostrel "$work/m.map" "$work/a.png" weap
grep -q "^xvfb-run .*ostrel_screenshot $work/m.map $work/a.png weap$" "$LOG" || fail "class not passed: $(cat "$LOG")"
run 0 "$tree/scripts/screenshot" ostrel "$work/m.map" "$work/b.png"
grep -q "^xvfb-run .*ostrel_screenshot $work/m.map $work/b.png$" "$LOG" || fail "no picture without a class: $(cat "$LOG")"
run 2 "$tree/scripts/screenshot" ostrel "$work/m.map"
run 2 "$tree/scripts/screenshot" ostrel "$work/m.map" "$work/c.png" weap extra
run 2 "$tree/scripts/screenshot" nothing "$work/m.map" "$work/c.png"
touch "$work/i.iso" "$work/p.ppf"
run 0 "$tree/scripts/screenshot" pellaq "$work/i.iso" "$work/p.ppf" "$work/w.png" "$work/s.png"
grep -q "^xvfb-run .*pellaq_screenshot $work/i.iso $work/p.ppf $work/w.png $work/s.png$" "$LOG" || fail "pellaq: $(cat "$LOG")"
run 2 "$tree/scripts/screenshot" pellaq "$work/i.iso" "$work/p.ppf" "$work/w.png"
# Zindar's picture takes the map and the picture, nothing more.
run 0 "$tree/scripts/screenshot" zindar "$work/m.map" "$work/z.png"
grep -q "^xvfb-run .*zindar_screenshot $work/m.map $work/z.png$" "$LOG" || fail "zindar picture: $(cat "$LOG")"
run 2 "$tree/scripts/screenshot" zindar "$work/m.map"
run 2 "$tree/scripts/screenshot" zindar "$work/m.map" "$work/z.png" extra
touch "$work/m.meta"
run 0 "$tree/scripts/screenshot" brenvo "$work/m.meta" "$work/c.png" "$work/m.map"
grep -q "^xvfb-run .*brenvo_screenshot $work/m.meta $work/c.png $work/m.map$" "$LOG" || fail "brenvo: $(cat "$LOG")"
run 0 "$tree/scripts/screenshot" brenvo "$work/m.meta" "$work/d.png"
grep -q "^xvfb-run .*brenvo_screenshot $work/m.meta $work/d.png$" "$LOG" || fail "brenvo without a map: $(cat "$LOG")"
run 2 "$tree/scripts/screenshot" brenvo "$work/m.meta"

[ "$failures" -eq 0 ] && echo "scripts: all checks passed"
exit $((failures > 0))

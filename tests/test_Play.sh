#!/usr/bin/env bash
# test_Play.sh SOURCE_DIR
# The README's first command as a newcomer meets it, under the X server of
# with-xvfb with a window manager: the tracked files of SOURCE_DIR's working
# tree copied to a fresh folder, no "Wyrd.cfg" (so full screen, 800 x 600,
# OpenGL), and "scripts/play" run there. It must build everything the game
# needs, open the game's window and show a picture in it without a missing
# file; Alt+F4 ends the game with status 0. A second copy started in the same
# game folder meanwhile is turned away with status 75.
# The copy is built from nothing, which takes most of the run; a compiler
# launcher in the environment (CMAKE_CXX_COMPILER_LAUNCHER) is passed on.
set -u
export LC_ALL=C
src=$1
work=$(mktemp -d)
pid="" wm_pid=""
fail() { echo "FAIL: $*" >&2; [ -f "$work/play.err" ] && tail -n 20 "$work/play.err" >&2; exit 1; }
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || fail "no X server: run under tests/with-xvfb"
if ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "SKIP: $src is not a git working tree: no tracked files to copy"
  exit 77
fi
started=$(date +%s)

# A fresh clone's files: what git tracks, as the working tree has them.
mkdir "$work/copy"
git -C "$src" ls-files -z | (cd "$src" && tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -C "$work/copy" -xf - ||
  fail "cannot copy the tracked files of $src"
[ -x "$work/copy/scripts/play" ] || fail "scripts/play is not in the copy"

# A desktop has a window manager: it decides where a full-screen window goes
# and it is what Alt+F4 reaches first.
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || fail "openbox did not start"

before=$(ls -A "$work/copy")
(cd "$work/copy" && exec scripts/play) >"$work/play.out" 2>"$work/play.err" &
pid=$!

# The build first, then the window: wait as long as scripts/play runs.
win=""
while [ -z "$win" ]; do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "scripts/play ended with status $? before a window opened"; }
  win=$(xdotool search --onlyvisible --name '^WYRDHOLLOW' 2>/dev/null | head -n1)
  [ -z "$win" ] && sleep 1
done
built=$(date +%s)
echo "window after $((built - started)) s (copy, build and start)"

# A picture that is not black: the opening screen, from the data the build made.
shown=""
for _ in $(seq 1 300); do
  if import -silent -window "$win" "$work/look.png" 2>/dev/null; then
    mean=$(convert "$work/look.png" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null || echo 0)
    if awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }'; then shown=$mean; break; fi
  fi
  kill -0 "$pid" 2>/dev/null || fail "the game ended before it showed a picture"
  sleep 0.2
done
[ -n "$shown" ] || fail "the window stayed black"
size=$(xwininfo -id "$win" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
echo "a picture of mean grey $shown in a window of $size"
[ "$size" = 800x600 ] || [ "$size" = 1024x768 ] || fail "the window is $size: neither the game's 800 x 600 nor the full screen"

# One game per folder: a second copy is turned away and the first plays on.
second_rc=0
"$work/copy/build/Wyrdhollow/wyrdhollow" >/dev/null 2>"$work/second.err" || second_rc=$?
[ "$second_rc" -eq 75 ] || fail "a second copy in the same folder ended with $second_rc, not 75"
[ "$(wc -l <"$work/second.err")" -eq 1 ] || fail "the second copy said: $(cat "$work/second.err")"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended when the second started"

grep -q "Couldn't load" "$work/play.err" && fail "a data file is missing: $(grep -m3 "Couldn't load" "$work/play.err")"

# Alt+F4 ends the game, whoever of the window manager and the game sees it.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool mousemove --window "$win" 5 5 keydown alt keydown F4 sleep 0.3 keyup F4 keyup alt
rc=""
for _ in $(seq 1 150); do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; rc=$?; break; }
  sleep 0.2
done
[ -n "$rc" ] || fail "Alt+F4 did not end the game"
pid=""
[ "$rc" -eq 0 ] || fail "the game ended with status $rc after Alt+F4"
grep -q "Couldn't load" "$work/play.err" && fail "a data file is missing: $(grep -m3 "Couldn't load" "$work/play.err")"
[ -f "$work/copy/build/Wyrdhollow/wyrdhollow.log" ] || fail "no log in the game folder"
after=$(ls -A "$work/copy" | grep -vx build)
[ "$after" = "$before" ] || fail "the game left files in the copy's root: $(comm -13 <(echo "$before") <(echo "$after"))"
echo "scripts/play passed in $(($(date +%s) - started)) s"

#!/usr/bin/env bash
# The settings dialog as a person uses it, under the X server of with-xvfb:
# it opens at 369 x 473, "Save Config" writes "Wyrd.cfg" and shows the
# message box, Escape closes the message, dragging the title picture moves
# the form, and "Quit" ends the program with status 0.
# Usage: with-xvfb test_ConfigWyrd.sh PATH/TO/configwyrd
set -u
prog=$(realpath "$1")
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The dialog works in its own folder, the game folder, whichever folder it is
# started from; here a folder of links, as the package's launcher makes.
mkdir "$work/game" "$work/elsewhere"
ln -s "$prog" "$work/game/configwyrd"
[ -f "$(dirname "$prog")/ConfigWyrd.png" ] && ln -s "$(dirname "$prog")/ConfigWyrd.png" "$work/game/ConfigWyrd.png"
cd "$work/game" || exit 1

# Waits for a visible window whose name matches $1; prints its id.
find_window() {
  local id
  for _ in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'; }
# Clicks at x y inside window $1, holding the button a moment as a hand does.
click() { xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 mousedown 1 sleep 0.1 mouseup 1; }

(cd "$work/elsewhere" && exec ../game/configwyrd) & pid=$!
form=$(find_window '^Wyrdhollow Configuration Screen$') || fail "the form did not appear"
read -r x y w h <<<"$(geometry "$form")"
[ "$w" = 369 ] && [ "$h" = 473 ] || fail "form is ${w} x ${h}, not 369 x 473"
# Centred on the 1024 x 768 screen.
[ "$x" = $(((1024 - 369) / 2)) ] && [ "$y" = $(((768 - 473) / 2)) ] || fail "form at $x,$y, not centred"
[ -f Wyrd.cfg ] || fail "opening did not create Wyrd.cfg in the dialog's folder"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the dialog wrote into the folder it was started from"

# Choose 1024 x 768 (radio button at 24,72 in the box at 184,88), then save.
click "$form" $((184 + 24 + 8)) $((88 + 72 + 8))
rm -f Wyrd.cfg
click "$form" $((16 + 68)) $((432 + 12))
box=$(find_window '^Wyrdhollow Config Tool$') || fail "no message box after Save Config"
# Centred on the form, not under the mouse at the Save button.
read -r bx by bw bh <<<"$(geometry "$box")"
[ $(((bx + bw / 2) - (x + w / 2))) -ge -2 ] && [ $(((bx + bw / 2) - (x + w / 2))) -le 2 ] &&
  [ $(((by + bh / 2) - (y + h / 2))) -ge -2 ] && [ $(((by + bh / 2) - (y + h / 2))) -le 2 ] ||
  fail "the message box at $bx,$by ($bw x $bh) is not centred on the form at $x,$y"
[ -f Wyrd.cfg ] || fail "Save Config wrote no Wyrd.cfg"
grep -q $'^SCREENRESY = 768\r$' Wyrd.cfg || fail "the chosen resolution was not saved: $(cat -A Wyrd.cfg)"
[ "$(wc -l <Wyrd.cfg)" = 11 ] || fail "Wyrd.cfg does not have eleven lines"
# The message box is modal: the form takes no click while it is up.
click "$form" $((216 + 68)) $((432 + 12))
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "the form took a click behind its message box"
xdotool mousemove --window "$box" 10 10 sleep 0.2 key --clearmodifiers Escape
for _ in $(seq 1 50); do xdotool search --onlyvisible --name '^Wyrdhollow Config Tool$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --name '^Wyrdhollow Config Tool$' >/dev/null 2>&1 && fail "the message box did not close"

# Drag the title picture: the borderless form follows.
xdotool mousemove --window "$form" 100 40 sleep 0.2 mousedown 1 sleep 0.1 mousemove_relative -- 30 20 sleep 0.2 \
  mousemove_relative -- 10 5 sleep 0.2 mouseup 1
sleep 0.3
read -r x2 y2 _ _ <<<"$(geometry "$form")"
[ "$x2" = $((x + 40)) ] && [ "$y2" = $((y + 25)) ] || fail "dragging the picture moved the form from $x,$y to $x2,$y2"

click "$form" $((216 + 68)) $((432 + 12))
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Quit did not end the program"
wait "$pid"; status=$?; pid=""
[ "$status" = 0 ] || fail "Quit ended with status $status"

# Escape closes the form too, and leaves the file as it was.
cp Wyrd.cfg before.cfg
(cd "$work/elsewhere" && exec ../game/configwyrd) & pid=$!
form=$(find_window '^Wyrdhollow Configuration Screen$') || fail "the form did not appear a second time"
xdotool mousemove --window "$form" 200 20 sleep 0.2 key --clearmodifiers Escape
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not close the form"
wait "$pid"; status=$?; pid=""
[ "$status" = 0 ] || fail "Escape ended with status $status"
cmp -s Wyrd.cfg before.cfg || fail "closing without saving changed Wyrd.cfg"
echo "configwyrd: all checks passed"

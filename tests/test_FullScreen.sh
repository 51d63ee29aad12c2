#!/usr/bin/env bash
# test_FullScreen.sh soft|gl BUILD_DIR [SHOT_FOLDER]
# Full screen and windows as a player meets them, on a 1920 x 1080 X server
# (run under tests/with-xvfb with XVFB_SCREEN=1920x1080x24), in a game
# folder made from the build:
#   - without a window manager, a full-screen start covers the screen, the
#     800 x 600 picture in the middle with black bars beside it, and
#     Alt+Return goes to a window and back;
#   - with one (openbox), full screen has the same bars, and a click on the
#     title's Start where it is drawn starts, one just left of it does not;
#   - a window resized by the player shows the picture scaled, aspect kept;
#     the same clicks there, then the mode and level screens into a round,
#     where Alt+Return twice brings back the same window, same size and
#     place, and the round goes on.
# SHOT_FOLDER keeps the screenshots of the whole screen (desktop-*.png);
# FS_DEBUG=DIR keeps the looks a failed run compared in DIR.
# Every wait polls the window, so a busy machine only makes the run slower.
set -u
export LC_ALL=C
renderer=$1 build=$2 keep=${3:-}
case $renderer in soft) graphics=SFT name=software ;; gl) graphics=OGL name=opengl ;; *) echo "usage: $0 soft|gl BUILD_DIR [SHOT_FOLDER]" >&2; exit 64 ;; esac
work=$(mktemp -d)
pid="" wm_pid="" win=""
fail() { echo "FAIL ($name): $*" >&2; [ -n "${FS_DEBUG:-}" ] && cp "$work"/*.miff "$FS_DEBUG"/ 2>/dev/null; [ -f "$work/game.out" ] && tail -n 20 "$work/game.out" >&2; exit 1; }
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
[ -n "${DISPLAY:-}" ] || fail "no X server: run under tests/with-xvfb"
read -r SW SH <<<"$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')"
[ "$SW" = 1920 ] && [ "$SH" = 1080 ] || fail "the screen is ${SW}x$SH: run with XVFB_SCREEN=1920x1080x24"

mkdir -p "$work/game"
for f in wyrdhollow data.pak; do
  cp "$build/Wyrdhollow/$f" "$work/game/" || fail "$build/Wyrdhollow/$f is missing: build the project first"
done

settings() { # FULLSCREEN value
  printf '%s\r\n' "############# CONFIG FOR WYRDHOLLOW ############" "FULLSCREEN = $1" "SMOOTHING =  0" "MIST =       0" \
    "SCREENRESX = 800" "SCREENRESY = 600" "GRAPHICS =   $graphics" "SOUNDS =     OFF" "IPHIGHSC =   DIS" \
    "TIMEOUT  =   DISAB" "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##" >"$work/game/Wyrd.cfg"
  cp "$work/game/Wyrd.cfg" "$work/asked.cfg"
}

start_game() {
  (cd "$work/game" && exec ./wyrdhollow) >"$work/game.out" 2>&1 &
  pid=$!
  win=""
  for _ in $(seq 1 600); do
    win=$(xdotool search --onlyvisible --name '^WYRDHOLLOW \(' 2>/dev/null | head -n1)
    [ -n "$win" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the game ended before its main loop ran"
    sleep 0.1
  done
  fail "the game's main loop did not start"
}

stop_game() {
  xdotool keydown alt keydown F4 sleep 0.3 keyup F4 keyup alt
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "Alt+F4 did not end the game"
  local rc=0
  wait "$pid" || rc=$?
  pid=""
  [ "$rc" = 0 ] || fail "the game ended with status $rc"
  cmp -s "$work/game/Wyrd.cfg" "$work/asked.cfg" || fail "the game changed Wyrd.cfg: $(cat -A "$work/game/Wyrd.cfg")"
}

# The window's place and size on the screen: X Y W H.
geometry() {
  xwininfo -id "$win" | awk '/Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
# Waits until the window is W x H (and, given, at X Y).
wait_size() { # what W H [X Y]
  local g
  for _ in $(seq 1 200); do
    g=$(geometry)
    set -- "$1" "$2" "$3" "${4:-}" "${5:-}"
    read -r gx gy gw gh <<<"$g"
    if [ "$gw" = "$2" ] && [ "$gh" = "$3" ] && { [ -z "$4" ] || { [ "$gx" = "$4" ] && [ "$gy" = "$5" ]; }; }; then
      return 0
    fi
    sleep 0.1
  done
  fail "$1: the window is at $g (x y w h), not $2x$3${4:+ at $4,$5}"
}

# Where the 4:3 picture is drawn in the window, aspect kept, centred: left top width height.
picture() {
  read -r _ _ ww wh <<<"$(geometry)"
  awk -v w="$ww" -v h="$wh" 'BEGIN { s = w / 800; if (h / 600 < s) s = h / 600
    pw = int(800 * s + 0.5); ph = int(600 * s + 0.5); printf "%d %d %d %d\n", (w - pw) / 2, (h - ph) / 2, pw, ph }'
}
# A point of the picture in window pixels, from its fractions.
at() { # fx fy
  read -r pl pt pw ph <<<"$(picture)"
  awk -v fx="$1" -v fy="$2" -v l="$pl" -v t="$pt" -v w="$pw" -v h="$ph" 'BEGIN { printf "%d %d\n", l + fx * w, t + fy * h }'
}
# A click where a hand makes it: move, wait, press, hold, release.
click_at() { # fx fy
  local x y
  read -r x y <<<"$(at "$1" "$2")"
  xdotool mousemove --window "$win" "$x" "$y" sleep 0.3 mousedown 1 sleep 0.15 mouseup 1
}
hover_at() { # fx fy
  local x y
  read -r x y <<<"$(at "$1" "$2")"
  xdotool mousemove --window "$win" "$x" "$y"
}

grab() { import -silent -window "$win" "$1" 2>/dev/null; }
shoot() { # name
  [ -n "$keep" ] || return 0
  import -silent -window root "$keep/desktop-$1-$name.png" 2>/dev/null || fail "no screenshot $1"
}
# A band of the picture (fractions of its height) as an ImageMagick crop.
band() { # top bottom
  read -r pl pt pw ph <<<"$(picture)"
  awk -v a="$1" -v b="$2" -v l="$pl" -v t="$pt" -v w="$pw" -v h="$ph" \
    'BEGIN { printf "%dx%d+%d+%d", w, (b - a) * h, l, t + a * h }'
}
mean_of() { convert "$1" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:; }
# The share of pixels of a band that differ by more than 10 % between two looks.
diff_share() { # a b crop
  convert "$1" -crop "$3" +repage "$work/c1.miff" && convert "$2" -crop "$3" +repage "$work/c2.miff" || { echo 1; return; }
  compare -metric AE -fuzz 10% "$work/c1.miff" "$work/c2.miff" null: 2>&1 | awk -v n="$(convert "$work/c1.miff" -format '%[fx:w*h]' info:)" '{ print $1 / n }'
}
# Waits for a screen that is not dark and, with a look given, differs from
# it in its top part by more than a fifth; then, 2.5 s on (a fade-in lasts
# 2 s), for two looks 0.7 s apart alike there within 1 %. The look goes to
# $work/$1.miff.
wait_screen() { # name [unlike]
  local limit=$((SECONDS + 60)) last="" top
  while :; do
    [ $SECONDS -lt $limit ] || fail "no $1 screen came within 60 s"
    kill -0 "$pid" 2>/dev/null || fail "the game ended before the $1 screen"
    top=$(band 0 0.45)
    if grab "$work/poll.miff" && awk -v m="$(mean_of "$work/poll.miff" "$top")" 'BEGIN { exit !(m > 0.05) }' &&
      { [ -z "${2:-}" ] || awk -v d="$(diff_share "$2" "$work/poll.miff" "$top")" 'BEGIN { exit !(d > 0.2) }'; }; then
      break
    fi
    sleep 0.3
  done
  sleep 2.5
  while [ $SECONDS -lt $limit ]; do
    kill -0 "$pid" 2>/dev/null || fail "the game ended before the $1 screen"
    if grab "$work/poll.miff"; then
      if [ -n "$last" ] && awk -v d="$(diff_share "$last" "$work/poll.miff" "$top")" 'BEGIN { exit !(d < 0.01) }'; then
        mv "$work/poll.miff" "$work/$1.miff"
        return 0
      fi
      mv "$work/poll.miff" "$work/last.miff" && last=$work/last.miff
    fi
    sleep 0.7
  done
  fail "the $1 screen did not hold still within 60 s"
}
# The black bars beside (or above and below) the picture are black, and the
# picture is not: looked at until both hold (a new size takes a frame to
# show, a change of screen fades through black), for up to 30 s.
check_bars() { # what
  local m="" p="" limit=$((SECONDS + 30))
  while [ $SECONDS -lt $limit ]; do
    read -r pl pt pw ph <<<"$(picture)"
    read -r _ _ ww wh <<<"$(geometry)"
    if grab "$work/bars.miff"; then
      if [ "$pl" -gt 2 ]; then
        m=$(convert "$work/bars.miff" \( -clone 0 -crop "$((pl - 1))x${wh}+0+0" \) \
          \( -clone 0 -crop "$((pl - 1))x${wh}+$((pl + pw + 1))+0" \) -delete 0 +append -format '%[fx:maxima]' info:)
      else
        m=$(convert "$work/bars.miff" \( -clone 0 -crop "${ww}x$((pt - 1))+0+0" \) \
          \( -clone 0 -crop "${ww}x$((pt - 1))+0+$((pt + ph + 1))" \) -delete 0 -append -format '%[fx:maxima]' info:)
      fi
      p=$(mean_of "$work/bars.miff" "$(band 0 1)")
      awk -v m="$m" -v p="$p" 'BEGIN { exit !(m < 0.02 && p > 0.05) }' && return 0
    fi
    sleep 0.5
  done
  fail "$1: the bars beside the picture are not black (brightest $m) or the picture is (mean $p)"
}

# The opening screen, then the title: the opening screen leaves on a click
# (or by itself after a while: then the first still screen is the title).
reach_title() {
  wait_screen opening
  click_at 0.05 0.05
  local limit=$((SECONDS + 20))
  while [ $SECONDS -lt $limit ]; do
    grab "$work/poll.miff" && awk -v d="$(diff_share "$work/opening.miff" "$work/poll.miff" "$(band 0 0.45)")" 'BEGIN { exit !(d > 0.2) }' && break
    sleep 0.5
  done
  if [ $SECONDS -lt $limit ]; then wait_screen title "$work/opening.miff"; else cp "$work/opening.miff" "$work/title.miff"; fi
}

# Start is drawn over 0.35 to 0.65 of the picture's width: a click just left
# of it (which in window fractions would still be on it) does nothing, one
# just inside it leads on to the mode screen.
# The title lights the picture around the pointer, so the looks compared are
# taken with the pointer in one place.
click_start() { # shot name of the hover
  hover_at 0.33 0.53
  sleep 1.5
  grab "$work/beside.miff" || fail "no look at the title"
  click_at 0.33 0.53
  sleep 4
  grab "$work/still.miff" || fail "no look after the click beside Start"
  awk -v d="$(diff_share "$work/beside.miff" "$work/still.miff" "$(band 0 0.45)")" 'BEGIN { exit !(d < 0.05) }' ||
    fail "a click left of Start, at 0.33 of the picture, left the title"
  hover_at 0.37 0.53
  sleep 1
  shoot "$1"
  click_at 0.37 0.53
  wait_screen mode "$work/beside.miff"
}

# ---- without a window manager ----------------------------------------------------

settings 1
start_game
wait_size "full screen without a window manager" 1920 1080 0 0
wait_screen opening
check_bars "full screen without a window manager"
shoot nowm-fullscreen
xdotool key alt+Return
wait_size "Alt+Return without a window manager" 800 600
xdotool key alt+Return
wait_size "Alt+Return again without a window manager" 1920 1080 0 0
check_bars "full screen again without a window manager"
stop_game

openbox >"$work/openbox.err" 2>&1 &
wm_pid=$!
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  fail "openbox did not start: $(cat "$work/openbox.err")"

# ---- full screen with a window manager ----------------------------------------------

settings 1
start_game
wait_size "full screen" 1920 1080 0 0
reach_title
check_bars "full screen"
click_start fullscreen-title-over-start
shoot fullscreen-click-start
stop_game

# ---- a window the player resized, and the toggle in a round ----------------------

settings 0
start_game
wait_size "a window" 800 600
xdotool windowsize "$win" 1100 700
wait_size "the resized window" 1100 700
reach_title
check_bars "the resized window"
click_start window-title-over-start
shoot window-click-start
# ARCADE's line is 0.393 to 0.45 of the picture's height; the level screen
# starts the round on a click anywhere.
click_at 0.5 0.42
wait_screen level "$work/mode.miff"
click_at 0.5 0.5
wait_screen round "$work/level.miff"
read -r x0 y0 w0 h0 <<<"$(geometry)"
xdotool key alt+Return
wait_size "Alt+Return in a round" 1920 1080 0 0
sleep 1
check_bars "full screen in a round"
shoot round-fullscreen
xdotool key alt+Return
wait_size "Alt+Return again in a round" "$w0" "$h0" "$x0" "$y0"
# The round goes on and takes the player's hand: walking right and firing
# at the right edge changes the picture, and the screen is still the round's.
xdotool windowactivate --sync "$win" 2>/dev/null || true
hover_at 0.9 0.5
sleep 1
grab "$work/a.miff" || fail "no look at the round"
xdotool keydown Right mousedown 1 sleep 1.5
grab "$work/b.miff" || fail "no look at the round"
xdotool mouseup 1 keyup Right
awk -v d="$(diff_share "$work/a.miff" "$work/b.miff" "$(band 0 1)")" 'BEGIN { exit !(d > 0.002) }' ||
  fail "the round stood still after Alt+Return twice"
awk -v d="$(diff_share "$work/round.miff" "$work/b.miff" "$(band 0 1)")" 'BEGIN { exit !(d < 0.5) }' ||
  fail "the round's screen is gone after Alt+Return twice"
shoot round-window-again
stop_game
echo "full screen and windows ($name): all checks passed"

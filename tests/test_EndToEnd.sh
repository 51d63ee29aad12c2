#!/usr/bin/env bash
# The game as a player meets it, under the X server of with-xvfb, in a clean
# game folder made from the build (the programs and data.pak, no loose data).
#   test_EndToEnd.sh config BUILD_DIR
#     the settings dialog driven by the mouse switches to a 640 x 480 window
#     with the software renderer, and the game then opens such a window;
#   test_EndToEnd.sh play soft|gl BUILD_DIR [SHOT_FOLDER]
#     a whole visit with a real score server on a loopback port: opening
#     screen, Start, ARCADE, the first level, walk, fire, change weapon,
#     pause and resume, give up, type a name, the local table, the internet
#     table, the title, Quit; every screen's picture is checked on the way and
#     the files and the server afterwards. SHOT_FOLDER keeps the screenshots.
set -u
mode=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
pid="" server_pid=""
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ---- helpers ---------------------------------------------------------------

# A clean game folder: the programs, the dialog's picture and data.pak.
make_folder() { # build dir
  local game=$1/Wyrdhollow
  mkdir -p "$work/game"
  for f in wyrdhollow configwyrd ConfigWyrd.png data.pak; do
    [ -f "$game/$f" ] || fail "$game/$f is missing: build the project first"
    cp "$game/$f" "$work/game/"
  done
}

# Waits for a visible window whose name matches $1; prints its id.
find_window() {
  local id
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# Starts the game in the game folder and waits for its main loop (the
# caption shows the frame rate once the loop runs); sets pid and win.
start_game() {
  (cd "$work/game" && exec ./wyrdhollow) >"$work/game.out" 2>&1 &
  pid=$!
  win=$(find_window '^WYRDHOLLOW \(') || { cat "$work/game.out" >&2; fail "the game's main loop did not start"; }
}

# Waits for the game to end by itself; its status must be 0.
wait_game_end() { # what ended it
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1 did not end the game"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" = 0 ] || { cat "$work/game.out" >&2; fail "the game ended with status $status after $1"; }
}

size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $NF } /Height:/ { h = $NF } END { print w "x" h }'; }

# Moves the pointer to a fraction of the window (as the game measures the
# screen) and holds the left button a moment, as a hand does.
click_at() { # fx fy
  local x y
  read -r x y <<<"$(awk -v fx="$1" -v fy="$2" -v w="$W" -v h="$H" 'BEGIN { printf "%d %d", fx * w, fy * h }')"
  xdotool mousemove --window "$win" "$x" "$y" sleep 0.3 mousedown 1 sleep 0.3 mouseup 1
}
# Holds a key long enough for a turn of the loop to see it.
press() { xdotool keydown "$1" sleep 0.25 keyup "$1" sleep 0.15; }

# Saves the window's picture as the named shot, then checks it is neither
# blank nor the same as the shot before it.
previous=""
shot() { # name
  local f=$work/shots/$1.png
  mkdir -p "$work/shots"
  import -window "$win" "$f" || fail "no screenshot of $1"
  local sd
  sd=$(convert "$f" -format '%[fx:standard_deviation]' info:)
  awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || fail "the screenshot of $1 is blank (deviation $sd)"
  if [ -n "$previous" ]; then
    local diff
    diff=$(compare -metric AE -fuzz 2% "$previous" "$f" null: 2>&1)
    awk -v d="${diff%% *}" -v n="$((W * H))" 'BEGIN { exit !(d > n / 100) }' ||
      fail "the screenshot of $1 is the same as the one before it ($diff pixels differ)"
  fi
  previous=$f
  [ -n "$keep" ] && cp "$f" "$keep/e2e-$renderer-$1.png"
  return 0
}

settings() { # SFT|OGL, IPHIGHSC value
  printf '%s\r\n' "############# CONFIG FOR WYRDHOLLOW ############" "FULLSCREEN = 0" "SMOOTHING =  0" "MIST =       1" \
    "SCREENRESX = 640" "SCREENRESY = 480" "GRAPHICS =   $1" "SOUNDS =     DSD" "IPHIGHSC =   $2" "TIMEOUT  =   05000" \
    "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##" >"$work/game/Wyrd.cfg"
}

# ---- the settings dialog, then the game it configured ------------------------

run_config() {
  make_folder "$1"
  cd "$work/game" || exit 1
  ./configwyrd >"$work/config.out" 2>&1 &
  pid=$!
  local form
  form=$(find_window '^Wyrdhollow Configuration Screen$') || { cat "$work/config.out" >&2; fail "the dialog did not appear"; }
  [ -f Wyrd.cfg ] || fail "the dialog wrote no Wyrd.cfg on opening"
  grep -q $'^FULLSCREEN = 1\r$' Wyrd.cfg || fail "a new Wyrd.cfg should ask for full screen: $(cat -A Wyrd.cfg)"
  dclick() { xdotool mousemove --window "$form" "$1" "$2" sleep 0.2 mousedown 1 sleep 0.1 mouseup 1 sleep 0.2; }
  dclick 44 116  # Fullscreen off
  dclick 216 136 # 640 x 480
  dclick 180 226 # the renderer list opens on "OpenGL"; "Software" is above it
  sleep 0.4
  xdotool key Up sleep 0.2 key Return sleep 0.3
  dclick 84 444 # Save Config
  local box
  box=$(find_window '^Wyrdhollow Config Tool$') || fail "no message after Save Config"
  for line in "FULLSCREEN = 0" "SCREENRESX = 640" "SCREENRESY = 480" "GRAPHICS =   SFT"; do
    grep -q "^$line"$'\r$' Wyrd.cfg || fail "Wyrd.cfg lacks \"$line\": $(cat -A Wyrd.cfg)"
  done
  xdotool mousemove --window "$box" 10 10 sleep 0.2 key --clearmodifiers Escape sleep 0.3
  dclick 284 444 # Quit
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "Quit did not close the dialog"
  wait "$pid" || fail "the dialog ended with status $?"
  pid=""

  start_game
  [ "$(size_of "$win")" = 640x480 ] || fail "the game's window is $(size_of "$win"), not 640x480"
  xdotool keydown alt keydown F4 sleep 0.3 keyup F4 keyup alt
  wait_game_end "Alt+F4"
  echo "end to end (settings dialog): all checks passed"
}

# ---- a whole visit ---------------------------------------------------------------

run_play() {
  local build=$2
  renderer=$1
  keep=${3:-}
  [ -n "$keep" ] && mkdir -p "$keep"
  case $renderer in soft) gfx=SFT ;; gl) gfx=OGL ;; *) fail "renderer soft or gl, not $renderer" ;; esac
  make_folder "$build"
  settings "$gfx" ENA
  local key=e2e5e0c7a91f3d24b68a0e1c9d7342f6
  "$build/server/wyrd-serverdat" write "$work/game/server.dat" 127.0.0.1 /scores || fail "wyrd-serverdat failed"
  WYRD_SCORED_KEY=$key "$build/server/wyrd-scored" --port 0 --db "$work/scores.db" --adds-per-minute 0 \
    >"$work/access.log" 2>"$work/scored.log" &
  server_pid=$!
  port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.*listening on.* port \([0-9][0-9]*\).*/\1/p' "$work/scored.log" | head -n1)
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || fail "wyrd-scored did not start: $(cat "$work/scored.log")"
  export WYRD_SCORE_PORT=$port WYRD_SCORE_KEY=$key

  start_game
  read -r W H <<<"$(size_of "$win" | tr x ' ')"
  [ "${W}x$H" = 640x480 ] || fail "the game's window is ${W}x$H, not 640x480"
  [ -f "$work/game/data.zip" ] && [ -d "$work/game/sys" ] || fail "the running game has no data.zip and sys"

  sleep 1.5
  shot 01-opening
  click_at 0.5 0.5
  sleep 4.5
  shot 02-title
  click_at 0.5 0.528 # Start
  sleep 4.5
  shot 03-mode
  click_at 0.5 0.42 # ARCADE
  sleep 4.5
  shot 04-level
  click_at 0.5 0.5 # the first level
  sleep 4.5
  shot 05-play
  # Walk a little, then aim round the player while firing until something falls.
  xdotool keydown Left sleep 0.6 keyup Left keydown Up sleep 0.4 keyup Up
  xdotool mousedown 1
  local a
  for a in $(seq 0 40); do
    awk -v a="$a" -v w="$W" -v h="$H" 'BEGIN { t = a * 0.55; printf "%d %d\n", w / 2 + cos(t) * w * 0.4, h / 2 + sin(t) * h * 0.4 }' |
      { read -r x y; xdotool mousemove --window "$win" "$x" "$y"; }
    sleep 0.25
  done
  xdotool mouseup 1
  shot 06-fired
  xdotool mousedown 3 sleep 0.3 mouseup 3 # next weapon
  sleep 0.3
  xdotool mousedown 1 sleep 1 mouseup 1
  press space
  sleep 0.5
  shot 07-paused
  press space
  sleep 0.5
  press Escape # give up the round
  sleep 4
  shot 08-name
  local k
  for k in t e s t e r 7; do press "$k"; done
  press BackSpace # the 7 goes again
  sleep 0.3
  shot 09-name-typed
  press Return
  sleep 4.5
  shot 10-local
  click_at 0.5 0.5
  sleep 4.5
  shot 11-internet
  click_at 0.5 0.5
  sleep 4.5
  shot 12-title-again
  click_at 0.5 0.625 # Quit
  wait_game_end "Quit"

  # The files the visit left.
  cd "$work/game" || exit 1
  [ -f data.pak ] && [ ! -e data.zip ] || fail "data.pak is not back: $(ls)"
  [ -e sys ] && fail "sys is left behind"
  [ "$(stat -c %s status.dat 2>/dev/null)" = 32 ] || fail "status.dat is not 32 bytes"
  [ "$(wc -l <wyrdhollow.log)" = 2 ] || fail "the log has not two lines: $(cat wyrdhollow.log)"
  grep -aq TESTER scores.dat || fail "scores.dat holds no entry for TESTER"
  grep -q "mode=add" "$work/access.log" || fail "the server got no add: $(cat "$work/access.log")"
  # The server's own table for ARCADE on the first level names the player.
  local reply
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach the server"
  printf 'GET /scores?mode=download&key=%s&gametype=0_0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$key" >&3
  reply=$(timeout 5 cat <&3)
  exec 3<&-
  grep -q "TESTER" <<<"$reply" || fail "the server did not store TESTER's add: $reply"
  echo "end to end ($renderer): all checks passed"
}

case $mode in
config) run_config "$(realpath "$2")" ;;
play) run_play "$2" "$(realpath "$3")" "${4:-}" ;;
*) fail "usage: test_EndToEnd.sh config BUILD_DIR | play soft|gl BUILD_DIR [SHOT_FOLDER]" ;;
esac

#!/usr/bin/env bash
# The game as a player meets it, under the X server of with-xvfb, in a clean
# game folder made from the build (the programs and data.pak, no loose data).
#   test_EndToEnd.sh config BUILD_DIR
#     the settings dialog driven by the mouse switches to a 640 x 480 window
#     with the software renderer, and the game then opens such a window;
#   test_EndToEnd.sh play soft|gl BUILD_DIR [SHOT_FOLDER]
#     a whole visit with a real score server on a loopback port: opening
#     screen, Start, ARCADE, the first level, walk, fire until the score shows,
#     change weapon, pause and resume, give up, type a name, the local table,
#     the internet table, the title, Quit; every screen's picture is checked on
#     the way and the files and the server afterwards. SHOT_FOLDER keeps the
#     screenshots as screen-NAME-software.png or screen-NAME-opengl.png;
#     E2E_DEBUG=1 prints the figures of every look on the way; E2E_TAPS=1
#     makes every click and key an instant press and release (as xdotool's
#     click and key send them) and never does an action again: the game
#     latches presses, so none may be lost however short.
#   test_EndToEnd.sh trusted soft|gl BUILD_DIR [SHOT_FOLDER]
#     the trusted tables against a real wyrd-scored whose verifier is the
#     game of this build: a round entering the internet table is sent behind
#     its result, verified, and shown with its seal (internet-sealed);
#     then a second player, in a game folder of their own, opens the internet
#     table, watches that round and returns (second_player_watches);
#   test_EndToEnd.sh pak BUILD_DIR CATALOGUE WYRD_PACK ARCHIVE
#     packs the build's generated data with CATALOGUE as the level catalogue
#     (the visit's archive, made by the build).
# Every wait polls the window for the next screen, so a busy machine only
# makes the run slower.
set -u
taps=${E2E_TAPS:-}
tries_max=3
[ -n "$taps" ] && tries_max=1
export LC_ALL=C # a decimal point in the clock readings and in awk
mode=$1
fail() { echo "FAIL: $*" >&2; describe_game >&2; exit 1; }
# What a failure leaves to go on: the windows the X server has and what the
# game is doing (a rare start that never reaches its main loop, for one).
describe_game() {
  [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null || return 0
  echo "windows on $DISPLAY:"
  local w
  for w in $(xdotool search --name '.' 2>/dev/null); do
    echo "  $w \"$(xdotool getwindowname "$w" 2>/dev/null)\""
  done
  if [ -n "${pid:-}" ] && [ -r "/proc/$pid/status" ]; then
    echo "the game (pid $pid): $(grep -E '^State' "/proc/$pid/status"), waiting in $(cat "/proc/$pid/wchan" 2>/dev/null)"
    local t
    for t in /proc/"$pid"/task/*; do echo "  thread $(cat "$t/comm" 2>/dev/null): $(cat "$t/wchan" 2>/dev/null)"; done
  fi
}
work=$(mktemp -d)
pid="" server_pid="" sweep_pid=""
cleanup() {
  stop_sweep
  [ -n "${keep:-}" ] && save_shots
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  if [ -n "$server_pid" ]; then
    kill -CONT "$server_pid" 2>/dev/null # it may have been stopped to hold a reply back
    kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  fi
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

# Waits for a visible window whose name matches $1; prints its id. A game
# that is still starting is given two minutes: loading the data on two cores
# shared by several builds takes that long.
find_window() {
  local id
  for _ in $(seq 1 1200); do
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

# A 30 s time-out: the visit holds the server's replies back for a moment to
# see the frames the game shows while it waits.
settings() { # SFT|OGL, IPHIGHSC value[, time-out in ms]
  printf '%s\r\n' "############# CONFIG FOR WYRDHOLLOW ############" "FULLSCREEN = 0" "SMOOTHING =  0" "MIST =       1" \
    "SCREENRESX = 640" "SCREENRESY = 480" "GRAPHICS =   $1" "SOUNDS =     DSD" "IPHIGHSC =   $2" "TIMEOUT  =   ${3:-30000}" \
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

# The archive of a visit, made once by the build: the build's generated data
# with the visit's own level catalogue in place of the shipped one.
make_pak() { # build dir, catalogue, wyrd_pack, archive
  local stage=$work/pack
  [ -d "$1/content-out/data" ] || fail "no generated data in $1"
  mkdir -p "$stage"
  cp -rs "$1/content-out/data" "$stage/data"
  rm "$stage/data/level/levels.txt"
  cp "$2" "$stage/data/level/levels.txt"
  "$3" "$4.new" "$stage" >/dev/null || fail "$3 failed"
  mv "$4.new" "$4"
}

# The game folder of a visit: the game and the visit's archive.
make_play_folder() { # build dir
  mkdir -p "$work/game"
  cp "$1/Wyrdhollow/wyrdhollow" "$work/game/" || fail "build the project first"
  cp "$1/tests/e2e-data.pak" "$work/game/data.pak" || fail "build the project first (target e2e_data)"
}

# A look at the game's window (MIFF: quick to write and read).
grab() { import -silent -window "$win" "$1" 2>/dev/null; }
# Mean and standard deviation of a picture's grey levels, 0 to 1.
grey_stats() {
  convert "$1" -colorspace gray -format '%[mean] %[standard-deviation] %[fx:QuantumRange]' info: |
    awk '{ printf "%.6f %.6f\n", $1 / $3, $2 / $3 }'
}
# Succeeds when more than the given share of pixels differ beyond a 2 % fuzz.
differs() { # a b share [crop geometry]
  local d
  if [ -n "${4:-}" ]; then
    convert "$1" -crop "$4" +repage "$work/crop1.miff" && convert "$2" -crop "$4" +repage "$work/crop2.miff" || return 1
    d=$(compare -metric AE -fuzz 2% "$work/crop1.miff" "$work/crop2.miff" null: 2>&1)
    set -- "$1" "$2" "$3" "$(convert "$work/crop1.miff" -format '%[fx:w*h]' info:)"
  else
    d=$(compare -metric AE -fuzz 2% "$1" "$2" null: 2>&1)
    set -- "$1" "$2" "$3" $((W * H))
  fi
  awk -v d="${d%% *}" -v s="$3" -v n="$4" 'BEGIN { exit !(d + 0 > s * n) }'
}
# A rectangle of the window in screen fractions, as an ImageMagick geometry.
region() { # left top width height
  awk -v l="$1" -v t="$2" -v w="$3" -v h="$4" -v W="$W" -v H="$H" \
    'BEGIN { printf "%dx%d+%d+%d", w * W, h * H, l * W, t * H }'
}

# Keeps a look at the window as the named screen: it must not be blank nor the
# same as the screen before it.
previous="" previous_mean=""
keep_shot() { # name file mean sd
  awk -v s="$4" 'BEGIN { exit !(s > 0.02) }' || fail "the $1 screen is blank (deviation $4)"
  [ -z "$previous" ] || differs "$previous" "$2" 0.01 || fail "the $1 screen is the same as the one before it"
  previous=$work/shots/$1.miff previous_mean=$3
  mv "$2" "$previous"
}
# Writes the kept looks into SHOT_FOLDER, in 256 colours to keep them small.
save_shots() {
  local f
  for f in "$work"/shots/*.miff; do
    [ -f "$f" ] && convert "$f" -colors 256 "PNG8:$keep/screen-$(basename "$f" .miff)-$renderer_name.png"
  done
}

# Does what leads to the next screen, waits for that screen and keeps it.
# Screens change through a fade or a message frame, so the look must first
# move well away from the screen before (in mean brightness), then hold still
# between two looks, at least 2.5 s after the darkest look (a fade-in lasts
# 2 s): a screen that has finished fading in, however slowly the game draws.
# The round never holds quite still, so it is given a wider margin than the
# menus' 2 %. A busy game may miss a click or a key between two turns, so the
# action is done again while nothing moves for 6 s.
wait_screen() { # name margin [action...]
  local name=$1 margin=$2 poll=$work/poll.miff limit=$((SECONDS + 40)) moved="" last="" mean sd
  local darkest=2 dark_at=$EPOCHREALTIME tries=0 acted=$SECONDS
  shift 2
  [ -z "$previous" ] && moved=1
  [ $# -gt 0 ] && { "$@"; tries=1; }
  while [ $SECONDS -lt $limit ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/game.out" >&2; fail "the game ended before the $name screen"; }
    if [ -z "$moved" ] && [ $# -gt 0 ] && [ $tries -lt $tries_max ] && [ $((SECONDS - acted)) -ge 6 ]; then
      [ -n "${E2E_DEBUG:-}" ] && echo "$SECONDS $name: again: $*" >&2
      "$@"
      tries=$((tries + 1)) acted=$SECONDS
    fi
    if grab "$poll"; then
      read -r mean sd <<<"$(grey_stats "$poll")"
      [ -n "${E2E_DEBUG:-}" ] && echo "$SECONDS $name: mean $mean deviation $sd" >&2
      awk -v m="$mean" -v d="$darkest" 'BEGIN { exit !(m < d) }' && darkest=$mean dark_at=$EPOCHREALTIME
      if [ -z "$moved" ]; then
        awk -v m="$mean" -v p="$previous_mean" 'BEGIN { d = m - p; if (d < 0) d = -d; exit !(d > 0.15 * p && d > 0.01) }' && moved=1
      elif [ -n "$last" ] && awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' &&
        awk -v m="$mean" -v l="$last" -v k="$margin" -v t="$dark_at" -v now="$EPOCHREALTIME" \
          'BEGIN { d = m - l; if (d < 0) d = -d; exit !(d <= k * m + 0.001 && now - t >= 2.5) }'; then
        keep_shot "$name" "$poll" "$mean" "$sd"
        return 0
      fi
      last=$mean
    fi
  done
  [ -f "$poll" ] && mv "$poll" "$work/shots/failed-$name.miff"
  fail "no $name screen came within 40 s"
}

# Moves the pointer to a fraction of the window (as the game measures the
# screen) and holds the left button a moment, as a hand does.
click_at() { # fx fy
  local x y
  read -r x y <<<"$(awk -v fx="$1" -v fy="$2" -v w="$W" -v h="$H" 'BEGIN { printf "%d %d", fx * w, fy * h }')"
  if [ -n "$taps" ]; then
    xdotool mousemove --window "$win" "$x" "$y" sleep 0.3 click 1
  else
    xdotool mousemove --window "$win" "$x" "$y" sleep 0.3 mousedown 1 sleep 0.5 mouseup 1
  fi
}
# Holds a key long enough for a turn of the loop to see it (or taps it).
press() {
  if [ -n "$taps" ]; then
    xdotool key "$1" sleep 0.2
  else
    xdotool keydown "$1" sleep "${2:-0.4}" keyup "$1" sleep 0.2
  fi
}

# The HUD reads "SCORE:" as at the round's start: the look is of the round.
in_round() { # file
  awk -v l="$(light_share "$1" 0.51 0.015 0.18 0.065)" -v b="$label_share" 'BEGIN { exit !(l > 0.7 * b && l < 1.3 * b) }'
}
# Space until the round shows "PAUSED" across its centre (paused) or no
# longer does (running). A short press, since a held key toggles again; the
# look is awaited a while before pressing again, as a slow frame may be late.
space_until() { # paused|running
  local share="" attempt look
  for attempt in $(seq 1 $tries_max); do
    press space 0.12
    for look in 1 2 3 4 5 6; do
      grab "$work/look.miff" || continue
      in_round "$work/look.miff" || fail "the round ended before it was $1 (press $attempt)"
      share=$(light_share "$work/look.miff" 0.38 0.5 0.24 0.06)
      [ -n "${E2E_DEBUG:-}" ] && echo "$SECONDS $1? centre $share (press $attempt, look $look)" >&2
      if [ "$1" = paused ]; then
        awk -v s="$share" 'BEGIN { exit !(s > 0.08) }' && return 0
      else
        awk -v s="$share" 'BEGIN { exit !(s < 0.04) }' && return 0
      fi
    done
  done
  fail "Space did not make the round $1 (light share $share across the centre)"
}

# The share of light pixels (the HUD's letters) in a rectangle of a look.
light_share() { # file left top width height
  convert "$1" -crop "$(region "$2" "$3" "$4" "$5")" +repage -colorspace gray -threshold 75% -format '%[fx:mean]' info:
}
# A second digit follows "SCORE:": the score is above 0, since every hit
# scores 10 or more.
score_shows() {
  grab "$work/hud.miff" && in_round "$work/hud.miff" || return 1
  awk -v d="$(light_share "$work/hud.miff" 0.738 0.015 0.06 0.065)" 'BEGIN { exit !(d > 0.04) }'
}

# With the fire button held, sweeps the aim round the screen's centre (clear
# of the weapon icon) until stop_sweep.
sweep_pid=""
start_sweep() {
  xdotool mousedown 1
  (
    angle=0
    while :; do
      # shellcheck disable=SC2046
      xdotool $(awk -v a="$angle" -v w="$W" -v h="$H" -v win="$win" 'BEGIN {
        for (i = 0; i < 8; i++) { t = a + i * 0.45
          printf "mousemove --window %s %d %d sleep 0.05 ", win, w / 2 + cos(t) * w * 0.35, h / 2 + sin(t) * h * 0.35 } }')
      angle=$(awk -v a="$angle" 'BEGIN { print a + 8 * 0.45 }')
    done
  ) &
  sweep_pid=$!
}
stop_sweep() {
  [ -n "$sweep_pid" ] && kill "$sweep_pid" 2>/dev/null && wait "$sweep_pid" 2>/dev/null
  sweep_pid=""
}

# Asks the server for a table as the game does; prints the reply.
server_get() { # query
  local reply
  exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach the server"
  printf 'GET /scores?%s&key=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' "$1" "$key" >&3
  reply=$(timeout 5 cat <&3)
  exec 3<&-
  printf '%s' "$reply"
}

# A wyrd-scored on a free loopback port, with ARGS... beside the visit's own
# options, and other players' results already in ARCADE's first table (none
# with a recording); sets key, port and server_pid, and points the game at it.
start_scored() { # build dir, ARGS...
  local build=$1
  shift
  key=e2e5e0c7a91f3d24b68a0e1c9d7342f6
  WYRD_SCORED_KEY=$key "$build/server/wyrd-scored" --port 0 --db "$work/scores.db" --adds-per-minute 0 "$@" \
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
  local entry
  for entry in RAVEN=4210 HOLLOWAY=2750 MOTH=1330 GRAVES=860 ASHES=90 WISP=20; do
    server_get "mode=add&gametype=0_0&name=${entry%=*}&score=${entry#*=}" | grep -q 'Final' || fail "the server refused ${entry%=*}"
  done
  export WYRD_SCORE_PORT=$port WYRD_SCORE_KEY=$key
}

# From the started game's opening screen through Start, ARCADE and the first
# level into a round, firing round the screen until a shot scores; the fire
# button stays held. Sets W, H and label_share.
open_round() {
  read -r W H <<<"$(size_of "$win" | tr x ' ')"
  [ "${W}x$H" = 640x480 ] || fail "the game's window is ${W}x$H, not 640x480"
  [ -f "$work/game/data.zip" ] && [ -d "$work/game/sys" ] || fail "the running game has no data.zip and sys"

  wait_screen opening 0.02
  # Clear of the title's buttons, in case the opening screen left by itself.
  wait_screen title 0.02 click_at 0.5 0.3
  wait_screen mode 0.02 click_at 0.5 0.528  # Start
  wait_screen level 0.02 click_at 0.5 0.42  # ARCADE
  wait_screen round-start 0.1 click_at 0.5 0.5 # the first level
  label_share=$(light_share "$previous" 0.51 0.015 0.18 0.065)
  awk -v b="$label_share" 'BEGIN { exit !(b > 0.05) }' || fail "the round shows no score (light share $label_share)"
  score_shows && fail "the round starts with a score above 0"
  start_sweep
  if [ -n "$taps" ]; then
    xdotool key Left sleep 0.2 key Right
  else
    xdotool keydown Left sleep 0.4 keyup Left keydown Right sleep 0.4 keyup Right
  fi
  local limit=$((SECONDS + 40))
  until score_shows; do
    [ $SECONDS -lt $limit ] || fail "no shot scored within 40 s"
    in_round "$work/hud.miff" || fail "the round ended before a shot scored"
  done
  # From here the mud men close in: every step is one quick look.
  cp "$work/hud.miff" "$work/poll.miff"
  keep_shot round "$work/poll.miff" $(grey_stats "$work/poll.miff")
}

# Types KEY... on the name screen just reached. Each key must change the name
# on the stone; a busy game may miss one between two turns, so it is pressed
# again while the name stays the same.
type_name() {
  local k band typed
  band=$(region 0.25 0.28 0.5 0.12)
  cp "$previous" "$work/poll.miff"
  for k in "$@"; do
    typed=""
    for _ in $(seq 1 $tries_max); do
      mv "$work/poll.miff" "$work/before.miff"
      press "$k"
      sleep 0.2
      for _ in 1 2; do # a second look before pressing again: the frame may be late
        grab "$work/poll.miff" || fail "no look at the name"
        differs "$work/before.miff" "$work/poll.miff" 0.005 "$band" && { typed=1; break 2; }
        sleep 0.5
      done
    done
    [ -n "$typed" ] || fail "the key $k did not change the name"
  done
  previous_mean=$(grey_stats "$work/poll.miff" | cut -d' ' -f1)
  previous=$work/shots/name.miff
  mv "$work/poll.miff" "$previous"
}

# Quit on the title just reached; the game must end with 0.
quit_from_title() {
  local try
  for try in $(seq 1 $tries_max); do
    click_at 0.5 0.625 # Quit, again if a busy game missed it
    for _ in $(seq 1 60); do kill -0 "$pid" 2>/dev/null || break 2; sleep 0.1; done
  done
  wait_game_end "Quit"
}

# The renderer of a visit and the folder its looks are kept in; sets
# renderer, keep, gfx and renderer_name.
choose_renderer() { # soft|gl, shot folder
  renderer=$1
  keep=$2
  [ -n "$keep" ] && mkdir -p "$keep"
  case $renderer in
  soft) gfx=SFT renderer_name=software ;;
  gl) gfx=OGL renderer_name=opengl ;;
  *) fail "renderer soft or gl, not $renderer" ;;
  esac
}

run_play() {
  local build=$2
  choose_renderer "$1" "${3:-}"
  make_play_folder "$build"
  settings "$gfx" ENA
  mkdir -p "$work/shots"
  start_scored "$build"
  "$build/server/wyrd-serverdat" write "$work/game/server.dat" 127.0.0.1 /scores || fail "wyrd-serverdat failed"
  start_game
  open_round

  # Still firing, the right button turns to the next weapon (a heavier one,
  # that stops the mud men sooner): its icon at the bottom left changes.
  local icon changed=""
  icon=$(region 0.01 0.85 0.2 0.14)
  for _ in $(seq 1 $tries_max); do
    if [ -n "$taps" ]; then xdotool click 3 sleep 0.3; else xdotool mousedown 3 sleep 0.15 mouseup 3 sleep 0.3; fi
    grab "$work/after.miff" || continue
    in_round "$work/after.miff" || { cp "$work/after.miff" "$work/shots/failed-weapon.miff"
      fail "the round ended while the weapon was changed (light share $(light_share "$work/after.miff" 0.51 0.015 0.18 0.065) of $label_share)"; }
    differs "$work/hud.miff" "$work/after.miff" 0.05 "$icon" && { changed=1; break; }
  done
  [ -n "$changed" ] || fail "the right button did not change the weapon"
  stop_sweep

  # Space pauses and resumes the round.
  space_until paused
  mv "$work/look.miff" "$work/poll.miff"
  keep_shot paused "$work/poll.miff" $(grey_stats "$work/poll.miff")
  space_until running
  xdotool mouseup 1

  wait_screen name-empty 0.02 press Escape # give up the round
  type_name t e s t e r 7 BackSpace # the 7 goes again

  # The server holds its replies back a while, so the frames shown while the
  # game waits for it can be seen.
  kill -STOP "$server_pid"
  wait_screen synchronising 0.02 press Return
  kill -CONT "$server_pid"
  wait_screen local 0.02
  kill -STOP "$server_pid"
  wait_screen loading 0.02 click_at 0.5 0.5
  kill -CONT "$server_pid"
  wait_screen internet 0.02
  wait_screen title-again 0.02 click_at 0.5 0.5
  quit_from_title

  # The files the visit left.
  cd "$work/game" || exit 1
  [ -f data.pak ] && [ ! -e data.zip ] || fail "data.pak is not back: $(ls)"
  [ -e sys ] && fail "sys is left behind"
  [ "$(stat -c %s status.dat 2>/dev/null)" = 32 ] || fail "status.dat is not 32 bytes"
  [ "$(wc -l <wyrdhollow.log)" = 2 ] || fail "the log has not two lines: $(cat wyrdhollow.log)"
  # scores.dat: ARCADE, the first level, first place: name length, name, then
  # the score as a little-endian 32-bit number at byte 12.
  [ "$(stat -c %s scores.dat 2>/dev/null)" = 15360 ] || fail "scores.dat is not 15360 bytes"
  [ "$(head -c 7 scores.dat | od -An -c | tr -d ' ')" = '006TESTER' ] ||
    fail "scores.dat does not start with TESTER's entry: $(head -c 16 scores.dat | od -An -c)"
  local local_score
  local_score=$(od -An -t d4 -j 12 -N 4 scores.dat | tr -d ' ')
  [ "$local_score" -gt 0 ] || fail "scores.dat holds TESTER with $local_score"
  grep -q "mode=add" "$work/access.log" || fail "the server got no add: $(cat "$work/access.log")"
  # The server's own table for ARCADE on the first level names the player
  # with the score of the local table.
  local reply
  reply=$(server_get "mode=download&gametype=0_0")
  grep -q "TESTER\\\\Score_[0-9]*=$local_score\\\\" <<<"$reply" ||
    fail "the server did not store TESTER's add with $local_score: $reply"
  echo "end to end ($renderer): all checks passed"
}

# ---- trusted tables: the round behind a result, and its seal ---------------------

# The value of KEY in a score reply, up to its backslash.
reply_value() { # reply key
  tr '\\' '\n' <<<"$1" | sed -n "s/^$2=//p" | head -n1
}

# The share of red wax in the seal's spot of a table place (from 1), just
# right of its result.
seal_share() { # file place
  convert "$1" -crop "$(region 0.858 "$(awk -v p="$2" 'BEGIN { print 0.2 + 0.07 * p - 0.004 }')" 0.043 0.057)" \
    +repage -fx 'r > 0.35 && g < 0.25 && b < 0.25' -format '%[fx:mean]' info:
}

# The first player: a round that enters ARCADE's first internet table, its
# recording sent behind the result, verified by the server's game, and the
# seal beside it on the game's internet table. Sets tester_place and
# tester_score.
trusted_first_player() {
  start_game
  open_round
  stop_sweep
  xdotool mouseup 1
  wait_screen name-empty 0.02 press Escape # give up the round
  type_name t e s t e r
  # The SYNCHRONISING frame covers the add and the upload behind it.
  wait_screen local 0.02 press Return
  grep -q 'method="POST" path="/scores" status=200 mode=replay gametype=0_0' "$work/access.log" ||
    fail "the round did not go up behind its result: $(cat "$work/access.log")"
  [ -e "$work/game/replays" ] && fail "the game wrote its rounds to files unasked: $(ls "$work/game/replays")"

  local reply i
  reply=$(server_get "mode=download&gametype=0_0")
  tester_place=""
  for i in $(seq 1 10); do
    [ "$(reply_value "$reply" "Name_$i")" = TESTER ] && tester_place=$i
  done
  [ -n "$tester_place" ] || fail "TESTER is not in the server's table: $reply"
  tester_score=$(reply_value "$reply" "Score_$tester_place")
  # The verifier plays the round again in the background: on a busy machine
  # it waits its turn for a processor.
  local sent=$SECONDS limit=$((SECONDS + 400))
  until [ "$(reply_value "$reply" "Verified_$tester_place")" = Yes ]; do
    [ $SECONDS -lt $limit ] || fail "TESTER's round (place $tester_place, $tester_score) was not verified within 400 s:
$("$build/server/wyrd-scoresadmin" --db "$work/scores.db" list 0_0 2>&1)
$(cat "$work/scored.log")"
    sleep 2
    reply=$(server_get "mode=download&gametype=0_0")
  done
  echo "TESTER's round (place $tester_place, $tester_score) verified within $((SECONDS - sent)) s of the table"
  for i in $(seq 1 10); do
    [ "$i" = "$tester_place" ] || [ "$(reply_value "$reply" "Verified_$i")" = No ] ||
      fail "place $i is verified without a recording: $reply"
  done

  # The player's table now has the seal beside TESTER's entry alone.
  wait_screen internet-sealed 0.02 click_at 0.5 0.5
  local look=$previous share
  for i in $(seq 1 10); do
    share=$(seal_share "$look" "$i")
    [ -n "${E2E_DEBUG:-}" ] && echo "place $i: seal share $share" >&2
    if [ "$i" = "$tester_place" ]; then
      awk -v s="$share" 'BEGIN { exit !(s > 0.25) }' || fail "no seal beside TESTER at place $i (red share $share)"
    else
      awk -v s="$share" 'BEGIN { exit !(s < 0.02) }' || fail "a seal beside place $i (red share $share)"
    fi
  done
  wait_screen title-again 0.02 click_at 0.5 0.5
  quit_from_title
}

# A real wyrd-scored whose verifier is this build's game with the visit's own
# archive (a recording names the level catalogue it was played on, so the
# verifier must load the same one), and the visit's phases against it. The
# server ($port, $key, $server_pid, its store $work/scores.db) and the first
# player's game folder ($work/game) stay for the phases after the first.
run_trusted() {
  build=$2
  choose_renderer "$1" "${3:-}"
  make_play_folder "$build"
  settings "$gfx" ENA
  mkdir -p "$work/shots"
  start_scored "$build" --fetches-per-minute 0 --verify-workers 1 --verifier "$build/Wyrdhollow/wyrdhollow" \
    --verifier-data "$build/tests/e2e-data.pak"
  "$build/server/wyrd-serverdat" write "$work/game/server.dat" 127.0.0.1 /scores || fail "wyrd-serverdat failed"
  trusted_first_player
  echo "end to end, trusted tables ($renderer): the round went up and shows its seal"
  # The same archive as the first player's and the verifier's: a round of
  # another level catalogue would not play.
  second_player_watches "$build" "$tester_place" "${3:-}" "$build/tests/e2e-data.pak"
  echo "end to end, trusted tables ($renderer): all checks passed"
}

# The second player, in a game folder of their own (the first player's, if
# any, is moved aside: the lock is per folder) with the data the first
# player and the verifier used (else the round is of another version; the
# shipped data.pak by default): a round given up at once, the name, the local table,
# then the internet table, where the first player's row is watched and
# Escape returns; a second watch ends with Alt+F4, which ends the game.
# PLACE (from 1) is the verified entry's place in ARCADE's first table.
# SHOT_FOLDER keeps the highlighted row, the watched round and the line of a
# fetch given up as watch-{highlight,round,notice}-RENDERER.png.
second_player_watches() { # build dir, place, [SHOT_FOLDER], [data.pak]
  local build=$1 place=$2 shots=${3:-} pak=${4:-$1/Wyrdhollow/data.pak}
  # The row's text line and a click in it; another place, not verified.
  local row_y=$(awk -v p="$place" 'BEGIN { print 0.2 + 0.07 * p - 0.01 }')
  local click_y=$(awk -v p="$place" 'BEGIN { print 0.22 + 0.07 * p }')
  local other=$((place == 1 ? 2 : 1))
  local other_y=$(awk -v p="$other" 'BEGIN { print 0.2 + 0.07 * p - 0.01 }')
  [ -e "$work/game/wyrdhollow" ] && mv "$work/game" "$work/first-player"
  mkdir -p "$work/game"
  cp "$build/Wyrdhollow/wyrdhollow" "$work/game/" && cp "$pak" "$work/game/data.pak" || fail "build the project first"
  "$build/server/wyrd-serverdat" write "$work/game/server.dat" 127.0.0.1 /scores || fail "wyrd-serverdat failed"
  # A time-out short enough to see a fetch given up, long enough for a busy machine.
  settings "$gfx" ENA 08000
  export WYRD_SCORE_PORT=$port WYRD_SCORE_KEY=$key
  pid="" previous="" previous_mean=""

  start_game
  read -r W H <<<"$(size_of "$win" | tr x ' ')"
  wait_screen opening 0.02
  wait_screen title 0.02 click_at 0.5 0.3
  wait_screen mode 0.02 click_at 0.5 0.528
  wait_screen level 0.02 click_at 0.5 0.42
  wait_screen round-start 0.1 click_at 0.5 0.5
  label_share=$(light_share "$previous" 0.51 0.015 0.18 0.065)
  wait_screen name 0.02 press Escape
  press t
  wait_screen local 0.02 press Return
  wait_screen internet 0.02 click_at 0.5 0.5
  grep -q "mode=fetch" "$work/access.log" && fail "the table fetched a recording before a click"

  # The pointer over the verified row lights it.
  local row band
  row=$(region 0.17 "$row_y" 0.71 0.07)
  xdotool mousemove --window "$win" $((W / 2)) "$(awk -v h="$H" -v y="$click_y" 'BEGIN { printf "%d", h * y }')"
  local lit=""
  for _ in $(seq 1 20); do
    sleep 0.3
    grab "$work/poll.miff" || continue
    differs "$previous" "$work/poll.miff" 0.2 "$row" && { lit=1; break; }
  done
  [ -n "$lit" ] || fail "the verified row is not highlighted under the pointer"
  # Another row (not verified) is not.
  band=$(region 0.17 "$other_y" 0.71 0.07)
  differs "$previous" "$work/poll.miff" 0.2 "$band" && fail "more than the verified row is highlighted"
  keep_shot highlight "$work/poll.miff" $(grey_stats "$work/poll.miff")
  [ -n "$shots" ] && convert "$previous" "$shots/watch-highlight-$renderer_name.png"

  # A click plays it, with a banner naming the player over the round.
  wait_screen watched 0.1 click_at 0.5 "$click_y"
  grep -q "status=200 mode=fetch gametype=0_0" "$work/access.log" || fail "no fetch of the table's recording: $(cat "$work/access.log")"
  in_round "$previous" || fail "the watch shows no round"
  local banner
  banner=$(light_share "$previous" 0.25 0.075 0.5 0.06)
  awk -v b="$banner" 'BEGIN { exit !(b > 0.03) }' || fail "no banner over the watched round (light share $banner)"
  [ -n "$shots" ] && convert "$previous" "$shots/watch-round-$renderer_name.png"
  space_until paused
  space_until running

  # Escape returns to the same table, its row still under the pointer.
  wait_screen table-again 0.02 press Escape
  differs "$work/shots/highlight.miff" "$previous" 0.03 && fail "Escape did not return to the same table"

  # A server that holds its reply back: the loading frame, then the table
  # as it was with one line saying why nothing plays.
  kill -STOP "$server_pid"
  wait_screen loading 0.02 click_at 0.5 "$click_y"
  wait_screen not-loaded 0.02
  kill -CONT "$server_pid"
  local notice
  notice=$(region 0.15 0.935 0.7 0.045)
  differs "$work/shots/table-again.miff" "$previous" 0.03 "$notice" || fail "no line says the recording was not loaded"
  differs "$work/shots/table-again.miff" "$previous" 0.03 "$(region 0 0 1 0.9)" && fail "the table changed"
  [ -n "$shots" ] && convert "$previous" "$shots/watch-notice-$renderer_name.png"

  # A second watch, ended by Alt+F4: the game ends, having saved the
  # player's own progress (the first level open, nothing the round opened).
  wait_screen watched-again 0.1 click_at 0.5 "$click_y"
  xdotool keydown alt keydown F4 sleep 0.3 keyup F4 keyup alt
  wait_game_end "Alt+F4 during a watch"
  cd "$work/game" || exit 1
  [ -e replays ] && fail "the watch wrote recordings: $(ls replays)"
  [ "$(od -An -tu1 -N2 status.dat | tr -s ' ')" = " 1 0" ] || fail "status.dat is not the player's: $(od -An -tu1 status.dat)"
  echo "end to end, watching ($renderer): all checks passed"
}

case $mode in
config) run_config "$(realpath "$2")" ;;
pak) make_pak "$2" "$3" "$4" "$5" ;;
play) run_play "$2" "$(realpath "$3")" "${4:-}" ;;
trusted) run_trusted "$2" "$(realpath "$3")" "${4:-}" ;;
*) fail "usage: test_EndToEnd.sh config BUILD_DIR | play|trusted soft|gl BUILD_DIR [SHOT_FOLDER] | pak BUILD_DIR CATALOGUE WYRD_PACK ARCHIVE" ;;
esac

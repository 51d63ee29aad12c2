#!/usr/bin/env bash
# test_Replays.sh GAMEDIR MODE FILE...
# Plays recorded rounds back with the game and compares each round's line of
# statistics with the one kept beside it (FILE with .stats for .wyrdrec), in a
# fresh game folder of links to GAMEDIR's program and data.pak. MODE:
#   headless  one file on the dummy drivers, as fast as it goes
#   gl        one file in an OpenGL window (run under tests/with-xvfb)
#   paced     one file headless, paced to real time at a playback speed
#   together  all files in one run, in the given order and reversed: a round
#             plays the same whatever was played before it in the process
#   damaged   the file cut short, altered, foreign, empty, missing or from a
#             newer format: one line on standard error that starts with the
#             word a verifier acts on (damaged:, version:) and names the file,
#             and exit code 65, never a crash
# Every run also checks that watching wrote none of the player's files.
set -euo pipefail
game=$1 mode=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$game/wyrdhollow" wyrdhollow
ln -s "$game/data.pak" data.pak

cfg() { # renderer: SFT or OGL
  printf '%s\r\n' "############# CONFIG FOR WYRDHOLLOW ############" "FULLSCREEN = 0" "SMOOTHING =  0" \
    "MIST =       0" "SCREENRESX = 320" "SCREENRESY = 240" "GRAPHICS =   $1" "SOUNDS =     OFF" \
    "IPHIGHSC =   ENA" "TIMEOUT  =   00500" "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##" >Wyrd.cfg
}
cfg SFT
# The player's files, to see that watching leaves them as they were.
printf '\001' >status.dat
head -c 31 /dev/zero >>status.dat
head -c 15360 /dev/zero | tr '\0' 'x' >scores.dat
printf 'localhost' >server.dat
head -c 503 /dev/zero >>server.dat
sum_before=$(md5sum Wyrd.cfg status.dat scores.dat server.dat)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expected() { cat "${1%.wyrdrec}.stats"; }

run() { # args for the game; prints its standard output
  local rc=0
  WYRD_RECORD=1 ./wyrdhollow "$@" >out.txt 2>err.txt || rc=$?
  [ "$rc" -eq 0 ] || { cat err.txt >&2; fail "exit code $rc for $*"; }
  cat out.txt
}

compare() { # what came, what was expected
  if [ "$1" != "$2" ]; then
    echo "expected:" >&2
    echo "$2" >&2
    echo "got:" >&2
    echo "$1" >&2
    fail "the statistics differ: a change of gameplay? (scripts/record-replays re-records on purpose)"
  fi
}

case $mode in
headless)
  compare "$(run --replay "$1" --headless)" "$(expected "$1")"
  ;;
gl)
  cfg OGL
  sum_before=$(md5sum Wyrd.cfg status.dat scores.dat server.dat)
  compare "$(run --replay "$1" --speed 0)" "$(expected "$1")"
  ;;
paced)
  start=$(date +%s%N)
  compare "$(run --replay "$1" --headless --speed 40)" "$(expected "$1")"
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "paced playback took $ms ms"
  ;;
together)
  want=$(for f in "$@"; do expected "$f"; done)
  compare "$(run --replay "$@" --headless)" "$want"
  reversed=()
  for f in "$@"; do reversed=("$f" "${reversed[@]}"); done
  want=$(for f in "${reversed[@]}"; do expected "$f"; done)
  compare "$(run --replay "${reversed[@]}" --headless)" "$want"
  ;;
damaged)
  size=$(stat -c %s "$1")
  head -c $((size / 2)) "$1" >cut.wyrdrec
  head -c 20 "$1" >header-only.wyrdrec
  cp "$1" altered.wyrdrec
  printf '\x55' | dd of=altered.wyrdrec bs=1 seek=$((size / 3)) conv=notrunc status=none
  cp Wyrd.cfg foreign.wyrdrec
  : >empty.wyrdrec
  # Recordings of another format: the first one, the second (of devices),
  # and one from a newer game (the version number is the two bytes after
  # the magic).
  cp "$1" older.wyrdrec
  printf '\x01\x00' | dd of=older.wyrdrec bs=1 seek=8 conv=notrunc status=none
  cp "$1" devices.wyrdrec
  printf '\x02\x00' | dd of=devices.wyrdrec bs=1 seek=8 conv=notrunc status=none
  cp "$1" newer.wyrdrec
  printf '\xff\x7f' | dd of=newer.wyrdrec bs=1 seek=8 conv=notrunc status=none
  for f in cut header-only altered foreign empty missing older devices newer; do
    rc=0
    ./wyrdhollow --replay "$f.wyrdrec" --headless >out.txt 2>err.txt || rc=$?
    [ "$rc" -eq 65 ] || fail "$f: exit code $rc, not 65"
    word=damaged
    case $f in older | devices | newer) word=version ;; esac
    grep -q "^$word: $f.wyrdrec: ." err.txt || fail "$f: no message naming the file after $word: $(cat err.txt)"
    [ "$(wc -l <err.txt)" -eq 1 ] || fail "$f: more than one line: $(cat err.txt)"
    [ ! -s out.txt ] || fail "$f: printed statistics"
    [ "$word" != version ] || grep -q "recorded by another version" err.txt || fail "$f: $(cat err.txt)"
    echo "$f: $(cat err.txt)"
  done
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

[ "$(md5sum Wyrd.cfg status.dat scores.dat server.dat)" = "$sum_before" ] || fail "a player's file was written"
[ ! -e replays ] || fail "watching recorded a round"
[ ! -e data.zip ] && [ -L data.pak ] || fail "the archive was not put back"
echo "ok"

#!/usr/bin/env bash
# Benchmark of the headless playback a score server judges rounds with (not a
# test): the suite's 90-second ARCADE round (its mouse put on multiples of 10
# pixels) played at 320 x 240 as recorded, at 800 x 600 and at 1024 x 768
# with mist (the mouse moved along: exactly the same play, the kills and the
# score printed to show it), each judged with its claim as the server runs it. Processor time (user + system, start-up included) of
# one process per round, the best of RUNS; start-up alone (the recording cut
# to its first turn); rounds a minute one after the other, one at a time.
# "drawing" is the same program playing the same file in a window on SDL's
# dummy driver with the software renderer: every frame drawn and every
# picture decoded, as the headless playback did before it stopped drawing.
# Prints the figures, then a "Goals:" list.
#   bench/bench_playback.sh [RUNS, default 3] [ROUNDS for the rate, default 30]
set -euo pipefail
runs=${1:-3}
rounds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WYRD_BUILD:-$root/build}
game=$build/Wyrdhollow/wyrdhollow
data=$build/Wyrdhollow/data.pak
edit=$build/tests/edit_replay
recording=$root/tests/replays/arcade-graveyard.wyrdrec
for f in "$game" "$data" "$edit"; do
  [ -e "$f" ] || { echo "no $f: build it first (cmake --build build --target Wyrdhollow wyrd_content edit_replay)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is missing" >&2; exit 1; }
work=$(mktemp -d /tmp/wyrd-bench-playback-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$game" wyrdhollow
ln -s "$data" data.pak
printf '%s\r\n' "############# CONFIG FOR WYRDHOLLOW ############" "FULLSCREEN = 0" "SMOOTHING =  0" \
  "MIST =       0" "SCREENRESX = 320" "SCREENRESY = 240" "GRAPHICS =   SFT" "SOUNDS =     OFF" \
  "IPHIGHSC =   DIS" "TIMEOUT  =   DISAB" "## IF YOU CHANGE THIS MANUALLY IT MIGHT CRASH ##" >Wyrd.cfg
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# The mouse on multiples of 10 pixels, so that the larger screens see it at
# exactly the same fractions of the screen: the same play at each size.
"$edit" "$recording" r320.wyrdrec snap=10
"$edit" r320.wyrdrec r800.wyrdrec size=800x600
"$edit" r320.wyrdrec r1024.wyrdrec size=1024x768 mist=1
turns=$("$edit" "$recording" | awk '{ print $4 }')
"$edit" "$recording" start.wyrdrec cut=$((turns - 1))

# The claim of a round as its headless line gives it.
claim() { # file
  ./wyrdhollow --replay "$1" --headless |
    awk '{ m = $1 == "SURVIVAL" ? 1 : $1 == "TIME-ATTACK" ? 2 : 0
           for (i = 1; i < NF; ++i) if ($i == "ms") ms = $(i + 1)
           printf "--claim-mode %d --claim-level %d --claim-result %d --claim-ms %d", m, $3, m == 1 ? ms : $5, ms }'
}
round_ms() { ./wyrdhollow --replay "$1" --headless | awk '{ for (i = 1; i < NF; ++i) if ($i == "ms") print $(i + 1) }'; }

# Processor seconds (user + system) of one command, to the microsecond.
cpu_of() {
  python3 -c 'import os, sys
pid = os.fork()
if pid == 0:
    null = os.open("/dev/null", os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, use = os.wait4(pid, 0)
print("%.3f" % (use.ru_utime + use.ru_stime))' "$@"
}
# Best of RUNS plays: headless with its claim (the first turn alone has
# none: its round is unfinished), or drawing in a window.
cpu() { # way file
  local best="" s
  for _ in $(seq "$runs"); do
    if [ "$1" = headless ] && [ "$2" != start.wyrdrec ]; then
      # shellcheck disable=SC2046
      s=$(cpu_of ./wyrdhollow --replay "$2" --headless $(claim "$2"))
    elif [ "$1" = headless ]; then
      s=$(cpu_of ./wyrdhollow --replay "$2" --headless)
    else
      s=$(cpu_of ./wyrdhollow --replay "$2" --speed 0)
    fi
    if [ -z "$best" ] || awk "BEGIN { exit !($s < $best) }"; then best=$s; fi
  done
  echo "$best"
}

declare -A C MS
for way in drawing headless; do
  for r in start r320 r800 r1024; do
    C[$way.$r]=$(cpu $way $r.wyrdrec)
  done
done
for r in r320 r800 r1024; do
  MS[$r]=$(round_ms $r.wyrdrec)
  echo "$r: $(./wyrdhollow --replay $r.wyrdrec --headless | cut -d' ' -f1-10)"
done

printf "%-34s %12s %12s\n" "processor seconds (best of $runs)" drawing headless
printf "%-34s %12s %12s\n" "start-up (first turn only)" "${C[drawing.start]}" "${C[headless.start]}"
for r in r320 r800 r1024; do
  case $r in r320) what="320 x 240" ;; r800) what="800 x 600" ;; r1024) what="1024 x 768, mist" ;; esac
  printf "%-34s %12s %12s\n" "$what, round of ${MS[$r]} ms" "${C[drawing.$r]}" "${C[headless.$r]}"
done
# Per second of the round played, start-up included: the edited rounds may
# end a little apart.
per() { awk -v c="$1" -v ms="$2" 'BEGIN { printf "%.4f", c * 1000 / ms }'; }
p320=$(per "${C[headless.r320]}" "${MS[r320]}")
p1024=$(per "${C[headless.r1024]}" "${MS[r1024]}")
ratio=$(awk -v a="$p1024" -v b="$p320" 'BEGIN { printf "%.3f", a / b }')
echo "headless, per second of round: 320 x 240 $p320 s, 1024 x 768 with mist $p1024 s (ratio $ratio)"
echo "drawing, per second of round:  320 x 240 $(per "${C[drawing.r320]}" "${MS[r320]}") s," \
  "1024 x 768 with mist $(per "${C[drawing.r1024]}" "${MS[r1024]}") s"
# The 800 x 600 round scaled to 90 s of play.
p90=$(awk -v c="${C[headless.r800]}" -v ms="${MS[r800]}" 'BEGIN { printf "%.3f", c * 90000 / ms }')
echo "a 90 s ARCADE round at 800 x 600, headless: $p90 s of processor (drawing: $(awk -v c="${C[drawing.r800]}" -v ms="${MS[r800]}" 'BEGIN { printf "%.3f", c * 90000 / ms }') s)"

# Rounds a minute, one process after the other, each with its claim.
args=$(claim r800.wyrdrec)
start=$(date +%s.%N)
for _ in $(seq "$rounds"); do
  # shellcheck disable=SC2086
  ./wyrdhollow --replay r800.wyrdrec --headless $args >/dev/null
done
end=$(date +%s.%N)
per_minute=$(awk -v n="$rounds" -v s="$start" -v e="$end" -v ms="${MS[r800]}" \
  'BEGIN { printf "%.0f", n * 60 / (e - s) * ms / 90000 }')
echo "judged one after the other: $rounds rounds of ${MS[r800]} ms at 800 x 600 in" \
  "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s: $per_minute rounds of 90 s a minute" \
  "(processor alone would allow $(awk -v c="$p90" 'BEGIN { printf "%.0f", 60 / c }'); load average $(cut -d' ' -f1-3 /proc/loadavg))"

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
echo
echo "Goals:"
printf "  %-66s %8s  %s\n" "same round, 1024 x 768 with mist against 320 x 240, within 10 %:" "$ratio" \
  "$(verdict "$ratio >= 0.9 && $ratio <= 1.1")"
printf "  %-66s %8s  %s\n" "a 90 s ARCADE round at 800 x 600, processor with start-up < 0.6 s:" "$p90" \
  "$(verdict "$p90 < 0.6")"
printf "  %-66s %8s  %s\n" "90 s rounds judged a minute with one worker, >= 100:" "$per_minute" \
  "$(verdict "$per_minute >= 100")"

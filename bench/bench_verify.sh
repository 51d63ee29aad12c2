#!/usr/bin/env bash
# Benchmark of the score server's verification (not a test), on SQLite:
#  1. throughput: ROUNDS copies of the suite's 90-second arcade round
#     (recorded at the default pace), each added from an address of its own
#     under another name and verified by the game of this tree with
#     --verify-workers 1; verifications per minute (every copy after the
#     first is refused as a copy of its play: the playback costs the same).
#  2. downloads while the queue is full: wrk against downloads, first on a
#     server without a verifier, then on one whose verifiers (the default
#     count) work through a full queue.
#  3. a fair queue: three junk recordings pending from each of ten
#     addresses, each claiming a 90-second round and as slow to play as that
#     claim allows (the same round with a raised score, refused only at its
#     end), then the genuine round from an eleventh address: its time from
#     upload to verified, with the default workers.
# Prints the figures, then a "Goals:" list.
#   bench/bench_verify.sh [ROUNDS, default 20] [seconds per wrk run, default 20]
# WYRD_BENCH_VERIFIER=PROGRAM plays with another program (tests/fake_playback.sh
# for part 3 alone: its recordings are scripts, so parts 1 and 2 are skipped).
set -euo pipefail
rounds=${1:-20}
secs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WYRD_BUILD:-$root/build}
scored=$build/server/wyrd-scored
game=${WYRD_BENCH_VERIFIER:-$build/Wyrdhollow/wyrdhollow}
data=$build/Wyrdhollow/data.pak
recording=$root/tests/replays/arcade-graveyard.wyrdrec
key=5e0c7a91f3d24b68a0e1c9d7342f6b85
fake=
[ "$(basename "$game")" = fake_playback.sh ] && fake=1 && data=$game
for f in "$scored" "$game" "$data"; do
  [ -e "$f" ] || { echo "no $f: build it first (cmake --build build --target wyrd-scored game wyrd_content)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }
# The recording's entry, from its line of statistics: "... time mm:ss:cc ... ms N play HEX".
read -r _ _ level _ score _ time _ < "${recording%.wyrdrec}.stats"
ms=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "ms") print $(i + 1) }' "${recording%.wyrdrec}.stats")
[ -n "$ms" ] || ms=$(echo "$time" | awk -F: '{ print ($1 * 60 + $2) * 1000 + $3 * 10 }')
gametype=0_$level

work=$(mktemp -d /tmp/wyrd-bench-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/scored-server.sh"
base() { echo "http://127.0.0.1:$port/scores"; }

# submit NAME SCORE FILE WHO: adds from 127.0.0.WHO and uploads FILE with the add's token.
submit() {
  local reply token
  reply=$(curl -sf --interface "127.0.0.$4" "$(base)?mode=add&key=$key&gametype=$gametype&name=$1&score=$2&ms=$ms")
  token=$(echo "$reply" | grep -o 'Upload=[0-9a-f]*' | cut -d= -f2) || true
  [ -n "$token" ] || { echo "no upload token for $1: $reply" >&2; exit 1; }
  curl -sf -o /dev/null --interface "127.0.0.$4" -H 'Content-Type: application/octet-stream' --data-binary @"$3" \
    "$(base)?mode=replay&key=$key&gametype=$gametype&name=$1&score=$2&ms=$ms&upload=$token"
}
metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v m="$1" 'index($0, m) == 1 { print $2 }'; }
state() { "$build/server/wyrd-scoresadmin" --db "$work/scores.db" list "$gametype" | awk -v n="$1" '$3 == n { print $7 }'; }

if [ -z "$fake" ]; then
  # ---- 1. Throughput with one worker -------------------------------------------
  rm -f "$work/scores.db"*
  # Pending entries reserve no place here, so every copy of one score still
  # gets its upload token.
  start_server --db "$work/scores.db" --verifier "$game" --verifier-data "$data" --verify-workers 1 --verified-only
  start=$(date +%s.%N)
  for i in $(seq "$rounds"); do submit "R$i" "$score" "$recording" "$((i + 1))"; done
  while [ "$(metric wyrd_verify_queue_length)" != 0 ]; do sleep 0.2; done
  end=$(date +%s.%N)
  judged=$(( $(metric 'wyrd_verifications_total{outcome="verified"}') + $(metric 'wyrd_verifications_total{outcome="refused"}') ))
  # From the store: the metric counts the playback's verdicts, before the
  # store turns a copy's into a refusal.
  verified=$("$build/server/wyrd-scoresadmin" --db "$work/scores.db" list "$gametype" | awk '$7 == "verified"' | wc -l)
  stop_server
  per_minute=$(awk -v n="$rounds" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", n * 60 / (e - s) }')
  echo "verification, --verify-workers 1: $rounds rounds of 90 s in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s:" \
    "$per_minute per minute ($verified verified, the rest refused as copies of its play)"

  # ---- 2. Downloads, idle and while the queue is full ----------------------------
  rps() { # url
    wrk -t2 -c32 -d1s "$1" >/dev/null # the store's connections opened first
    wrk -t2 -c32 -d"${secs}s" "$1" | awk '/Requests\/sec/ { printf "%.0f", $2 }'
  }
  rm -f "$work/scores.db"*
  start_server --db "$work/scores.db"
  for i in $(seq 10); do curl -s -o /dev/null "$(base)?mode=add&key=$key&gametype=0_3&name=P$i&score=$((i * 100))"; done
  idle=$(rps "$(base)?mode=download&key=$key&gametype=0_3")
  stop_server
  start_server --db "$work/scores.db" --verifier "$game" --verifier-data "$data" --verified-only
  # A playback takes a fifth of a second now: enough of them (one address
  # each) that the queue outlasts the measurement.
  queued=250
  for i in $(seq "$queued"); do submit "Q$i" "$score" "$recording" "$((i + 1))"; done
  busy=$(rps "$(base)?mode=download&key=$key&gametype=0_3")
  left=$(metric wyrd_verify_queue_length)
  stop_server
  echo "downloads: $idle/s without verification, $busy/s while verifying ($left of $queued still queued at the end)"
fi

# ---- 3. The genuine round behind the junk of ten addresses -----------------------
rm -f "$work/scores.db"*
if [ -n "$fake" ]; then
  printf 'sleep 2\nrefuse implausible: junk\n' >"$work/junk"
  printf 'play 1234123412341234\n' >"$work/genuine"
  genuine=$work/genuine junk=$work/junk junk_score=$((score + 1))
else
  genuine=$recording junk=$recording junk_score=$((score + 1))
fi
# Tables of verified entries: the junk ranks above the genuine round and
# reserves no place, so the genuine round is told Added=Yes and uploads.
start_server --db "$work/scores.db" --verifier "$game" --verifier-data "$data" --verified-only
for who in $(seq 10); do
  for i in 1 2 3; do submit "J${who}X$i" "$((junk_score + who * 10 + i))" "$junk" "$((who + 100))"; done
done
start=$(date +%s.%N)
submit GENUINE "$score" "$genuine" 111
until [ "$(state GENUINE)" = verified ]; do
  [ "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print (e - s > 300) }')" = 1 ] && break
  sleep 0.1
done
end=$(date +%s.%N)
behind=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
genuine_state=$(state GENUINE)
junk_left=$(metric wyrd_verify_queue_length)
stop_server
echo "fair queue: the genuine round $genuine_state $behind s after its upload behind 30 junk recordings of 10 addresses" \
  "($junk_left still queued then)"

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
echo
echo "Goals:"
if [ -z "$fake" ]; then
  printf "  %-58s %8s  %s\n" "verifications of 90 s rounds per minute, one worker, >= 20:" "$per_minute" \
    "$(verdict "$per_minute >= 20 && $judged == $rounds")"
  printf "  %-58s %8s  %s\n" "downloads while verifying, at most 20% below idle (>= $((idle * 8 / 10))/s):" "$busy" \
    "$(verdict "$busy >= 0.8 * $idle && $left > 0")"
fi
printf "  %-58s %8s  %s\n" "the genuine round verified behind the junk within 30 s:" "$behind" \
  "$(verdict "$behind < 30") $([ "$genuine_state" = verified ] || echo "(not verified: $genuine_state)")"

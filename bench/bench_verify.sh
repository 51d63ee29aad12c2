#!/usr/bin/env bash
# Benchmark of the score server's verification (not a test), on SQLite:
#  1. throughput: ROUNDS copies of the suite's 90-second arcade round
#     (recorded at the default pace) attached to entries and verified by the
#     game of this tree with --verify-workers 1; verifications per minute.
#  2. downloads while the queue is full: wrk against downloads, first on a
#     server without a verifier (bench_scored's download run), then on one
#     whose verifiers (the default count) work through a full queue.
# Prints the figures, then a "Goals:" list.
#   bench/bench_verify.sh [ROUNDS, default 20] [seconds per wrk run, default 20]
set -euo pipefail
rounds=${1:-20}
secs=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WYRD_BUILD:-$root/build}
scored=$build/server/wyrd-scored
game=$build/Wyrdhollow/wyrdhollow
data=$build/Wyrdhollow/data.pak
recording=$root/tests/replays/arcade-graveyard.wyrdrec
key=5e0c7a91f3d24b68a0e1c9d7342f6b85
for f in "$scored" "$game" "$data"; do
  [ -e "$f" ] || { echo "no $f: build it first (cmake --build build --target wyrd-scored game wyrd_content)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }
# The recording's entry, from its line of statistics.
read -r _ _ level _ score _ < "${recording%.wyrdrec}.stats"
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

submit() { # name
  curl -sf -o /dev/null "$(base)?mode=add&key=$key&gametype=$gametype&name=$1&score=$score"
  curl -sf -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @"$recording" \
    "$(base)?mode=replay&key=$key&gametype=$gametype&name=$1&score=$score"
}
metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v m="$1" 'index($0, m) == 1 { print $2 }'; }

# ---- 1. Throughput with one worker -------------------------------------------
rm -f "$work/scores.db"*
start_server --db "$work/scores.db"
for i in $(seq "$rounds"); do submit "R$i"; done
stop_server
start=$(date +%s.%N)
start_server --db "$work/scores.db" --verifier "$game" --verifier-data "$data" --verify-workers 1
while [ "$(metric wyrd_verify_queue_length)" != 0 ]; do sleep 0.2; done
end=$(date +%s.%N)
verified=$(metric 'wyrd_verifications_total{outcome="verified"}')
stop_server
per_minute=$(awk -v n="$rounds" -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", n * 60 / (e - s) }')
echo "verification, --verify-workers 1: $rounds rounds of 90 s in $(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s:" \
  "$per_minute per minute ($verified verified)"

# ---- 2. Downloads, idle and while the queue is full ----------------------------
rps() { # url
  wrk -t2 -c32 -d1s "$1" >/dev/null # the store's connections opened first
  wrk -t2 -c32 -d"${secs}s" "$1" | awk '/Requests\/sec/ { printf "%.0f", $2 }'
}
rm -f "$work/scores.db"*
start_server --db "$work/scores.db"
for i in $(seq 10); do curl -s -o /dev/null "$(base)?mode=add&key=$key&gametype=0_3&name=P$i&score=$((i * 100))"; done
for i in $(seq "$rounds"); do submit "Q$i"; done
idle=$(rps "$(base)?mode=download&key=$key&gametype=0_3")
stop_server
start_server --db "$work/scores.db" --verifier "$game" --verifier-data "$data"
busy=$(rps "$(base)?mode=download&key=$key&gametype=0_3")
left=$(metric wyrd_verify_queue_length)
stop_server
echo "downloads: $idle/s without verification, $busy/s while verifying ($left of $rounds still queued at the end)"

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
echo
echo "Goals:"
printf "  %-58s %8s  %s\n" "verifications of 90 s rounds per minute, one worker, >= 20:" "$per_minute" \
  "$(verdict "$per_minute >= 20 && $verified == $rounds")"
printf "  %-58s %8s  %s\n" "downloads while verifying, at most 20% below idle (>= $((idle * 8 / 10))/s):" "$busy" \
  "$(verdict "$busy >= 0.8 * $idle && $left > 0")"

#!/usr/bin/env bash
# Load benchmark of the score server (not a test): wrk on loopback against
# downloads and against adds, on SQLite and on a private PostgreSQL, with the
# per-address add limit off; then downloads again while 64 clients on 64
# loopback addresses (127.0.0.2 ... 127.0.0.65) each send a request a byte a
# second, connecting again whenever the server cuts them off. The server closes after every reply, as the game
# needs, so every request is a new connection. Prints requests per second and
# p99 latency, then a "Goals:" list.
#   bench/bench_scored.sh [seconds per run, default 20]
# WYRD_SCORED overrides the program (default build/server/wyrd-scored).
set -euo pipefail
secs=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
scored=${WYRD_SCORED:-$root/build/server/wyrd-scored}
key=5e0c7a91f3d24b68a0e1c9d7342f6b85
[ -x "$scored" ] || { echo "no $scored: build it first (cmake --build build --target wyrd-scored)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/install-deps installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/wyrd-bench-XXXXXX)
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
pg_started=
server_pid=
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$pg_started" ] && as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Adds spread over every game type with varied scores, as players send them.
cat > "$work/add.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  local path = "/scores?mode=add&key=$key&gametype=" .. (n % 3) .. "_" .. (n % 32) ..
               "&name=BENCH" .. (n % 1000) .. "&score=" .. ((n * 7919) % 100000)
  return wrk.format("GET", path)
end
LUA

. "$(dirname "$0")/scored-server.sh"

# 64 clients, each on an address of its own, trickling a request a byte a
# second until killed; prints how often the server cut one off.
cat > "$work/trickle.py" <<'PY'
import select, signal, socket, sys, time
port, key = int(sys.argv[1]), sys.argv[2]
request = ("GET /scores?mode=download&key=%s&gametype=0_3 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n" % key).encode()
clients, cut = {}, 0
def stop(*_):
    print(cut, flush=True)
    sys.exit(0)
signal.signal(signal.SIGTERM, stop)
while True:
    for i in range(64):
        if i not in clients:
            s = socket.socket()
            s.bind(("127.0.0.%d" % (i + 2), 0))
            s.connect(("127.0.0.1", port))
            s.setblocking(False)
            clients[i] = [s, 0]
    for c in clients.values():
        if c[1] < len(request):
            try:
                c[0].send(request[c[1]:c[1] + 1])
                c[1] += 1
            except OSError:
                pass
    until = time.time() + 1
    while time.time() < until:
        ready, _, _ = select.select([c[0] for c in clients.values()], [], [], max(0, until - time.time()))
        for i, c in list(clients.items()):
            if c[0] in ready:
                try:
                    data = c[0].recv(4096)
                except OSError:
                    data = b""
                if not data:
                    c[0].close()
                    del clients[i]
                    cut += 1
PY

# wrk's latency in ms from "99%  12.34ms" (us, ms or s).
p99_ms() { awk '$1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
                                m = (u == "us") ? v / 1000 : (u == "s") ? v * 1000 : v; printf "%.2f", m }'; }

declare -A rps p99
run() { # label, url, [script]
  local out
  if [ -n "${3:-}" ]; then out=$(wrk -t2 -c32 -d"${secs}s" --latency -s "$3" "$2"); else out=$(wrk -t2 -c32 -d"${secs}s" --latency "$2"); fi
  rps[$1]=$(awk '/Requests\/sec/ { printf "%.0f", $2 }' <<<"$out")
  p99[$1]=$(p99_ms <<<"$out")
  local bad
  bad=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
  [ -n "$bad" ] && echo "  warning: $1 had $bad non-2xx replies" >&2
  printf "  %-24s %8s requests/s   p99 %7s ms\n" "$1" "${rps[$1]}" "${p99[$1]}"
}

bench_store() { # label, db
  # wrk's 32 connections come from one address: the cap per address is off.
  start_server --db "$2" --connections-per-address 0
  local base="http://127.0.0.1:$port/scores"
  # A table worth reading: ten entries in the downloaded game type.
  for i in $(seq 10); do curl -s -o /dev/null "$base?mode=add&key=$key&gametype=0_3&name=P$i&score=$((i * 100))"; done
  # Warm up first: the server opens its store connections as workers need them.
  wrk -t2 -c32 -d1s "$base?mode=download&key=$key&gametype=0_3" >/dev/null
  run "$1 download" "$base?mode=download&key=$key&gametype=0_3"
  run "$1 add" "$base" "$work/add.lua"
  python3 "$work/trickle.py" "$port" "$key" >"$work/trickle.out" &
  local trickle_pid=$!
  sleep 2 # all 64 connected and trickling
  run "$1 download, 64 trickling" "$base?mode=download&key=$key&gametype=0_3"
  kill -TERM "$trickle_pid"
  wait "$trickle_pid" || true
  printf "  %-24s %8s connections cut off at the deadline\n" "$1 trickling clients" "$(cat "$work/trickle.out")"
  stop_server
}

echo "wrk -t2 -c32, ${secs} s per run, $(nproc) cores shared by wrk, the server and the database:"
bench_store SQLite "$work/scores.db"

pg_ok=
if [ -n "$pgbin" ]; then
  mkdir -p "$work/pg"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$work/pg" && chmod 755 "$work"
  pgport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  if as_pg "$pgbin/initdb" -D "$work/pg/data" -U postgres --auth=trust --locale=C -E UTF8 >"$work/pg.log" 2>&1 &&
     as_pg "$pgbin/pg_ctl" -D "$work/pg/data" -w -l "$work/pg/server.log" \
       -o "-p $pgport -k $work/pg -c listen_addresses=127.0.0.1" start >>"$work/pg.log" 2>&1; then
    pg_started=1
    as_pg "$pgbin/psql" -h 127.0.0.1 -p "$pgport" -U postgres -qc "CREATE DATABASE wyrd" >>"$work/pg.log" 2>&1 && pg_ok=1
  fi
fi
if [ -n "$pg_ok" ]; then
  bench_store PostgreSQL "postgresql://postgres@127.0.0.1:$pgport/wyrd"
else
  echo "  PostgreSQL could not start: $(tail -3 "$work/pg.log" 2>/dev/null)"
fi

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
goal() { # text, value, condition on v
  local v=${2:-0}
  printf "  %-46s %10s  %s\n" "$1" "$v" "$(verdict "${v:-0} $3")"
}
echo
echo "Goals:"
goal "SQLite downloads at least 10000/s:" "${rps[SQLite download]:-}" ">= 10000"
goal "SQLite durable adds at least 2000/s:" "${rps[SQLite add]:-}" ">= 2000"
goal "SQLite download p99 under 20 ms:" "${p99[SQLite download]:-}" "< 20"
goal "SQLite add p99 under 20 ms:" "${p99[SQLite add]:-}" "< 20"
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.0f", 100 * a / b; else print 0 }'; }
goal "SQLite downloads, 64 trickling, % of idle:" "$(ratio "${rps[SQLite download, 64 trickling]:-}" "${rps[SQLite download]:-}")" ">= 80"
if [ -n "$pg_ok" ]; then
  goal "PostgreSQL downloads at least 5000/s:" "${rps[PostgreSQL download]:-}" ">= 5000"
  goal "PostgreSQL durable adds at least 1000/s:" "${rps[PostgreSQL add]:-}" ">= 1000"
  goal "PostgreSQL download p99 under 30 ms:" "${p99[PostgreSQL download]:-}" "< 30"
  goal "PostgreSQL add p99 under 30 ms:" "${p99[PostgreSQL add]:-}" "< 30"
  goal "PostgreSQL downloads, 64 trickling, % of idle:" "$(ratio "${rps[PostgreSQL download, 64 trickling]:-}" "${rps[PostgreSQL download]:-}")" ">= 80"
else
  echo "  PostgreSQL goals:                              NOT met (PostgreSQL did not start)"
fi

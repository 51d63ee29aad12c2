# Sourced by the score server's benchmark scripts: starts and stops one
# wyrd-scored ("$scored") on a free port, its log in "$work/err.log".
# start_server ARGS... passes ARGS to the server; sets port and server_pid.
start_server() {
  rm -f "$work/err.log"
  "$scored" --port 0 --adds-per-minute 0 "$@" >/dev/null 2>"$work/err.log" &
  server_pid=$!
  for _ in $(seq 200); do
    port=$(grep -o 'port [0-9]*' "$work/err.log" 2>/dev/null | awk '{print $2}') || true
    [ -n "$port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "wyrd-scored did not start: $(cat "$work/err.log")" >&2
  exit 1
}
stop_server() { kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=; }

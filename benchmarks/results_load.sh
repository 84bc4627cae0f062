#!/usr/bin/env bash
# Load and crash check of the results server, with SQLite and with
# PostgreSQL: UPLOADS signed uploads from CLIENTS clients at once (throughput,
# median and 99th-percentile latency), then the same load with the server
# killed by SIGKILL in the middle, restarted on the same database, and every
# run whose receipt was sent looked up. Needs a built tree (scripts/build)
# and PostgreSQL (scripts/setup installs it); a private cluster is started in
# a temporary folder and removed afterwards. Last, results_attacks.py tries
# the hostile clients against a server with its default limits. Figures only
# mean something taken together, in one sitting, on a quiet machine.
#   benchmarks/results_load.sh [UPLOADS] [CLIENTS] [steady]
# With `steady` only the first load runs on each store, for comparisons.
# HV_RESULTS_SERVER names another server program to load (one built from
# another checkout), and HV_RESULTS_SERVER_ARGS adds options to its command
# line (such as --access-log off).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
server=${HV_RESULTS_SERVER:-"$here/build/server/zembrik-results"}
read -r -a server_args <<< "${HV_RESULTS_SERVER_ARGS:-}"
load="$here/build/benchmarks/results_load"
uploads=${1:-500}
clients=${2:-16}
steady_only=$([ "${3:-}" = steady ] && echo 1 || echo 0)

work=$(mktemp -d)
chmod 711 "$work"
server_pid=""
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u nobody --); fi

cleanup() {
  [ -n "$server_pid" ] && kill -9 "$server_pid" 2>/dev/null || true
  [ -d "$work/pg/data" ] && "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The key the load program signs with (tests/server/upload_kit.h).
key=$(grep -o 'kTestKey = "[0-9a-f]*"' "$here/tests/server/upload_kit.h" | cut -d'"' -f2)
( umask 077; echo "$key" > "$work/upload.key" )

start_server() {  # DATABASE_URL; sets server_pid and base
  : > "$work/server.out"
  "$server" --listen 127.0.0.1:0 --key-file "$work/upload.key" --database "$1" \
    --public-url https://results.example.org --min-run-seconds 0 \
    --seeds-per-address 1000000 --uploads-per-address 1000000 --seeds-per-minute 1000000 \
    --connections-per-address 256 "${server_args[@]}" >"$work/server.out" 2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    base=$(sed -n 's/.*listening on \(http[^,]*\),.*/\1/p' "$work/server.out")
    [ -n "$base" ] && return 0
    sleep 0.1
  done
  echo "the server did not start; see $work/server.log" >&2
  exit 1
}

stop_server() {  # SIGNAL
  kill "-$1" "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

start_postgres() {
  mkdir "$work/pg"
  [ ${#as_owner[@]} -gt 0 ] && chown nobody "$work/pg"
  "${as_owner[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U hv -A trust -E UTF8 >/dev/null
  pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
}

database() {  # STORE NAME: a new empty database
  if [ "$1" = sqlite ]; then
    echo "sqlite:$work/$2.db"
  else
    "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U hv "$2"
    echo "postgresql://hv@127.0.0.1:$pg_port/$2"
  fi
}

start_postgres
for store in sqlite postgresql; do
  echo "== $store: $uploads uploads from $clients clients ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
  start_server "$(database "$store" steady)"
  "$load" upload "$base" "$uploads" "$clients" "$work/steady.receipts"
  "$load" verify "$base" "$work/steady.receipts"
  stop_server TERM
  [ "$steady_only" = 1 ] && continue

  echo "== $store: the same load, the server killed with SIGKILL in the middle"
  db=$(database "$store" crash)
  rm -f "$work/crash.receipts"
  start_server "$db"
  "$load" upload "$base" "$uploads" "$clients" "$work/crash.receipts" > "$work/crash.out" &
  load_pid=$!
  while kill -0 "$load_pid" 2>/dev/null &&
    [ "$(cat "$work/crash.receipts" 2>/dev/null | wc -l)" -lt $((uploads / 3)) ]; do sleep 0.02; done
  echo "killed after $(wc -l < "$work/crash.receipts") receipts"
  stop_server KILL
  wait "$load_pid" || true
  grep -v '^seeds' "$work/crash.out" | sed 's/^/  /'
  start_server "$db"
  "$load" verify "$base" "$work/crash.receipts"
  stop_server TERM
done

[ "$steady_only" = 1 ] && exit 0
echo "== the front end against hostile clients (default limits)"
python3 "$here/benchmarks/results_attacks.py" "$here/build"

#!/usr/bin/env bash
# A stalled database under the results server: on a private PostgreSQL, a
# client takes an exclusive lock on the runs table for LOCK_SECONDS, while
# every second the script asks the server for a run page, an upload, a seed,
# /healthz, /metrics and an address that needs no store, each with the time
# its answer took. The server runs with its default store timeout (3 s).
#   benchmarks/results_store_stall.sh [LOCK_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
server="$here/build/server/zembrik-results"
load="$here/build/benchmarks/results_load"
lock_seconds=${1:-20}
work=$(mktemp -d)
chmod 711 "$work"
server_pid=""
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u nobody --); fi
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -d "$work/pg/data" ] && "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/pg"
[ ${#as_owner[@]} -gt 0 ] && chown nobody "$work/pg"
"${as_owner[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U hv -A trust -E UTF8 >/dev/null
pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
  -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
database="postgresql://hv@127.0.0.1:$pg_port/postgres"

key=$(grep -o 'kTestKey = "[0-9a-f]*"' "$here/tests/server/upload_kit.h" | cut -d'"' -f2)
( umask 077; echo "$key" > "$work/upload.key" )
"$server" --listen 127.0.0.1:0 --key-file "$work/upload.key" --database "$database" \
  --public-url https://results.example.org --min-run-seconds 0 --access-log "$work/access.log" \
  --seeds-per-address 1000 --uploads-per-address 1000 \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  base=$(sed -n 's/.*listening on \(http[^,]*\),.*/\1/p' "$work/server.out")
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "the server did not start" >&2; exit 1; }
"$load" upload "$base" 1 1 "$work/receipts" >/dev/null
run=$(cut -d' ' -f1 "$work/receipts")
"$load" bodies "$base" $((lock_seconds + 10)) "$work/bodies"

echo "== runs locked for $lock_seconds s from t=2 s ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
( sleep 2; "$pg_bin/psql" -q -h 127.0.0.1 -p "$pg_port" -U hv postgres \
    -c "BEGIN; LOCK TABLE runs IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep($lock_seconds); COMMIT;" >/dev/null ) &
locker=$!
python3 - "$base" "$run" "$key" "$work/bodies" $((lock_seconds + 6)) <<'PY'
import hashlib, hmac, socket, sys, threading, time
base, run, key, bodies_file, seconds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
port = int(base.rsplit(":", 1)[1])
bodies = open(bodies_file).read().splitlines()
def ask(raw):
    t = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=15)
        s.sendall(raw)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        s.close()
        status = data[9:12].decode() if data.startswith(b"HTTP/1.1") else "---"
    except OSError:
        status = "---"
    return status, (time.time() - t) * 1000
def get(path):
    return ask(f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
def post(path, body):
    sig = hmac.new(key.encode(), body.encode(), hashlib.sha256).hexdigest()
    return ask((f"POST {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\n"
                f"X-HV-Signature: {sig}\r\nContent-Length: {len(body)}\r\n\r\n{body}").encode())
start = time.time()
print("   t  page        upload      seed        healthz     metrics     no store")
for i in range(seconds):
    t = time.time()
    seed_body = '{"appVersion":"2.0","testVersion":"4","machineId":"%032x"}' % (10 ** 6 + i)
    probes = [lambda: get(f"/runs/{run}"), lambda: post("/api/v1/benchmarks", bodies[i]),
              lambda: post("/api/v1/benchmarks/seed", seed_body), lambda: get("/healthz"),
              lambda: get("/metrics"), lambda: get("/elsewhere")]
    results = [None] * len(probes)
    def run_probe(k):
        results[k] = probes[k]()
    threads = [threading.Thread(target=run_probe, args=(k,)) for k in range(len(probes))]
    for th in threads: th.start()
    for th in threads: th.join()
    print(f"{t - start:4.0f}  " + "  ".join(f"{s} {ms:5.0f} ms" for s, ms in results))
    time.sleep(max(0, 1 - (time.time() - t)))
PY
wait "$locker"
echo "== store errors in the metrics"
curl -s "$base/metrics" | grep '^zembrik_results_store_errors_total'

#!/usr/bin/env bash
# Slow clients against the results server with its default limits: the
# three attacks of slowhttptest (slow headers, slow body, slow read; 1,000
# connections each for SECONDS), then a spread attack of our own: 20
# addresses (127.0.0.10 to .29) with 16 sockets each, every socket sending a
# header line every 2 s and reconnecting when it is closed. Throughout, an
# ordinary client (127.0.0.200) asks for /healthz, which reads the store,
# every 100 ms and gives up after 1 s; the server's resident memory is read
# every half second.
#   benchmarks/results_slow_clients.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
server="$here/build/server/zembrik-results"
load="$here/build/benchmarks/results_load"
seconds=${1:-60}
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

key=$(grep -o 'kTestKey = "[0-9a-f]*"' "$here/tests/server/upload_kit.h" | cut -d'"' -f2)
( umask 077; echo "$key" > "$work/upload.key" )
"$server" --listen 127.0.0.1:0 --key-file "$work/upload.key" --database "sqlite:$work/runs.db" \
  --public-url https://results.example.org --min-run-seconds 0 --access-log off \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  base=$(sed -n 's/.*listening on \(http[^,]*\),.*/\1/p' "$work/server.out")
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "the server did not start" >&2; exit 1; }
"$load" upload "$base" 1 1 "$work/receipts" >/dev/null
page="$base/runs/$(cut -d' ' -f1 "$work/receipts")"

# The ordinary client and the memory readings, for one attack: ATTACK NAME COMMAND...
watch() {
  local name=$1
  shift
  python3 - "$base" "$server_pid" "$work/watch.txt" <<'PY' &
import socket, sys, time, threading
base, pid, out = sys.argv[1], sys.argv[2], sys.argv[3]
port = int(base.rsplit(":", 1)[1])
stop = time.time() + 10 ** 6
rss = []
def rss_kb():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
latencies, late = [], 0
with open(out + ".stop", "w"):
    pass
import os
while os.path.exists(out + ".stop"):
    rss.append(rss_kb())
    t = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1, source_address=("127.0.0.200", 0))
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        data = b""
        while not data.startswith(b"HTTP/1.1 200") or b"ok\n" not in data:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        s.close()
        ok = data.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    dt = time.time() - t
    if ok and dt <= 1.0:
        latencies.append(dt)
    else:
        late += 1
    time.sleep(max(0, 0.1 - dt))
latencies.sort()
with open(out, "w") as f:
    n = len(latencies) + late
    p99 = latencies[int(0.99 * (len(latencies) - 1))] * 1000 if latencies else 0
    f.write(f"ordinary client: {len(latencies)} of {n} answered within 1 s (max {latencies[-1]*1000 if latencies else 0:.0f} ms, "
            f"p99 {p99:.0f} ms); resident {rss[0]/1024:.1f} MB before, peak {max(rss)/1024:.1f} MB")
PY
  local watcher=$!
  sleep 1
  local started=$SECONDS
  "$@" >"$work/attack.log" 2>&1 || true
  local lasted=$((SECONDS - started))
  rm -f "$work/watch.txt.stop"
  wait "$watcher"
  sleep 2
  local after
  after=$(awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$server_pid/status")
  echo "$name, $lasted s: $(cat "$work/watch.txt"), $after MB after"
  sed 's/\x1b\[[0-9;]*m//g' "$work/attack.log" | grep -E "service available|Exit status|closed:|connected:" |
    tail -4 | sed 's/^ */    /' || true
}

echo "== $seconds s each ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
watch "slow headers" slowhttptest -c 1000 -H -i 10 -r 200 -t GET -u "$base/elsewhere" -x 24 -p 3 -l "$seconds"
watch "slow body" slowhttptest -c 1000 -B -i 10 -r 200 -s 8192 -t POST -u "$base/api/v1/benchmarks" -x 10 -p 3 -l "$seconds"
watch "slow read" slowhttptest -c 1000 -X -r 200 -w 512 -y 1024 -n 5 -z 32 -k 3 -u "$page" -p 3 -l "$seconds"
watch "20 addresses x 16 trickling sockets" python3 - "$base" "$seconds" <<'PY'
import socket, sys, time, selectors
port, seconds = int(sys.argv[1].rsplit(":", 1)[1]), float(sys.argv[2])
end = time.time() + seconds
socks = {}
def connect(addr):
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=1, source_address=(addr, 0))
        s.setblocking(False)
        s.send(b"GET /elsewhere HTTP/1.1\r\nHost: x\r\n")
        return s
    except OSError:
        return None
slots = [(f"127.0.0.{10 + a}", i) for a in range(20) for i in range(16)]
opened = closed = 0
while time.time() < end:
    for slot in slots:
        s = socks.get(slot)
        if s is None:
            s = connect(slot[0])
            if s is not None:
                opened += 1
                socks[slot] = s
            continue
        try:
            s.send(b"X-Slow: x\r\n")
        except OSError:
            s.close()
            closed += 1
            del socks[slot]
    time.sleep(2)
print(f"closed: {closed} of {opened} connections opened were closed by the server")
PY

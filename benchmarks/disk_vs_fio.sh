#!/usr/bin/env bash
# Side-by-side check of the disk figures against fio, on the same folder and
# in one sitting. Each round runs the program once (its JSON document carries
# every disk figure) and then the matching fio jobs; rounds interleave so that
# load from elsewhere on the machine falls on both sides. The summary gives,
# per figure, the median of the rounds, their spread (min to max) and the
# ratio of our median to fio's.
#
#   benchmarks/disk_vs_fio.sh [FOLDER] [ROUNDS]
#
# FOLDER defaults to the system temporary folder; it needs about 9 GiB free.
# fio is installed here when missing: it is a tool of this check only, not of
# the build or the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-${TMPDIR:-/tmp}}
rounds=${2:-3}
bin="$here/build/zembrik-holvane"

if ! command -v fio >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends fio >/dev/null
fi
[ -x "$bin" ] || "$here/scripts/build"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The same shapes as the program's tests: a 64 MiB file for the 4 KiB random
# transfers timed for 5.1 s (three 1.7 s windows), 8 MiB sequential writes of
# 8 GiB into a new file (no preallocation) flushed at the end. Every job
# bypasses the cache and removes its file.
fio_job() {
  local name=$1
  shift
  fio --name="$name" --directory="$dir" --filename="fio-check-$$-$name" --direct=1 --unlink=1 \
    --output-format=json --output="$out/$name-$round.json" "$@" >/dev/null
}
random_job() {
  fio_job "$1" --rw="$2" --ioengine="$3" --iodepth="$4" --bs=4k --size=64m --runtime=5100ms --time_based=1
}

for round in $(seq 1 "$rounds"); do
  echo "round $round: zembrik-holvane" >&2
  HV_SCRATCH_DIR="$dir" "$bin" --json --quiet >"$out/ours-$round.json"
  echo "round $round: fio" >&2
  random_job qd1-read randread psync 1
  random_job qd1-write randwrite psync 1
  random_job qd32-read randread libaio 32
  random_job qd32-write randwrite libaio 32
  fio_job seq-write --rw=write --ioengine=psync --bs=8m --size=8g --fallocate=none --end_fsync=1
done

python3 - "$out" "$rounds" "$dir" <<'EOF'
import json, statistics, sys
out, rounds, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def fio(name, r):
    job = json.load(open(f"{out}/{name}-{r}.json"))["jobs"][0]
    side = job["write"] if "write" in name else job["read"]
    return side["iops"], side["bw_bytes"] / 1e6

rows = [
    ("4 KiB random read QD1 (IOPS)", "read_q1_iops", lambda r: fio("qd1-read", r)[0]),
    ("4 KiB random write QD1 (IOPS)", "write_q1_iops", lambda r: fio("qd1-write", r)[0]),
    ("8 MiB sequential write (MB/s)", "sequential_write_mbs", lambda r: fio("seq-write", r)[1]),
    ("4 KiB random read QD32 (IOPS)", "read_q32_iops", lambda r: fio("qd32-read", r)[0]),
    ("4 KiB random write QD32 (IOPS)", "write_q32_iops", lambda r: fio("qd32-write", r)[0]),
]
ours_docs = [json.load(open(f"{out}/ours-{r}.json"))["results"]["disk"] for r in range(1, rounds + 1)]
if any(d is None for d in ours_docs):
    sys.exit("a run had no disk section")
print(f"folder {folder}, {rounds} interleaved rounds: median (min..max); ratio = ours / fio per round")
print(f"{'figure':32} {'zembrik-holvane':>24} {'fio':>24} {'ratio':>18}")
for label, key, fio_value in rows:
    ours = [d[key] for d in ours_docs]
    theirs = [fio_value(r) for r in range(1, rounds + 1)]
    ratios = [a / b for a, b in zip(ours, theirs)]
    def cell(v, fmt):
        return f"{statistics.median(v):{fmt}} ({min(v):{fmt}}..{max(v):{fmt}})"
    print(f"{label:32} {cell(ours, '.0f'):>24} {cell(theirs, '.0f'):>24} {cell(ratios, '.2f'):>18}")
EOF

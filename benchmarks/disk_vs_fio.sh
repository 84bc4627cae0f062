#!/usr/bin/env bash
# Side-by-side check of the disk figures against fio, on the same folder and
# in one sitting. Each round runs the program's disk section alone
# (`--json --only disk`: its JSON document carries every disk figure) and then
# the matching fio jobs; rounds interleave so that load from elsewhere on the
# machine falls on both sides. Printed per round: each figure, fio's, and
# their ratio, with the machine's load when the round began; then the median
# ratio, and queue depth 32 over queue depth 1 on both sides.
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

# The same shapes as the program's tests. Random: 4 KiB transfers on a
# 64 MiB file written in full first (as ours is filled before it is timed),
# timed for 5.1 s (three 1.7 s windows); queue depth 32 through libaio and,
# as ours goes on Linux, through io_uring. Our queue-depth-32 offsets are not
# scattered like fio's random map: each transfer takes the block after the
# previous one, from a cursor the generator placed, so the queue holds 32
# neighbouring blocks that the block layer may merge. fio's sequential 4 KiB
# jobs at queue depth 32 are therefore printed beside the random ones: they
# are the same access pattern, and the reference that matches ours. Burst: 256 MiB written and read
# back in 8 MiB transfers, four passes, the writes flushed. Sustained: 8 MiB
# writes of 8 GiB into a new file (no preallocation), flushed at the end.
# Every job bypasses the cache and removes its file.
fio_job() {
  local name=$1
  shift
  fio --name="$name" --directory="$dir" --filename="fio-check-$$-$name" --direct=1 --unlink=1 \
    --output-format=json --output="$out/$name-$round.json" "$@" >/dev/null
}
random_job() {
  fio_job "$1" --rw="$2" --ioengine="$3" --iodepth="$4" --bs=4k --size=64m --overwrite=1 \
    --runtime=5100ms --time_based=1
}

for round in $(seq 1 "$rounds"); do
  cut -d' ' -f1 /proc/loadavg >"$out/load-$round"
  echo "round $round: zembrik-holvane --only disk" >&2
  HV_SCRATCH_DIR="$dir" "$bin" --json --quiet --only disk >"$out/ours-$round.json"
  echo "round $round: fio" >&2
  random_job qd1-read randread psync 1
  random_job qd1-write randwrite psync 1
  random_job qd32-read randread libaio 32
  random_job qd32-write randwrite libaio 32
  random_job qd32-read-uring randread io_uring 32
  random_job qd32-write-uring randwrite io_uring 32
  random_job qd32-read-seq read io_uring 32
  random_job qd32-write-seq write io_uring 32
  fio_job burst-write --rw=write --ioengine=psync --bs=8m --size=256m --loops=4 --end_fsync=1
  fio_job burst-read --rw=read --ioengine=psync --bs=8m --size=256m --loops=4
  fio_job seq-write --rw=write --ioengine=psync --bs=8m --size=8g --fallocate=none --end_fsync=1
done

python3 - "$out" "$rounds" "$dir" <<'EOF'
import json, statistics, sys
out, rounds, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def fio(name, r):
    job = json.load(open(f"{out}/{name}-{r}.json"))["jobs"][0]
    side = job["write"] if "write" in name else job["read"]
    return {"iops": side["iops"], "mbs": side["bw_bytes"] / 1e6}

# (label, our figure from the disk record, fio job, fio measure)
rows = [
    ("random 4 KiB read QD1 (IOPS)", lambda d: d["read_q1_iops"], "qd1-read", "iops"),
    ("random 4 KiB write QD1 (IOPS)", lambda d: d["write_q1_iops"], "qd1-write", "iops"),
    ("random 4 KiB read QD32 (IOPS)", lambda d: d["read_q32_iops"], "qd32-read", "iops"),
    ("random 4 KiB write QD32 (IOPS)", lambda d: d["write_q32_iops"], "qd32-write", "iops"),
    ("  against fio's io_uring: read", lambda d: d["read_q32_iops"], "qd32-read-uring", "iops"),
    ("  against fio's io_uring: write", lambda d: d["write_q32_iops"], "qd32-write-uring", "iops"),
    ("  against sequential 4 KiB: read", lambda d: d["read_q32_iops"], "qd32-read-seq", "iops"),
    ("  against sequential 4 KiB: write", lambda d: d["write_q32_iops"], "qd32-write-seq", "iops"),
    ("burst 8 MiB write (MB/s)", lambda d: d["write"]["sustained"], "burst-write", "mbs"),
    ("burst 8 MiB read (MB/s)", lambda d: d["read"]["sustained"], "burst-read", "mbs"),
    ("sustained 8 MiB write (MB/s)", lambda d: d["sequential_write_mbs"], "seq-write", "mbs"),
]
ours_docs = []
for r in range(1, rounds + 1):
    disk = json.load(open(f"{out}/ours-{r}.json"))["results"]["disk"]
    if disk is None:
        sys.exit(f"round {r}: the run had no disk section")
    ours_docs.append(disk)
loads = [open(f"{out}/load-{r}").read().strip() for r in range(1, rounds + 1)]

print(f"folder {folder}, {rounds} interleaved rounds; ratio = ours / fio")
print("load (1-minute average) at each round's start: " + ", ".join(loads))
head = f"{'figure':35}" + "".join(f"{'round ' + str(r) + ': ours / fio = ratio':>34}" for r in range(1, rounds + 1))
print(head + f"{'median ratio':>14}")
ours_by_job, fio_by_job = {}, {}
for label, ours_of, job, measure in rows:
    ours = [ours_of(d) for d in ours_docs]
    theirs = [fio(job, r)[measure] for r in range(1, rounds + 1)]
    ours_by_job[job], fio_by_job[job] = ours, theirs
    ratios = [a / b if b else float("nan") for a, b in zip(ours, theirs)]
    cells = "".join(f"{f'{a:.0f} / {b:.0f} = {q:.2f}':>34}" for a, b, q in zip(ours, theirs, ratios))
    print(f"{label:35}{cells}{statistics.median(ratios):>14.2f}")

print()
print("queue depth 32 over queue depth 1, per round (ours; fio)")
for kind in ("read", "write"):
    q1, q32 = f"qd1-{kind}", f"qd32-{kind}"
    cells = [f"{o32 / o1:.2f}; {f32 / f1:.2f}" for o1, o32, f1, f32 in
             zip(ours_by_job[q1], ours_by_job[q32], fio_by_job[q1], fio_by_job[q32])]
    print(f"  {kind:6} " + "   ".join(cells))
EOF

#!/usr/bin/env bash
# Side-by-side comparison of our CPU-pack, RAM and latency figures with
# reference programs, interleaved and repeated in one sitting. Needs a
# configured tree in build/ (scripts/build), openssl and mbw; the programs
# are that tree's `compare_programs` target. Not part of the tests: timings
# only mean something as ratios taken together on a quiet machine.
#   benchmarks/compare.sh [rounds] [all|pack|ram|chase]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build/benchmarks"
rounds=${1:-8}
group=${2:-all}
case "$group" in all | pack | ram | chase) ;; *) echo "usage: $0 [rounds] [all|pack|ram|chase]" >&2; exit 2 ;; esac
wanted() { [ "$group" = all ] || [ "$group" = "$1" ]; }
cmake --build "$here/build" --target compare_programs
ours() { "$out/compare_ours" "$@"; }

speed() {  # openssl speed, single process, one block size; prints GB/s
  openssl speed -elapsed -seconds 2 -bytes "$2" $3 -evp "$1" 2>/dev/null |
    awk -v alg="$1" 'toupper($1) == toupper(alg) { v = $NF; sub(/k$/, "", v); printf "ref  openssl %s %s: %.3f GB/s\n", alg, "'"$3"'", v * 1000 / 1e9 }'
}

for r in $(seq "$rounds"); do
  echo "== round $r ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
  if wanted pack; then
    ours pack 0.5
    speed aes-256-gcm 65536 ""
    speed aes-256-gcm 65536 -aead
    speed sha256 33554432 ""
    "$out/compare_ref_zlib" 0.5
    "$out/compare_ref_zlib" 0.5 keep-heap
  fi
  if wanted ram; then
    ours ram
    "$out/compare_ref_stream"
    mbw -q -n 7 -t0 256 | awk '/^AVG/ { printf "ref  mbw memcpy %.2f GB/s (counting read+write)\n", 2 * $(NF-1) * 1048576 / 1e9 }'
  fi
  if wanted chase; then
    ours chase
    "$out/compare_ref_chase"
  fi
done

#!/usr/bin/env bash
# Side-by-side comparison of our CPU-pack, RAM and latency figures with
# reference programs, interleaved and repeated in one sitting. Needs a built
# tree (scripts/build), openssl and mbw. Not part of the tests: timings only
# mean something as ratios taken together on a quiet machine.
#   benchmarks/compare.sh [rounds] [all|pack|ram|chase]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/build/benchmarks"
rounds=${1:-8}
group=${2:-all}
case "$group" in all | pack | ram | chase) ;; *) echo "usage: $0 [rounds] [all|pack|ram|chase]" >&2; exit 2 ;; esac
wanted() { [ "$group" = all ] || [ "$group" = "$1" ]; }
mkdir -p "$out"

cxx=(g++ -std=c++23 -O2)
"${cxx[@]}" -I"$here/src" -I"$here/build/generated" "$here/benchmarks/ours.cpp" -o "$out/ours" \
  "$here/build/src/bench/cpu/libhv_cpu.a" "$here/build/src/bench/memory/libhv_memory.a" \
  "$here/build/src/core/libhv_core.a" "$here/build/src/platform/libhv_crypto.a" -lfmt -lcrypto -lz -pthread
"${cxx[@]}" -mavx2 "$here/benchmarks/ref_stream.cpp" -o "$out/ref_stream"
"${cxx[@]}" "$here/benchmarks/ref_chase.cpp" -o "$out/ref_chase"
"${cxx[@]}" "$here/benchmarks/ref_zlib.cpp" -o "$out/ref_zlib" -lz

speed() {  # openssl speed, single process, one block size; prints GB/s
  openssl speed -elapsed -seconds 2 -bytes "$2" $3 -evp "$1" 2>/dev/null |
    awk -v alg="$1" 'toupper($1) == toupper(alg) { v = $NF; sub(/k$/, "", v); printf "ref  openssl %s %s: %.3f GB/s\n", alg, "'"$3"'", v * 1000 / 1e9 }'
}

for r in $(seq "$rounds"); do
  echo "== round $r ($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
  if wanted pack; then
    "$out/ours" pack 0.5
    speed aes-256-gcm 65536 ""
    speed aes-256-gcm 65536 -aead
    speed sha256 33554432 ""
    "$out/ref_zlib" 0.5
    "$out/ref_zlib" 0.5 keep-heap
  fi
  if wanted ram; then
    "$out/ours" ram
    "$out/ref_stream"
    mbw -q -n 7 -t0 256 | awk '/^AVG/ { printf "ref  mbw memcpy %.2f GB/s (counting read+write)\n", 2 * $(NF-1) * 1048576 / 1e9 }'
  fi
  if wanted chase; then
    "$out/ours" chase
    "$out/ref_chase"
  fi
done

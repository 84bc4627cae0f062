#!/usr/bin/env bash
# testssl.sh (Debian's testssl.sh) against the results server serving HTTPS
# itself, with a throw-away self-signed certificate: the protocols, the
# cipher categories, forward secrecy and the HTTP headers it offers.
# With "each", testssl lists every cipher the server offers per protocol.
#   benchmarks/results_tls.sh [RSA|EC] [each]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
server="$here/build/server/zembrik-results"
kind=${1:-EC}
each=${2:-}
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$kind" = RSA ]; then key_args=(-newkey rsa:2048); else key_args=(-newkey ec -pkeyopt ec_paramgen_curve:P-256); fi
openssl req -x509 "${key_args[@]}" -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
key=$(grep -o 'kTestKey = "[0-9a-f]*"' "$here/tests/server/upload_kit.h" | cut -d'"' -f2)
( umask 077; echo "$key" > "$work/upload.key" )
"$server" --listen 127.0.0.1:0 --key-file "$work/upload.key" --database "sqlite:$work/runs.db" \
  --public-url https://results.example.org --tls-cert "$work/cert.pem" --tls-key "$work/key.pem" \
  --access-log off >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  base=$(sed -n 's/.*listening on \(http[^,]*\),.*/\1/p' "$work/server.out")
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "the server did not start" >&2; exit 1; }
if [ "$each" = each ]; then
  testssl --quiet --color 0 --warnings off -E "$base/elsewhere" 2>&1 | grep -E "^(SSLv|TLS|Hexcode| x)" | sed 's/  */ /g'
  exit 0
fi
echo "== testssl $(testssl --version 2>/dev/null | grep -o 'testssl.sh *[0-9.a-z+-]*' | head -1) against $base, $kind key"
testssl --quiet --color 0 --warnings off --sneaky -p -s -f -h "$base/elsewhere" 2>&1 |
  grep -E "^ (SSLv|TLS|NULL|Anonymous|Export|LOW|Triple|Obsolete|Strong|PFS|FS|Strict|Elliptic|Finite|  *(TLS|ECDHE))|offered|Strict-Transport" |
  sed 's/  */ /g'

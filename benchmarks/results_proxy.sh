#!/usr/bin/env bash
# The results server behind nginx, as the Debian package sets it up: nginx
# from Debian with the package's site configuration (packaging/server/
# nginx.conf, its ports and certificate changed to private ones on loopback)
# in front of zembrik-results with --trusted-proxy 127.0.0.1 and its default
# limits. With "postgres", two server processes share one private PostgreSQL
# behind the one nginx, which spreads the requests over both.
#
# results_load then sends, each client from an address of its own:
# a hundred unsigned seed requests and uploads from 127.0.0.9; SEEDS_EACH
# seeds, each followed by an upload, from each of ADDRESSES clients
# (127.0.0.10 on); and 800 page views from 16 clients at once. With the
# default of 6 seeds per address, SEEDS_EACH 8 gives each client 6 seeds and
# uploads and 2 refusals, the same behind two processes as behind one.
#   benchmarks/results_proxy.sh [sqlite|postgres] [ADDRESSES] [SEEDS_EACH]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
server="$here/build/server/zembrik-results"
load="$here/build/benchmarks/results_load"
store=${1:-sqlite}
addresses=${2:-20}
seeds_each=${3:-8}

work=$(mktemp -d)
chmod 711 "$work"
pids=()
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u nobody --); fi

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill -QUIT "$(cat "$work/nginx.pid")" 2>/dev/null && sleep 0.5
  [ -d "$work/pg/data" ] && "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

key=$(grep -o 'kTestKey = "[0-9a-f]*"' "$here/tests/server/upload_kit.h" | cut -d'"' -f2)
( umask 077; echo "$key" > "$work/upload.key" )

if [ "$store" = postgres ]; then
  mkdir "$work/pg"
  [ ${#as_owner[@]} -gt 0 ] && chown nobody "$work/pg"
  "${as_owner[@]}" "$pg_bin/initdb" -D "$work/pg/data" -U hv -A trust -E UTF8 >/dev/null
  pg_port=$(free_port)
  "${as_owner[@]}" "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
  database="postgresql://hv@127.0.0.1:$pg_port/postgres"
  servers=2
else
  database="sqlite:$work/runs.db"
  servers=1
fi

upstreams=""
for n in $(seq "$servers"); do
  : > "$work/server$n.out"
  "$server" --listen 127.0.0.1:0 --trusted-proxy 127.0.0.1 --key-file "$work/upload.key" --database "$database" \
    --public-url https://results.example.org --min-run-seconds 0 --access-log "$work/access$n.log" \
    >"$work/server$n.out" 2>"$work/server$n.log" &
  pids+=($!)
  for _ in $(seq 100); do
    base=$(sed -n 's/.*listening on \(http[^,]*\),.*/\1/p' "$work/server$n.out")
    [ -n "$base" ] && break
    sleep 0.1
  done
  [ -n "$base" ] || { echo "server $n did not start; see $work/server$n.log" >&2; exit 1; }
  upstreams+="    server ${base#http://};\n"
done

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
tls_port=$(free_port)
plain_port=$(free_port)
mkdir -m 777 "$work/nginx-tmp"
# The package's site, on private ports: the TLS listener, and a plain one
# beside it for the load program.
sed -e "s|^    server 127.0.0.1:8080;|$upstreams|" \
    -e "s|listen 443 ssl http2;|listen 127.0.0.1:$tls_port ssl http2;\n    listen 127.0.0.1:$plain_port;|" \
    -e "/listen \[::\]:443/d" \
    -e "s|/etc/ssl/zembrik-results/fullchain.pem|$work/cert.pem|" \
    -e "s|/etc/ssl/zembrik-results/privkey.pem|$work/key.pem|" \
    "$here/packaging/server/nginx.conf" > "$work/site.conf"
cat > "$work/nginx.conf" <<CONF
user nobody nogroup;
worker_processes 2;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log $work/nginx-access.log;
    client_body_temp_path $work/nginx-tmp/body;
    proxy_temp_path $work/nginx-tmp/proxy;
    fastcgi_temp_path $work/nginx-tmp/fastcgi;
    uwsgi_temp_path $work/nginx-tmp/uwsgi;
    scgi_temp_path $work/nginx-tmp/scgi;
    include $work/site.conf;
}
CONF
nginx -t -q -p "$work" -c "$work/nginx.conf"
nginx -p "$work" -c "$work/nginx.conf"
for _ in $(seq 50); do [ -f "$work/nginx.pid" ] && break; sleep 0.1; done

echo "== $servers server process(es) on $store behind nginx 127.0.0.1:$tls_port (TLS) and :$plain_port" \
  "($(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg))"
"$load" proxy "http://127.0.0.1:$plain_port" "$addresses" "$seeds_each"
echo "== through TLS: the client address the server logged for one request from 127.0.0.7"
curl -sk --interface 127.0.0.7 -o /dev/null -w 'HTTP %{http_code}, ' "https://127.0.0.1:$tls_port/healthz"
curl -sk -D - -o /dev/null "https://127.0.0.1:$tls_port/healthz" | grep -i '^strict-transport' | tr -d '\r'
grep -h '^[^ ]* 127.0.0.7 GET /healthz ' "$work"/access*.log
echo "== 502 answers in nginx's log: $(grep -c '" 502 ' "$work/nginx-access.log" || true)"
echo "== the last server's metrics, scraped from this machine"
curl -s "${base}/metrics" | grep -v '^#' | grep -v 'bucket{le="0.0[0-9]*[1-9]"}' || true

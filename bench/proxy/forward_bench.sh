#!/usr/bin/env bash
# Forwarding through the local server against the same requests sent straight to the upstream and
# through nginx as a reverse proxy (keep-alive on both legs): requests per second and p50/p99
# latency for 1 KiB and 20 KiB API answers and 200 KiB and 10 MiB bodies; the latency each proxy
# adds at one connection; and the local server's resident memory while a 1 GiB body streams to a
# slow reader. The upstream is nginx serving fixed files. Upstream, proxy and load generator each
# run on cores of their own, the same cores for both proxies. Loopback only, bounded runs.
#
#   bench/proxy/forward_bench.sh [BUILD_DIR | PATH/TO/nesk-local-proxy] [SECONDS]
#
# Needs nginx (nginx-light), wrk, curl and taskset. The table also goes to bench/results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:-$root/build}
seconds=${2:-8}
if [ -d "$target" ]; then server_bin=$target/proxy/nesk-local-proxy; else server_bin=$target; fi
for tool in nginx wrk curl taskset python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install nginx-light wrk curl)" >&2; exit 1; }
done
[ -x "$server_bin" ] || { echo "build the project first: $server_bin is missing" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A quarter of the processors for the upstream, a quarter for the proxy under test, the rest for wrk.
cpus=$(nproc)
[ "$cpus" -ge 4 ] || { echo "needs at least 4 processors to keep the three parties apart" >&2; exit 1; }
quarter=$(( cpus / 4 ))
upstream_cpus="0-$(( quarter - 1 ))"
proxy_cpus="$quarter-$(( 2 * quarter - 1 ))"
client_cpus="$(( 2 * quarter ))-$(( cpus - 1 ))"
client_threads=$(( cpus - 2 * quarter ))

mkdir -p "$work/www/api" "$work/ui" "$work/tmp"
head -c 1024 /dev/urandom | base64 -w 0 | head -c 1024 >"$work/www/api/1k.json"
head -c 20480 /dev/urandom | base64 -w 0 | head -c 20480 >"$work/www/api/20k.json"
head -c $(( 200 * 1024 )) /dev/urandom >"$work/www/api/200k.bin"
head -c $(( 10 * 1024 * 1024 )) /dev/urandom >"$work/www/api/10m.bin"
truncate -s 1G "$work/www/api/1g.bin"
echo '<!doctype html>' >"$work/ui/index.html"
# nginx's workers run as an unprivileged user.
chmod 755 "$work" "$work/www" "$work/www/api"
chmod 644 "$work"/www/api/*

read -r upstream_port nginx_port ours_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(3)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

nginx_conf() {  # name workers body
  cat >"$work/$1.conf" <<CONF
worker_processes $2;
worker_cpu_affinity auto;
daemon off;
pid $work/$1.pid;
error_log $work/$1-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 120s;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  types { application/json json; }
  default_type application/octet-stream;
  $3
}
CONF
}
nginx_conf upstream "$quarter" "server { listen 127.0.0.1:$upstream_port; root $work/www; }"
nginx_conf reverse "$quarter" "
  upstream studio { server 127.0.0.1:$upstream_port; keepalive 256; }
  server {
    listen 127.0.0.1:$nginx_port;
    location /api/ {
      proxy_pass http://studio;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
      proxy_set_header Host \$http_host;
    }
  }"

taskset -c "$upstream_cpus" nginx -c "$work/upstream.conf" -p "$work" &
pids+=($!)
taskset -c "$proxy_cpus" nginx -c "$work/reverse.conf" -p "$work" &
pids+=($!)
taskset -c "$proxy_cpus" "$server_bin" --address "127.0.0.1:$ours_port" "$work/ui" \
  "http://127.0.0.1:$upstream_port" >/dev/null &
ours_pid=$!
pids+=($ours_pid)
for port in $upstream_port $nginx_port $ours_port; do
  for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/api/1k.json" && continue 2; sleep 0.1; done
  echo "server on $port does not answer" >&2
  cat "$work"/*-error.log >&2 2>/dev/null || true
  exit 1
done

# wrk's latency in milliseconds.
to_ms='function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }'
run_wrk() {  # port path connections threads -> "req/s p50 p99" (ms)
  taskset -c "$client_cpus" wrk -t "$4" -c "$3" -d "${seconds}s" --latency \
    "http://127.0.0.1:$1$2" >"$work/wrk.txt"
  if grep -q 'Non-2xx\|Socket errors' "$work/wrk.txt"; then
    echo "errors from http://127.0.0.1:$1$2:" >&2
    grep 'Non-2xx\|Socket errors' "$work/wrk.txt" >&2
  fi
  awk "$to_ms"' /Requests\/sec/ {rps=$2} /^ +50%/ {p50=ms($2)} /^ +99%/ {p99=ms($2)}
       END {printf "%.0f %.3f %.3f\n", rps, p50, p99}' "$work/wrk.txt"
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

{
  echo "Forwarding, $cpus CPUs: upstream on $upstream_cpus, proxies on $proxy_cpus, wrk on $client_cpus" \
       "($client_threads threads), ${seconds}s per run, HTTP/1.1 keep-alive on every leg"
  echo
  echo "| answer | connections | path | requests/s | p50 ms | p99 ms |"
  echo "|---|---|---|---|---|---|"
  for spec in "1k.json 64" "20k.json 64" "200k.bin 64" "10m.bin 16"; do
    read -r file connections <<<"$spec"
    for leg in "direct $upstream_port" "nginx $nginx_port" "local-server $ours_port"; do
      read -r name port <<<"$leg"
      read -r rps p50 p99 < <(run_wrk "$port" "/api/$file" "$connections" "$client_threads")
      echo "| $file | $connections | $name | $rps | $p50 | $p99 |"
    done
  done
  echo
  echo "Latency at one connection (1k.json, p50 and p99 in ms; added = proxy p50 - direct p50):"
  echo
  echo "| path | p50 ms | p99 ms | added p50 ms |"
  echo "|---|---|---|---|"
  read -r _ direct50 direct99 < <(run_wrk "$upstream_port" /api/1k.json 1 1)
  echo "| direct | $direct50 | $direct99 | - |"
  for leg in "nginx $nginx_port" "local-server $ours_port"; do
    read -r name port <<<"$leg"
    read -r _ p50 p99 < <(run_wrk "$port" /api/1k.json 1 1)
    echo "| $name | $p50 | $p99 | $(awk -v a="$p50" -v b="$direct50" 'BEGIN {printf "%.3f", a - b}') |"
  done
  echo
  # A reader at 20 MB/s: the upstream could send far faster, so the local server must hold it back.
  before=$(rss_kib "$ours_pid")
  taskset -c "$client_cpus" curl -s --limit-rate 20M -o /dev/null \
    "http://127.0.0.1:$ours_port/api/1g.bin" &
  reader=$!
  pids+=($reader)
  peak=$before
  for _ in $(seq $(( seconds * 4 ))); do
    sleep 0.25
    now=$(rss_kib "$ours_pid")
    [ "$now" -gt "$peak" ] && peak=$now
  done
  kill "$reader" 2>/dev/null || true
  echo "Resident memory of the local server while 1 GiB streams to a 20 MB/s reader:" \
       "$(( before / 1024 )) MiB before, $(( peak / 1024 )) MiB at most during $(( seconds ))s."
} | tee "$work/table.md"

mkdir -p "$root/bench/results"
cp "$work/table.md" "$root/bench/results/forward_bench-$(date +%Y%m%d-%H%M%S).md"

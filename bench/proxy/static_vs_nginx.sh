#!/usr/bin/env bash
# Static-file throughput and latency of the local server against nginx serving the same directory
# on the same cores: 1 KiB, 20 KiB and 200 KiB files, HTTP/1.1 (wrk) and cleartext HTTP/2 (h2load).
# Loopback only, ephemeral ports, bounded runs; servers and clients pinned to separate cores.
#
#   bench/proxy/static_vs_nginx.sh [BUILD_DIR] [SECONDS] [ROUNDS]
#
# Each figure is the median of ROUNDS runs (default 3), the two servers taking turns, so that other
# load on the machine weighs on both alike.
#
# Needs nginx (nginx-light), wrk and h2load (nghttp2-client). Results also go to bench/results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-5}
rounds=${3:-3}
server_bin=$build/proxy/nesk-local-proxy
source "$root/bench/proxy/bench-lib.sh"
require_tools "apt-get install nginx-light wrk nghttp2-client" nginx wrk h2load taskset python3 curl
require_binary "$server_bin"

# Half of the processors for the servers, the other half for the load generators.
cpus=$(nproc)
half=$(( cpus / 2 > 0 ? cpus / 2 : 1 ))
server_cpus="0-$(( half - 1 ))"
client_cpus="$half-$(( cpus - 1 ))"
[ "$cpus" -ge 2 ] || client_cpus=0
client_threads=$(( cpus - half > 0 ? cpus - half : 1 ))

mkdir -p "$work/www"
for size in 1 20 200; do head -c $(( size * 1024 )) /dev/urandom >"$work/www/${size}k.bin"; done
# nginx's workers run as an unprivileged user.
chmod 755 "$work" "$work/www"
chmod 644 "$work"/www/*

read -r ours nginx_h1 nginx_h2 < <(free_ports 3)
nginx_conf nginx "$half" "server {
    listen 127.0.0.1:$nginx_h1;
    listen 127.0.0.1:$nginx_h2 http2;
    root $work/www;
    add_header Cache-Control no-cache;
  }"

taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
taskset -c "$server_cpus" "$server_bin" --address "127.0.0.1:$ours" "$work/www" >/dev/null &
pids+=($!)
wait_answering /1k.bin "$ours" "$nginx_h1"

run_wrk() {  # port file -> "req/s p50 p99"
  taskset -c "$client_cpus" wrk -t "$client_threads" -c 64 -d "${seconds}s" --latency \
    "http://127.0.0.1:$1/$2" >"$work/wrk.txt"
  awk '/Requests\/sec/ {rps=$2} /^ +50%/ {p50=$2} /^ +99%/ {p99=$2} END {printf "%.0f %s %s\n", rps, p50, p99}' "$work/wrk.txt"
}
run_h2load() {  # port file -> "req/s mean max"
  taskset -c "$client_cpus" h2load -t "$client_threads" -c 16 -m 16 -D "$seconds" --warm-up-time=1 \
    "http://127.0.0.1:$1/$2" >"$work/h2load.txt" 2>&1
  grep -q ' 0 failed' "$work/h2load.txt" || { echo "h2load failures:" >&2; grep requests: "$work/h2load.txt" >&2; }
  awk '/^finished in/ {gsub(",", "", $4); rps=$4} /^time for request:/ {mean=$6; max=$5} END {printf "%.0f %s %s\n", rps, mean, max}' \
    "$work/h2load.txt"
}

{
  echo "Static files, $cpus CPUs: servers on $server_cpus, load on $client_cpus;" \
       "median of $rounds runs of ${seconds}s each, the servers taking turns;" \
       "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| file | protocol | server | requests/s | latency |"
  echo "|---|---|---|---|---|"
  for file in 1k.bin 20k.bin 200k.bin; do
    for tool in wrk h2load; do
      : >"$work/ours.txt"
      : >"$work/nginx.txt"
      for (( i = 0; i < rounds; i++ )); do
        if [ "$tool" = wrk ]; then
          run_wrk "$ours" "$file" >>"$work/ours.txt"
          run_wrk "$nginx_h1" "$file" >>"$work/nginx.txt"
        else
          run_h2load "$ours" "$file" >>"$work/ours.txt"
          run_h2load "$nginx_h2" "$file" >>"$work/nginx.txt"
        fi
      done
      for name in ours nginx; do
        read -r rps a b < <(median "$work/$name.txt")
        label=$([ "$name" = ours ] && echo "local server" || echo nginx)
        if [ "$tool" = wrk ]; then
          echo "| $file | HTTP/1.1 (wrk, 64 conns) | $label | $rps | p50 $a, p99 $b |"
        else
          echo "| $file | HTTP/2 (h2load, 16x16) | $label | $rps | mean $a, max $b |"
        fi
      done
    done
  done
} | tee "$work/table.md"

mkdir -p "$root/bench/results"
cp "$work/table.md" "$root/bench/results/static_vs_nginx-$(date +%Y%m%d-%H%M%S).md"

#!/usr/bin/env bash
# Forwarding through the local server against the same requests sent straight to the upstream and
# through nginx as a reverse proxy (keep-alive on both legs): requests per second and p50/p99
# latency for 1 KiB and 20 KiB API answers and 200 KiB and 10 MiB bodies; the latency each proxy
# adds at one connection; and the local server's resident memory while a 1 GiB body streams to a
# slow reader. The upstream is nginx serving fixed files. Upstream, proxy and load generator each
# run on cores of their own, the same cores for both proxies. Loopback only, bounded runs.
#
#   bench/proxy/forward_bench.sh [BUILD_DIR | PATH/TO/nesk-local-proxy] [SECONDS] [ROUNDS] [BASELINE]
#
# BASELINE, a build directory or binary of another version of the local server (say, of the branch
# a change starts from), runs beside it as one more path, so the two compare in the same run.
#
# Each figure is the median of ROUNDS runs, the paths taking turns, so a busy machine skews
# them alike. The proxies' processor time per request is measured too: it hardly depends on the
# machine's load. Each party runs in a session, and so a scheduling group, of its own: on a shared
# machine a group's share of the cores follows how busy it already is, which would favour whichever
# proxy happens to be busier rather than the faster one. Needs nginx (nginx-light), wrk, curl and taskset. The table also goes to
# bench/results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
target=${1:-$root/build}
seconds=${2:-5}
rounds=${3:-3}
baseline=${4:-}
server_binary() { if [ -d "$1" ]; then echo "$1/proxy/nesk-local-proxy"; else echo "$1"; fi; }
server_bin=$(server_binary "$target")
source "$root/bench/proxy/bench-lib.sh"
require_tools "apt-get install nginx-light wrk curl" nginx wrk curl taskset python3
require_binary "$server_bin"
if [ -n "$baseline" ]; then baseline_bin=$(server_binary "$baseline"); require_binary "$baseline_bin"; fi

# A quarter of the processors for the upstream, a quarter for the proxy under test, the rest for wrk.
cpus=$(nproc)
[ "$cpus" -ge 4 ] || { echo "needs at least 4 processors to keep the three parties apart" >&2; exit 1; }
quarter=$(( cpus / 4 ))
upstream_cpus="0-$(( quarter - 1 ))"
proxy_cpus="$quarter-$(( 2 * quarter - 1 ))"
client_cpus="$(( 2 * quarter ))-$(( cpus - 1 ))"
client_threads=$(( cpus - 2 * quarter ))

mkdir -p "$work/www/api" "$work/ui"
head -c 1024 /dev/urandom | base64 -w 0 | head -c 1024 >"$work/www/api/1k.json"
head -c 20480 /dev/urandom | base64 -w 0 | head -c 20480 >"$work/www/api/20k.json"
head -c $(( 200 * 1024 )) /dev/urandom >"$work/www/api/200k.bin"
head -c $(( 10 * 1024 * 1024 )) /dev/urandom >"$work/www/api/10m.bin"
truncate -s 1G "$work/www/api/1g.bin"
echo '<!doctype html>' >"$work/ui/index.html"
# nginx's workers run as an unprivileged user.
chmod 755 "$work" "$work/www" "$work/www/api"
chmod 644 "$work"/www/api/*

read -r upstream_port nginx_port ours_port baseline_port < <(free_ports 4)

http_extra="keepalive_timeout 120s;
  types { application/json json; }"
nginx_conf upstream "$quarter" "$http_extra
  server { listen 127.0.0.1:$upstream_port; root $work/www; }"
nginx_conf reverse "$quarter" "$http_extra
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

setsid taskset -c "$upstream_cpus" nginx -c "$work/upstream.conf" -p "$work" &
pids+=($!)
setsid taskset -c "$proxy_cpus" nginx -c "$work/reverse.conf" -p "$work" &
nginx_pid=$!
pids+=($nginx_pid)
setsid taskset -c "$proxy_cpus" "$server_bin" --address "127.0.0.1:$ours_port" "$work/ui" \
  "http://127.0.0.1:$upstream_port" >/dev/null &
ours_pid=$!
pids+=($ours_pid)
wait_answering /api/1k.json "$upstream_port" "$nginx_port" "$ours_port"
if [ -n "$baseline" ]; then
  setsid taskset -c "$proxy_cpus" "$baseline_bin" --address "127.0.0.1:$baseline_port" "$work/ui" \
    "http://127.0.0.1:$upstream_port" >/dev/null &
  baseline_pid=$!
  pids+=($baseline_pid)
  wait_answering /api/1k.json "$baseline_port"
fi

# Processor time of the given processes and their children's threads, in clock ticks.
ticks() {
  local pid total=0
  for pid in "$@"; do
    [ -r "/proc/$pid/stat" ] || continue
    total=$(( total + $(awk '{print $14 + $15}' "/proc/$pid/stat") ))
  done
  echo "$total"
}
hz=$(getconf CLK_TCK)
nginx_reverse_pids() { echo "$nginx_pid $(pgrep -P "$nginx_pid" | tr '\n' ' ')"; }

# wrk's latency in milliseconds.
to_ms='function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }'
run_wrk() {  # port path connections threads [pids] -> "req/s p50 p99 cpu-us-per-request" (ms)
  local port=$1 path=$2 connections=$3 threads=$4
  shift 4
  local before after
  before=$(ticks "$@")
  setsid -w taskset -c "$client_cpus" wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency \
    "http://127.0.0.1:$port$path" >"$work/wrk.txt"
  after=$(ticks "$@")
  if grep -q 'Non-2xx\|Socket errors' "$work/wrk.txt"; then
    echo "errors from http://127.0.0.1:$port$path:" >&2
    grep 'Non-2xx\|Socket errors' "$work/wrk.txt" >&2
  fi
  awk -v ticks=$(( after - before )) -v hz="$hz" -v measured=$# "$to_ms"'
       /requests in/ {requests=$1} /Requests\/sec/ {rps=$2} /^ +50%/ {p50=ms($2)} /^ +99%/ {p99=ms($2)}
       END {cpu = measured && requests ? sprintf("%.0f", ticks / hz * 1e6 / requests) : "-";
            printf "%.0f %.3f %.3f %s\n", rps, p50, p99, cpu}' "$work/wrk.txt"
}
# Runs one load on the paths in turn, ROUNDS times; prints a table row per path.
compare() {  # label path connections threads
  local label=$1 path=$2 connections=$3 threads=$4 i legs=("direct direct" "nginx nginx" "ours local-server")
  : >"$work/direct.txt"; : >"$work/nginx.txt"; : >"$work/ours.txt"; : >"$work/baseline.txt"
  [ -n "$baseline" ] && legs+=("baseline baseline")
  for (( i = 0; i < rounds; i++ )); do
    run_wrk "$upstream_port" "$path" "$connections" "$threads" >>"$work/direct.txt"
    # shellcheck disable=SC2046
    run_wrk "$nginx_port" "$path" "$connections" "$threads" $(nginx_reverse_pids) >>"$work/nginx.txt"
    run_wrk "$ours_port" "$path" "$connections" "$threads" "$ours_pid" >>"$work/ours.txt"
    if [ -n "$baseline" ]; then
      run_wrk "$baseline_port" "$path" "$connections" "$threads" "$baseline_pid" >>"$work/baseline.txt"
    fi
  done
  for leg in "${legs[@]}"; do
    read -r file name <<<"$leg"
    read -r rps p50 p99 cpu < <(median "$work/$file.txt")
    echo "| $label | $connections | $name | $rps | $p50 | $p99 | $cpu |"
  done
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

{
  echo "Forwarding, $cpus CPUs: upstream on $upstream_cpus, proxies on $proxy_cpus, wrk on $client_cpus" \
       "($client_threads threads); HTTP/1.1 keep-alive on every leg; median of $rounds runs of ${seconds}s," \
       "the paths taking turns; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "| answer | connections | path | requests/s | p50 ms | p99 ms | proxy CPU us/request |"
  echo "|---|---|---|---|---|---|---|"
  compare 1k.json /api/1k.json 64 "$client_threads"
  compare 20k.json /api/20k.json 64 "$client_threads"
  compare 200k.bin /api/200k.bin 64 "$client_threads"
  compare 10m.bin /api/10m.bin 16 "$client_threads"
  echo
  echo "At one connection (1k.json); added = the path's p50 - the direct p50:"
  echo
  echo "| answer | connections | path | requests/s | p50 ms | p99 ms | proxy CPU us/request |"
  echo "|---|---|---|---|---|---|---|"
  compare 1k.json /api/1k.json 1 1 | tee "$work/single.md"
  direct50=$(awk -F'|' '$4 ~ /direct/ {print $6}' "$work/single.md")
  for name in nginx local-server ${baseline:+baseline}; do
    p50=$(awk -F'|' -v n="$name" '$4 ~ n {print $6}' "$work/single.md")
    echo "- added by $name: $(awk -v a="$p50" -v b="$direct50" 'BEGIN {printf "%.3f", a - b}') ms"
  done
  echo
  # A reader at 20 MB/s: the upstream could send far faster, so the local server must hold it back.
  before=$(rss_kib "$ours_pid")
  taskset -c "$client_cpus" curl -s --limit-rate 20M -o /dev/null \
    "http://127.0.0.1:$ours_port/api/1g.bin" &
  reader=$!
  pids+=($reader)
  peak=$before
  window=$(( seconds > 10 ? seconds : 10 ))
  for _ in $(seq $(( window * 4 ))); do
    sleep 0.25
    now=$(rss_kib "$ours_pid")
    [ "$now" -gt "$peak" ] && peak=$now
  done
  kill "$reader" 2>/dev/null || true
  echo "Resident memory of the local server while 1 GiB streams to a 20 MB/s reader:" \
       "$(( before / 1024 )) MiB before, $(( peak / 1024 )) MiB at most during ${window}s."
} | tee "$work/table.md"

mkdir -p "$root/bench/results"
cp "$work/table.md" "$root/bench/results/forward_bench-$(date +%Y%m%d-%H%M%S).md"

#!/usr/bin/env bash
# The local server under a long load while it forwards to a loopback upstream with faults: wrk
# holds CONNECTIONS connections for SECONDS on a mix of 1 KiB, 200 KiB and streamed answers, while
# other clients leave in the middle of answers and meet an upstream that stalls, closes early or
# resets. Reports requests per second, errors by kind, and the server's resident memory and open
# descriptors at the start, in the middle, at the end of the load and after the clients are gone.
#
#   bench/proxy/soak.sh [BUILD_DIR] [SECONDS] [CONNECTIONS]      (defaults: build, 60, 256)
#
# Memory and descriptors count as flat when the end of the load (3 s before it stops) lies within
# 10% of the middle. Loopback only;
# the load ends after SECONDS. The report also goes to bench/results/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-60}
[ "$seconds" -ge 10 ] || { echo "SECONDS must be at least 10" >&2; exit 1; }
connections=${3:-256}
source "$root/bench/proxy/bench-lib.sh"
install_tools wrk:wrk curl:curl python3:python3 util-linux:taskset
server_bin=$build/proxy/nesk-local-proxy
upstream_bin=$build/bench/proxy/nesk-soak-upstream
require_binary "$server_bin"
require_binary "$upstream_bin"

cpus=$(nproc)
[ "$cpus" -ge 4 ] || { echo "needs at least 4 processors to keep the parties apart" >&2; exit 1; }
quarter=$(( cpus / 4 ))
upstream_cpus="0-$(( quarter - 1 ))"
proxy_cpus="$quarter-$(( 2 * quarter - 1 ))"
client_cpus="$(( 2 * quarter ))-$(( cpus - 1 ))"
client_threads=$(( cpus - 2 * quarter ))

mkdir -p "$work/ui"
echo '<!doctype html>' >"$work/ui/index.html"
read -r upstream_port proxy_port < <(free_ports 2)

taskset -c "$upstream_cpus" "$upstream_bin" "$upstream_port" "$quarter" >/dev/null &
pids+=($!)
taskset -c "$proxy_cpus" "$server_bin" --address "127.0.0.1:$proxy_port" "$work/ui" \
  "http://127.0.0.1:$upstream_port" >/dev/null 2>"$work/proxy-stderr.txt" &
proxy_pid=$!
pids+=($proxy_pid)
wait_answering /api/1k "$proxy_port"

rss_mib() { awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$proxy_pid/status"; }
fds() { ls "/proc/$proxy_pid/fd" | wc -l; }
sample() { echo "$(rss_mib) $(fds)"; }

start=$(sample)
# Every 5 s through the load, so a slow climb shows apart from the allocator's warm-up.
( while kill -0 "$proxy_pid" 2>/dev/null; do echo "$(sample)" >>"$work/series.txt"; sleep 5; done ) &
series_pid=$!
pids+=($series_pid)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
taskset -c "$client_cpus" python3 "$root/bench/proxy/soak_faults.py" "$proxy_port" "$seconds" >"$work/faults.txt" &
faults_pid=$!
pids+=($faults_pid)
taskset -c "$client_cpus" wrk -t "$client_threads" -c "$connections" -d "${seconds}s" --timeout 10s \
  -s "$root/bench/proxy/soak_mix.lua" "http://127.0.0.1:$proxy_port" >"$work/wrk.txt" &
wrk_pid=$!
pids+=($wrk_pid)
# The end of the load is sampled a little before wrk stops, while every connection is still open.
sleep $(( seconds / 2 ))
middle=$(sample)
load_middle=$(cut -d' ' -f1-3 /proc/loadavg)
sleep $(( seconds - seconds / 2 - 3 ))
end=$(sample)
wait "$wrk_pid"
wait "$faults_pid"
sleep 2
after=$(sample)
kill "$series_pid" 2>/dev/null || true
kill -0 "$proxy_pid" 2>/dev/null || { echo "the local server died" >&2; cat "$work/proxy-stderr.txt" >&2; exit 1; }

within() {  # END MIDDLE: "yes" when END is within 10% of MIDDLE
  awk -v e="$1" -v m="$2" 'BEGIN { d = e - m; if (d < 0) d = -d; print (d <= 0.1 * m) ? "yes" : "no" }'
}
read -r rss_start fd_start <<<"$start"
read -r rss_middle fd_middle <<<"$middle"
read -r rss_end fd_end <<<"$end"
read -r rss_after fd_after <<<"$after"
requests=$(awk '/requests in/ {print $1}' "$work/wrk.txt")
rps=$(awk '/Requests\/sec/ {printf "%.0f", $2}' "$work/wrk.txt")
socket_errors=$(grep 'Socket errors' "$work/wrk.txt" | sed 's/^ *Socket errors: *//' || true)
non2xx=$(awk '/Non-2xx/ {print $NF}' "$work/wrk.txt")

{
  echo "Soak: ${seconds}s, $connections wrk connections ($client_threads threads) on a mix of 1 KiB (80%)," \
       "200 KiB (10%) and streamed 64 KiB (10%) answers, beside the fault clients; $cpus CPUs:" \
       "upstream on $upstream_cpus, local server on $proxy_cpus, clients on $client_cpus;" \
       "load average $load_before before, $load_middle in the middle."
  echo
  echo "- wrk: $requests answers, $rps requests/s; socket errors: ${socket_errors:-none}; non-2xx answers: ${non2xx:-0}"
  echo "- fault clients (count, then outcomes):"
  sed 's/^/  - /' "$work/faults.txt"
  echo
  echo "| local server | start | middle | end of load (-3 s) | clients gone (+2 s) | end within 10% of middle |"
  echo "|---|---|---|---|---|---|"
  echo "| resident memory (MiB) | $rss_start | $rss_middle | $rss_end | $rss_after | $(within "$rss_end" "$rss_middle") |"
  echo "| open descriptors | $fd_start | $fd_middle | $fd_end | $fd_after | $(within "$fd_end" "$fd_middle") |"
  echo
  echo "Every 5 s: resident memory (MiB) $(cut -d' ' -f1 "$work/series.txt" | paste -sd' ');" \
       "descriptors $(cut -d' ' -f2 "$work/series.txt" | paste -sd' ')"
} | tee "$work/report.md"

mkdir -p "$root/bench/results"
cp "$work/report.md" "$root/bench/results/soak-$(date +%Y%m%d-%H%M%S).md"

# Shared by the proxy benchmarks (sourced, not run): checks, a work directory whose background
# processes end with the script, free loopback ports, nginx configurations, and medians.

# require_tools HINT TOOL...: stops with the install hint when a tool is missing.
require_tools() {
  local hint=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool ($hint)" >&2; exit 1; }
  done
}

# install_tools PACKAGE:TOOL...: installs each Debian package whose tool is missing (as root or
# through sudo), then checks that every tool is there.
install_tools() {
  local tool missing=() sudo=()
  for tool in "$@"; do command -v "${tool#*:}" >/dev/null || missing+=("${tool%%:*}"); done
  if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  for tool in "$@"; do require_tools "apt-get install ${tool%%:*}" "${tool#*:}"; done
}

require_binary() {
  [ -x "$1" ] || { echo "build the project first: $1 is missing" >&2; exit 1; }
}

# Sets `work` to a fresh directory and `pids` to the list of background processes; both are
# cleaned up when the script exits.
work=$(mktemp -d)
pids=()
bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap bench_cleanup EXIT

# free_ports N: N loopback ports free at the moment of asking, on one line.
free_ports() {
  python3 -c '
import socket, sys
s = [socket.socket() for _ in range(int(sys.argv[1]))]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])' "$1"
}

# nginx_conf NAME WORKERS HTTP_BODY: writes $work/NAME.conf for a foreground nginx that keeps its
# pid, error log and temporary files in $work; HTTP_BODY adds directives and servers to `http`.
nginx_conf() {
  mkdir -p "$work/tmp"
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
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  default_type application/octet-stream;
  $3
}
CONF
}

# wait_answering PATH PORT...: waits until each port answers PATH, or stops with the nginx logs.
wait_answering() {
  local path=$1 port
  shift
  for port in "$@"; do
    for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port$path" && continue 2; sleep 0.1; done
    echo "server on $port does not answer" >&2
    cat "$work"/*-error.log >&2 2>/dev/null || true
    exit 1
  done
}

# median FILE: the line with the median requests/s among the lines of FILE.
median() { sort -n "$1" | sed -n "$(( ($(wc -l <"$1") + 1) / 2 ))p"; }

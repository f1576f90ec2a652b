#!/usr/bin/env bash
# The standalone local server as a real process on 127.0.0.1:1420: curl over HTTP/1.1 and HTTP/2,
# h2load, a second copy refused at the bind with the system's text, a restart that binds at once,
# a missing UI directory, and a standard output that nobody reads.
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
check() { echo "ok: $*"; }

line='Nesk Rovov local proxy on http://127.0.0.1:1420'
url=http://127.0.0.1:1420

port_busy() { (exec 3<>/dev/tcp/127.0.0.1/1420) 2>/dev/null; }

# Other programs on this machine may hold the port for a moment: wait for it, bounded.
for _ in $(seq 300); do port_busy || break; sleep 0.2; done
port_busy && fail "port 1420 stays busy"

# start NAME ARGS...: starts the server in the background and waits for its standard-output line.
start() {
  local name=$1; shift
  "$bin" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  server=$!
  pids+=("$server")
  for _ in $(seq 100); do
    [ -s "$work/$name.out" ] && return 0
    kill -0 "$server" 2>/dev/null || fail "$name exited: $(cat "$work/$name.err")"
    sleep 0.1
  done
  fail "$name printed no line"
}
stop() { kill "$1"; wait "$1" 2>/dev/null || true; }

mkdir -p "$work/ui"
printf '<!doctype html><title>Nesk</title>' >"$work/ui/index.html"

start first "$work/ui" http://127.0.0.1:9
[ "$(cat "$work/first.out")" = "$line" ] || fail "stdout line: $(cat "$work/first.out")"
check "standard-output line"

for flags in "" "--http2-prior-knowledge"; do
  # shellcheck disable=SC2086
  root=$(curl -sf $flags "$url/")
  # shellcheck disable=SC2086
  index=$(curl -sf $flags "$url/index.html")
  [ "$root" = '<!doctype html><title>Nesk</title>' ] || fail "curl $flags /: $root"
  [ "$index" = "$root" ] || fail "curl $flags /index.html differs"
done
[ "$(curl -s -o /dev/null -w '%{http_version}' --http2-prior-knowledge "$url/")" = 2 ] || fail "not HTTP/2"
check "curl fetches / and /index.html over HTTP/1.1 and HTTP/2"

h2load -n 2000 -c 4 -m 10 "$url/index.html" >"$work/h2load.txt" 2>&1 || fail "h2load: $(cat "$work/h2load.txt")"
grep -q '2000 succeeded' "$work/h2load.txt" || fail "h2load: $(grep requests: "$work/h2load.txt")"
check "h2load: 2000 requests succeeded"

status=0
timeout 20 "$bin" "$work/ui" >"$work/second.out" 2>"$work/second.err" || status=$?
[ "$status" = 1 ] || fail "second copy exit status $status"
[ "$(cat "$work/second.err")" = "local server exited: Address already in use (os error 98)" ] ||
  fail "second copy stderr: $(cat "$work/second.err")"
[ ! -s "$work/second.out" ] || fail "second copy printed: $(cat "$work/second.out")"
check "a second copy stops at the bind with the system's text"

# Connections the server closes itself leave TIME_WAIT behind on its side.
for _ in 1 2 3; do curl -sf -H 'Connection: close' "$url/" >/dev/null; done
stop "$server"
start restarted "$work/ui" http://127.0.0.1:9
[ "$(cat "$work/restarted.out")" = "$line" ] || fail "restart line"
check "a copy started right after the first ended binds at once"
stop "$server"

start missing "$work/does-not-exist" http://127.0.0.1:9
code=$(curl -s -o "$work/body" -w '%{http_code}' "$url/")
[ "$code" = 404 ] && [ ! -s "$work/body" ] || fail "missing UI dir: / answered $code"
code=$(curl -s -o "$work/body" -w '%{http_code}' "$url/api/assets")
[ "$code" = 502 ] && grep -q '^upstream: ' "$work/body" || fail "missing UI dir: /api/assets answered $code"
check "a missing UI directory: the server starts, forwards, and answers 404"
stop "$server"

# Standard output is a pipe whose reader has already gone: the line cannot be written, and the
# server serves all the same.
exec {unread}> >(:)
wait $!
"$bin" "$work/ui" http://127.0.0.1:9 >&"$unread" 2>"$work/unread.err" &
server=$!
pids+=("$server")
exec {unread}>&-
for _ in $(seq 100); do
  curl -sf -o /dev/null "$url/" && break
  kill -0 "$server" 2>/dev/null || { wait "$server" || fail "standard output without a reader ended the server: status $?"; }
  sleep 0.1
done
[ "$(curl -sf "$url/")" = '<!doctype html><title>Nesk</title>' ] || fail "standard output without a reader: no answer"
check "standard output without a reader: the server serves all the same"
stop "$server"

echo "7 passed, 0 failed"

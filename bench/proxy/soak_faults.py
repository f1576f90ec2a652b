"""Clients that misbehave, or that meet an upstream that does, for the soak benchmark.

Each kind runs in its own thread until the time is up and counts its outcomes; the expected
outcome of each kind is named first. Prints one line per kind at the end.

    soak_faults.py PORT SECONDS
"""
import collections
import socket
import struct
import sys
import threading
import time

port = int(sys.argv[1])
deadline = time.monotonic() + float(sys.argv[2])
request = "GET {} HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port


def connect(path):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request.format(path).encode())
    return s


def reset_close(s):
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def read_head(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(65536)
        if not chunk:
            return None, data
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.decode("latin-1"), rest


def abort_mid_answer(path):
    s = connect(path)
    head, rest = read_head(s)
    if head is None or " 200 " not in head.split("\r\n")[0]:
        s.close()
        return "no answer" if head is None else "status " + head.split("\r\n")[0]
    while len(rest) < 4096:
        chunk = s.recv(4096)
        if not chunk:
            s.close()
            return "ended before the client left"
        rest += chunk
    reset_close(s)
    return "left mid-answer"


def stall():
    s = connect("/api/stall")
    s.settimeout(1.0)
    try:
        data = s.recv(1)
        outcome = "answered" if data else "closed by the server"
    except socket.timeout:
        outcome = "left while the upstream stalled"
    s.close()
    return outcome


def close_early():
    s = connect("/api/close-early")
    head, rest = read_head(s)
    if head is None:
        # The upstream's head and its close arrived together: the answer was cut before its head.
        s.close()
        return "cut off before the head"
    if " 200 " not in head.split("\r\n")[0]:
        s.close()
        return "status " + head.split("\r\n")[0]
    total = len(rest)
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        total += len(chunk)
    s.close()
    return "cut off after the head" if total < 204800 else "complete (unexpected)"


def upstream_reset():
    s = connect("/api/reset")
    head, body = read_head(s)
    if head is None:
        s.close()
        return "no answer"
    # The text is short: it arrives whole, with its length or as one chunk and the last chunk.
    fields = {name.strip().lower(): value.strip()
              for name, _, value in (f.partition(":") for f in head.split("\r\n")[1:])}
    chunked = fields.get("transfer-encoding", "").lower() == "chunked"
    length = int(fields.get("content-length", "0"))
    while (chunked and not body.endswith(b"0\r\n\r\n")) or (not chunked and len(body) < length):
        chunk = s.recv(65536)
        if not chunk:
            break
        body += chunk
    s.close()
    if chunked:
        body = body.partition(b"\r\n")[2]
    line = head.split("\r\n")[0]
    return "502 \"upstream: ...\"" if " 502 " in line and body.startswith(b"upstream: ") else "status " + line


kinds = collections.OrderedDict([
    ("client leaves mid-answer (200 KiB)", (lambda: abort_mid_answer("/api/200k"), 0.01)),
    ("client leaves mid-answer (streamed)", (lambda: abort_mid_answer("/api/stream"), 0.01)),
    ("upstream stalls", (stall, 0.0)),
    ("upstream closes early", (close_early, 0.01)),
    ("upstream resets", (upstream_reset, 0.01)),
])
counts = {kind: collections.Counter() for kind in kinds}


def run(kind, action, pause):
    while time.monotonic() < deadline:
        try:
            counts[kind][action()] += 1
        except OSError as error:
            counts[kind]["client error: " + type(error).__name__] += 1
        time.sleep(pause)


threads = [threading.Thread(target=run, args=(kind, *settings)) for kind, settings in kinds.items()]
for t in threads:
    t.start()
for t in threads:
    t.join()
for kind in kinds:
    outcomes = ", ".join("%s %d" % item for item in counts[kind].most_common())
    print("%s: %d (%s)" % (kind, sum(counts[kind].values()), outcomes))

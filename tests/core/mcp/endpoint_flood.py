#!/usr/bin/env python3
"""Loads an MCP endpoint on 127.0.0.1 the way any local program could, and reports one JSON
line on stdout.

  endpoint_flood.py crowd PORT TOKEN SECONDS
    500 connections that send nothing and 64 clients that send one request without the
    token and keep their socket; each of them comes back about a second after the server
    drops it.
    Meanwhile a client with the token, a process of its own as a real client would be,
    pings every 200 ms, each time on a new connection, and reports how long the slowest
    ping took and which failed.

  endpoint_flood.py bodies PORT TOKEN CLIENTS BODY_BYTES HOLD_SECONDS
    CLIENTS clients with the token each announce a body of BODY_BYTES and send all of it but
    its last byte, then hold their socket for HOLD_SECONDS; reports the status each got
    ("held" for none).

Traffic goes to 127.0.0.1 only, bounded in connections and time.
"""
import json
import random
import selectors
import socket
import subprocess
import sys
import threading
import time

HOST = "127.0.0.1"
IDLE_CONNECTIONS = 500
TOKENLESS_CLIENTS = 64
MOST_CONNECTS = 40000
COMEBACK_SECONDS = (0.5, 1.5)


def head(port, token, length, method="POST"):
    lines = ["%s /mcp HTTP/1.1" % method, "Host: %s:%d" % (HOST, port)]
    if token:
        lines.append("Authorization: Bearer " + token)
    lines += ["Content-Type: application/json", "Content-Length: %d" % length, "", ""]
    return "\r\n".join(lines).encode()


def request(port, token, body):
    return head(port, token, len(body)) + body


def read_answer(sock, deadline):
    data = b""
    while True:
        end = data.find(b"\r\n\r\n")
        if end >= 0:
            length = 0
            for line in data[:end].split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            if len(data) >= end + 4 + length:
                return data[: end + 4 + length]
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no whole answer")
        sock.settimeout(left)
        more = sock.recv(65536)
        if not more:
            raise ConnectionError("closed after %r" % data[:40])
        data += more


class Crowd:
    """The idle and token-less connections, kept up from one thread."""

    def __init__(self, port, until):
        self.port = port
        self.until = until
        self.selector = selectors.DefaultSelector()
        self.connects = 0
        self.comebacks = []
        self.tokenless = request(port, None, b'{"jsonrpc":"2.0","id":1,"method":"ping"}')

    def open(self, kind):
        if self.connects >= MOST_CONNECTS:
            return
        self.connects += 1
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.connect_ex((HOST, self.port))
        events = selectors.EVENT_READ | (selectors.EVENT_WRITE if kind == "tokenless" else 0)
        self.selector.register(sock, events, kind)

    def run(self):
        for _ in range(IDLE_CONNECTIONS):
            self.open("idle")
        for _ in range(TOKENLESS_CLIENTS):
            self.open("tokenless")
        while time.monotonic() < self.until:
            now = time.monotonic()
            while self.comebacks and self.comebacks[0][0] <= now:
                self.open(self.comebacks.pop(0)[1])
            for key, mask in self.selector.select(timeout=0.02):
                sock, kind = key.fileobj, key.data
                if mask & selectors.EVENT_WRITE:
                    try:
                        sock.send(self.tokenless)
                    except OSError:
                        pass
                    self.selector.modify(sock, selectors.EVENT_READ, kind)
                    continue
                try:
                    gone = not sock.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    gone = True
                # An answer is read and the socket kept; only a close makes a new one.
                if gone:
                    self.selector.unregister(sock)
                    sock.close()
                    self.comebacks.append((time.monotonic() + random.uniform(*COMEBACK_SECONDS), kind))
                    self.comebacks.sort(key=lambda comeback: comeback[0])
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


def pinger(port, token, until, report):
    body = b'{"jsonrpc":"2.0","id":1,"method":"ping"}'
    while time.monotonic() < until:
        started = time.monotonic()
        try:
            with socket.create_connection((HOST, port), timeout=10) as sock:
                sock.sendall(request(port, token, body))
                answer = read_answer(sock, started + 10)
            if not answer.startswith(b"HTTP/1.1 200 OK"):
                report["failures"].append(answer[:40].decode(errors="replace"))
        except (OSError, TimeoutError, ConnectionError) as error:
            report["failures"].append(repr(error))
        took = time.monotonic() - started
        report["pings"] += 1
        report["slowestMs"] = max(report["slowestMs"], int(took * 1000))
        time.sleep(max(0.0, 0.2 - took))


def pings(port, token, seconds):
    report = {"pings": 0, "slowestMs": 0, "failures": []}
    pinger(port, token, time.monotonic() + seconds, report)
    return report


def crowd(port, token, seconds):
    flood = Crowd(port, time.monotonic() + seconds + 1.0)
    flooding = threading.Thread(target=flood.run)
    flooding.start()
    # The crowd fills the slots first.
    time.sleep(0.5)
    pinging = subprocess.run([sys.executable, __file__, "ping", str(port), token, str(seconds)],
                             stdout=subprocess.PIPE, check=False)
    flooding.join()
    report = json.loads(pinging.stdout)
    report["crowdConnects"] = flood.connects
    return report


def hold_body(port, token, length, hold, results, index):
    status = "held"
    try:
        with socket.create_connection((HOST, port), timeout=30) as sock:
            sock.sendall(head(port, token, length))
            chunk = b" " * 65536
            left = length - 1
            while left > 0:
                left -= sock.send(chunk[: min(left, len(chunk))])
            deadline = time.monotonic() + hold
            try:
                status = read_answer(sock, deadline).split(b"\r\n")[0].decode()
            except TimeoutError:
                pass
            time.sleep(max(0.0, deadline - time.monotonic()))
    except (OSError, ConnectionError) as error:
        status = "closed (%s)" % type(error).__name__
    results[index] = status


def bodies(port, token, clients, length, hold):
    results = [None] * clients
    threads = [threading.Thread(target=hold_body, args=(port, token, length, hold, results, i))
               for i in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    counts = {}
    for status in results:
        counts[status] = counts.get(status, 0) + 1
    return {"statuses": counts}


def main():
    mode, port, token = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode == "crowd":
        report = crowd(port, token, float(sys.argv[4]))
    elif mode == "ping":
        report = pings(port, token, float(sys.argv[4]))
    else:
        report = bodies(port, token, int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]))
    sys.stdout.write(json.dumps(report) + "\n")


if __name__ == "__main__":
    main()

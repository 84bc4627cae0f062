#!/usr/bin/env python3
"""Hostile traffic against a results server on loopback, each kind tried with
a bounded loop, and what the server did: memory, answers, timings. Starts its
own server from build/ (SQLite, default limits) for every check that needs
a fresh one. Loopback only (127.0.0.x); nothing here leaves the machine.

    benchmarks/results_attacks.py [BUILD_DIR]
"""
import hashlib
import hmac
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
SERVER = os.path.join(BUILD, "server", "zembrik-results")
KEY = re.search(r'kTestKey = "([0-9a-f]+)"', open(os.path.join(HERE, "..", "tests", "server", "upload_kit.h")).read()).group(1)
CMAKE = open(os.path.join(HERE, "..", "CMakeLists.txt")).read()
APP = re.search(r"set\(HV_APP_VERSION ([^)]+)\)", CMAKE).group(1)
TEST = re.search(r"set\(HV_TEST_VERSION ([^)]+)\)", CMAKE).group(1)
WORK = tempfile.mkdtemp(prefix="hv-attacks-")
os.chmod(WORK, 0o700)
KEY_FILE = os.path.join(WORK, "upload.key")
with open(os.open(KEY_FILE, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
    f.write(KEY + "\n")


class Server:
    def __init__(self, name, extra=(), listen="127.0.0.1:0"):
        self.log = open(os.path.join(WORK, name + ".log"), "w")
        self.proc = subprocess.Popen(
            [SERVER, "--listen", listen, "--key-file", KEY_FILE, "--database", "sqlite:" + os.path.join(WORK, name + ".db"),
             "--public-url", "https://results.example.org", *extra],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.proc.stdout.readline()
        self.port = int(re.search(r"listening on http://127\.0\.0\.1:(\d+)", line).group(1))

    def rss_kib(self, field="VmRSS"):
        for line in open(f"/proc/{self.proc.pid}/status"):
            if line.startswith(field + ":"):
                return int(line.split()[1])
        return 0

    def stop(self, sig=signal.SIGTERM):
        t0 = time.monotonic()
        self.proc.send_signal(sig)
        try:
            code = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = "still running after 60 s"
        return code, time.monotonic() - t0


def connect(port, source="127.0.0.1"):
    s = socket.socket()
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def request(port, data, source="127.0.0.1", timeout=30):
    s = connect(port, source)
    s.settimeout(timeout)
    try:
        s.sendall(data)
    except OSError:
        pass
    reply = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    except OSError:
        pass
    s.close()
    m = re.match(rb"HTTP/1\.\d (\d+)", reply)
    return int(m.group(1)) if m else 0


def post(path, body, headers):
    head = "".join(f"{k}: {v}\r\n" for k, v in headers)
    return f"POST {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n{head}\r\n".encode() + body


def signed(path, body, content_type="application/json"):
    sig = hmac.new(KEY.encode(), body, hashlib.sha256).hexdigest()
    return post(path, body, [("Content-Type", content_type), ("X-HV-Signature", sig), ("Content-Length", len(body))])


def seed_body(machine):
    return ('{"appVersion":"%s","testVersion":"%s","machineId":"%s"}' % (APP, TEST, machine)).encode()


def report(row, text):
    print(f"{row:<58} {text}", flush=True)


def junk_headers():
    srv = Server("junk")
    before = srv.rss_kib()
    sent = [0] * 4
    budget = 120 * 1000 * 1000 // 4

    def stream(i):
        while sent[i] < budget:
            try:
                s = connect(srv.port)
                s.sendall(b"GET / HTTP/1.1\r\n")
                line = b"X-Junk: aaaaaaaaaaaaaaaaaaaaaaa\r\n" * 2048
                while sent[i] < budget:
                    s.sendall(line)
                    sent[i] += len(line)
            except OSError:
                pass  # answered (431) and closed: start again
            finally:
                s.close()

    threads = [threading.Thread(target=stream, args=(i,)) for i in range(4)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.monotonic() - t0
    time.sleep(1)
    big_head = request(srv.port, b"GET / HTTP/1.1" + b"\r\nX-A: b" * 4000 + b"\r\n\r\n")
    report("4 connections streaming 120 MB of header lines",
           f"{sum(sent) / 1e6:.0f} MB offered in {seconds:.1f} s; resident {before / 1024:.1f} MB before, peak "
           f"{srv.rss_kib('VmHWM') / 1024:.1f} MB, {srv.rss_kib() / 1024:.1f} MB after; a head of 40 KB gets "
           f"{big_head}")
    srv.stop()


def slow_clients():
    srv = Server("slow")
    done = threading.Event()
    socks = []
    for _ in range(16):
        s = connect(srv.port)
        s.sendall(b"GET /elsewhere HTTP/1.1\r\n")
        socks.append(s)

    def trickle():
        while not done.wait(2):
            for s in socks:
                try:
                    s.sendall(b"X-Slow: x\r\n")
                except OSError:
                    pass

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(0.5)
    times = []
    # An ordinary client elsewhere; the slow ones' own address has used up
    # its share of the connections (16 by default).
    for source in ["127.0.0.2"] * 5 + ["127.0.0.1"]:
        t0 = time.monotonic()
        status = request(srv.port, b"GET /elsewhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", source)
        times.append((source, status, time.monotonic() - t0))
    # The slow ones are cut off at the head deadline (408).
    cut = []
    for s in socks:
        s.settimeout(30)
        t0 = time.monotonic()
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        cut.append(data[:12].decode(errors="replace"))
    done.set()
    t.join()
    report("16 clients sending a header line every 2 s",
           "17th client: " + ", ".join(f"{src}: {st} in {sec * 1000:.0f} ms" for src, st, sec in times) +
           f"; the slow ones got {sorted(set(cut))}")
    for s in socks:
        s.close()
    srv.stop()


def second_instance():
    srv = Server("first")
    r = subprocess.run([SERVER, "--listen", f"127.0.0.1:{srv.port}", "--key-file", KEY_FILE, "--database",
                        "sqlite:" + os.path.join(WORK, "second.db"), "--public-url", "https://results.example.org"],
                       capture_output=True, text=True, timeout=30)
    report("a second server on the same address", f"exit {r.returncode}: {r.stderr.strip()}")
    srv.stop()


def framing():
    srv = Server("framing")
    multipart = b"--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n{}\r\n--b--\r\n"
    report("a signed multipart/form-data POST",
           str(request(srv.port, signed("/api/v1/benchmarks", multipart, "multipart/form-data; boundary=b"))))
    report("two different Content-Length",
           str(request(srv.port, post("/api/v1/benchmarks", b"{} ", [("Content-Type", "application/json"),
                                                                      ("Content-Length", 2), ("Content-Length", 3)]))))
    report("Transfer-Encoding with Content-Length",
           str(request(srv.port, post("/api/v1/benchmarks", b"2\r\n{}\r\n0\r\n\r\n",
                                      [("Content-Type", "application/json"), ("Content-Length", 2),
                                       ("Transfer-Encoding", "chunked")]))))
    srv.stop()


def seeds():
    srv = Server("seeds")
    machine = "0123456789abcdef0123456789abcdef"
    replay = signed("/api/v1/benchmarks/seed", seed_body(machine))
    replayed = [request(srv.port, replay, "127.0.0.2") for _ in range(12)]
    own = request(srv.port, replay, "127.0.0.1")
    report("one signed seed request replayed 12 times from elsewhere",
           f"replayer got {replayed}; the machine itself then got {own}")
    # Fresh machine ids from 250 addresses, as fast as one client goes.
    t0 = time.monotonic()
    statuses = {}
    n = 0
    while time.monotonic() - t0 < 5 and n < 2000:
        source = f"127.0.{3 + n // 250}.{1 + n % 250}"
        st = request(srv.port, signed("/api/v1/benchmarks/seed", seed_body(os.urandom(16).hex())), source)
        statuses[st] = statuses.get(st, 0) + 1
        n += 1
    seconds = time.monotonic() - t0
    report("seeds with a new machine id (and address) each time",
           f"{n} requests in {seconds:.1f} s: " + ", ".join(f"{k} x {v}" for k, v in sorted(statuses.items())) +
           f"; {statuses.get(201, 0) / seconds:.1f} issued per second")
    srv.stop()


def bad_option():
    r = subprocess.run([SERVER, "--listen", "127.0.0.1:0", "--key-file", KEY_FILE, "--database",
                        "sqlite:" + os.path.join(WORK, "x.db"), "--public-url", "https://results.example.org",
                        "--min-run-seconds", "18446744073709551615"], capture_output=True, text=True, timeout=30)
    report("--min-run-seconds 18446744073709551615", f"exit {r.returncode}: {r.stderr.strip()}")


def sigterm():
    srv = Server("term")
    socks = []
    for _ in range(16):
        s = connect(srv.port)
        s.sendall(b"GET /elsewhere HTTP/1.1\r\nX-Slow: x\r\n")
        socks.append(s)
    time.sleep(0.3)
    code, seconds = srv.stop()
    report("SIGTERM with 16 slow clients connected", f"exit {code} after {seconds:.2f} s")
    for s in socks:
        s.close()


try:
    for check in (junk_headers, slow_clients, second_instance, framing, seeds, bad_option, sigterm):
        check()
finally:
    subprocess.run(["rm", "-rf", WORK])

#!/usr/bin/env python3
"""The HTTP server under load, side by side with nginx answering the same bytes, in one run.

    python3 bench/http_load.py [--vorlo build/bench/src/cmd/vorlo/vorlo] [--seconds 10]
                               [--server-cores 0,1] [--client-cores 2-5] [--idle 10000]
                               [--slow 200] [--streams 1000]

Starts `vorlo serve` (SQLite in a temporary data directory) and nginx, both pinned to the same
cores, and drives them with wrk from other cores:

1. the 401 of an admin operation (no credentials) at 8, 64 and 256 keep-alive connections,
   vorlo against nginx returning the same status, header fields and body length;
2. `--idle` kept-alive connections that each made one request and then stay silent, and
   `--slow` clients that trickle a request header one byte a second, all held open on vorlo
   while wrk's 8 connections measure p50 and p99; vorlo's resident memory and thread count
   before and after, and the memory per held connection;
3. then `--streams` open live event streams (five per API key, the most one principal may
   hold) beside those, one of them never reading, with a change published to every stream
   while wrk measures again; the memory and threads per stream, and whether every reading
   stream received the change;
4. overload, with `--overload` seconds: a second vorlo limited to 512 open files (a connection
   cap of 384) meets twice its cap of clients that are busy sending a header, then those that
   got in finish their request; and the first vorlo meets an authenticated read from twice as
   many connections as its handler threads and queue hold, for that long, with its resident
   memory before and after.

Needs nginx and wrk (`make bench-load` installs them: nginx-light and wrk from Debian).
"""

import argparse
import http.client
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATH_401 = "/api/admin/v1/marinas/0190a000-0000-7000-8000-000000000001/customers"
# Header fields that nginx writes itself or that change per request.
OWN_FIELDS = {"date", "content-length", "content-type", "connection", "server"}
OWNER_EMAIL = "owner@bench.example"
OWNER_PASSWORD = "bench-owner-password-1"


def free_port():
    for _ in range(100):
        port = random.randint(30000, 60000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise SystemExit("no free port")


def wait_port(port, proc, seconds=60):
    until = time.time() + seconds
    while time.time() < until:
        if proc.poll() is not None:
            raise SystemExit(f"server exited with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit(f"nothing listens on {port}")


def raw_get(port, path):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    fields = [tuple(x.strip() for x in line.split(":", 1)) for line in lines[1:]]
    return status, fields, body


def proc_status(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return int(out["VmRSS"].split()[0]), int(out["Threads"])


def wrk(args, url, connections, seconds):
    threads = min(connections, 4)
    cmd = ["taskset", "-c", args.client_cores, "wrk", f"-t{threads}", f"-c{connections}",
           f"-d{seconds}s", "--latency", url]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))

    def pct(p):
        m = re.search(rf"^\s+{p}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        value, unit = float(m.group(1)), m.group(2)
        return value * {"us": 1, "ms": 1000, "s": 1_000_000}[unit]

    non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors:.*", out)
    return {"rps": rps, "p50": pct(50), "p99": pct(99),
            "answers": int(non2xx.group(1)) if non2xx else 0,
            "errors": errors.group(0) if errors else ""}


def nginx_conf(port, fields, body, tmp):
    adds = "\n".join(f"      add_header {k} \"{v.replace(chr(34), chr(39))}\" always;"
                     for k, v in fields if k.lower() not in OWN_FIELDS)
    body_text = body.decode().replace("\\", "\\\\").replace("'", "\\'")
    return f"""
worker_processes 2;
pid {tmp}/nginx.pid;
error_log {tmp}/error.log;
events {{ worker_connections 20000; }}
http {{
  access_log off;
  server_tokens off;
  keepalive_requests 1000000;
  client_body_temp_path {tmp}/body;
  proxy_temp_path {tmp}/proxy;
  fastcgi_temp_path {tmp}/fastcgi;
  uwsgi_temp_path {tmp}/uwsgi;
  scgi_temp_path {tmp}/scgi;
  server {{
    listen 127.0.0.1:{port} reuseport backlog=4096;
    location / {{
      default_type application/problem+json;
{adds}
      return 401 '{body_text}';
    }}
  }}
}}
"""


def hold_connections(port, n, request):
    """Opens n kept-alive connections from a spread of loopback addresses, each answered once."""
    held = []
    for i in range(n):
        s = socket.socket()
        s.bind((f"127.0.0.{2 + i % 8}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        held.append(s)
    for s in held:
        s.settimeout(30)
        data = b""
        while b"\r\n\r\n" not in data:
            data += s.recv(4096)
    return held


def owner_session(port):
    """Signs the owner in: the cookie header to send and the marina's id."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    body = json.dumps({"email": OWNER_EMAIL, "password": OWNER_PASSWORD})
    conn.request("POST", "/api/admin/v1/auth/login", body, {"Content-Type": "application/json"})
    r = conn.getresponse()
    me = json.loads(r.read())
    if r.status != 200:
        raise SystemExit(f"login answered {r.status}: {me}")
    cookies = {}
    for k, v in r.getheaders():
        if k.lower() == "set-cookie":
            name, _, rest = v.partition("=")
            cookies[name] = rest.split(";", 1)[0]
    conn.close()
    cookie = "; ".join(f"{k}={v}" for k, v in cookies.items())
    return cookie, cookies.get("vorlo_csrf", ""), me["marinas"][0]["id"]


def api(port, method, path, cookie, csrf, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Cookie": cookie, "X-CSRF-Token": csrf, "Content-Type": "application/json"}
    conn.request(method, path, json.dumps(body) if body is not None else None, headers)
    r = conn.getresponse()
    data = r.read()
    conn.close()
    if r.status >= 300:
        raise SystemExit(f"{method} {path} answered {r.status}: {data[:300]}")
    return json.loads(data) if data else None


def open_streams(port, marina, secrets, n, skip_reading):
    """n live streams, five per API key; returns the sockets once each has its first bytes."""
    socks = []
    for i in range(n):
        s = socket.socket()
        if i == 0:
            # The one that never reads: a small buffer fills after a few messages.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind((f"127.0.0.{20 + i % 8}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET /api/admin/v1/stream?marina_id={marina} HTTP/1.1\r\nHost: localhost\r\n"
                  f"Authorization: Bearer {secrets[i // 5]}\r\nAccept: text/event-stream\r\n\r\n"
                  .encode())
        socks.append(s)
    for s in socks[skip_reading:]:
        s.settimeout(30)
        data = b""
        while b"retry: 3000" not in data:
            chunk = s.recv(65536)
            if not chunk:
                raise SystemExit(f"a stream ended at once: {data[:300]}")
            data += chunk
    return socks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorlo", default=os.path.join(ROOT, "build/bench/src/cmd/vorlo/vorlo"))
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--server-cores", default="0,1")
    ap.add_argument("--client-cores", default="2-5")
    ap.add_argument("--idle", type=int, default=10000)
    ap.add_argument("--slow", type=int, default=200)
    ap.add_argument("--streams", type=int, default=1000)
    ap.add_argument("--overload", type=int, default=60)
    args = ap.parse_args()
    for tool in ("nginx", "wrk", "taskset"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            raise SystemExit(f"{tool} is missing: make bench-load installs nginx-light and wrk")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    tmp = tempfile.mkdtemp(prefix="vorlo-load-")
    procs = []
    try:
        vport, nport = free_port(), free_port()
        env = dict(os.environ, VORLO_ADDR=f"127.0.0.1:{vport}", VORLO_DATA_DIR=f"{tmp}/data",
                   VORLO_SECRET_KEY=subprocess.run(["openssl", "rand", "-base64", "32"],
                                                   capture_output=True, text=True).stdout.strip(),
                   VORLO_ADMIN_PASSWORD=OWNER_PASSWORD)
        if args.streams > 0:
            subprocess.run([args.vorlo, "migrate", "up"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([args.vorlo, "admin", "create", "--email", OWNER_EMAIL, "--name",
                            "Bench Owner", "--org", "Bench", "--marina", "Bench Marina",
                            "--slug", "bench", "--locale", "en"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        vorlo = subprocess.Popen(["taskset", "-c", args.server_cores, args.vorlo, "serve"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(vorlo)
        wait_port(vport, vorlo)
        status, fields, body = raw_get(vport, PATH_401)
        if status != 401:
            raise SystemExit(f"vorlo answered {status} to {PATH_401}")
        with open(f"{tmp}/nginx.conf", "w") as f:
            f.write(nginx_conf(nport, fields, body, tmp))
        nginx_bin = shutil.which("nginx") or "/usr/sbin/nginx"
        nginx = subprocess.Popen(["taskset", "-c", args.server_cores, nginx_bin, "-p", tmp,
                                  "-c", f"{tmp}/nginx.conf", "-g", "daemon off;"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(nginx)
        wait_port(nport, nginx)
        nstatus, nfields, nbody = raw_get(nport, PATH_401)
        print(f"# {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} at the start; servers on "
              f"cores {args.server_cores}, wrk on {args.client_cores}; {args.seconds} s a run")
        print(f"# answer: vorlo {status} {len(body)} body bytes, {len(fields)} fields; "
              f"nginx {nstatus} {len(nbody)} body bytes, {len(nfields)} fields")

        print("\n| what | connections | vorlo req/s | nginx req/s | ratio | vorlo p50/p99 µs | "
              "nginx p50/p99 µs |")
        print("|---|---|---|---|---|---|---|")
        for c in (8, 64, 256):
            wrk(args, f"http://127.0.0.1:{vport}{PATH_401}", c, 2)  # warm-up
            n = wrk(args, f"http://127.0.0.1:{nport}{PATH_401}", c, args.seconds)
            v = wrk(args, f"http://127.0.0.1:{vport}{PATH_401}", c, args.seconds)
            print(f"| the 401 of an admin operation | {c} | {v['rps']:.0f} | {n['rps']:.0f} | "
                  f"{v['rps'] / n['rps']:.2f}× | {v['p50']:.0f}/{v['p99']:.0f} | "
                  f"{n['p50']:.0f}/{n['p99']:.0f} |")
            for who, r in (("vorlo", v), ("nginx", n)):
                if r["errors"]:
                    print(f"#   {who}: {r['errors']}")

        alone = wrk(args, f"http://127.0.0.1:{vport}{PATH_401}", 8, args.seconds)
        rss0, threads0 = proc_status(vorlo.pid)
        request = f"GET {PATH_401} HTTP/1.1\r\nHost: localhost\r\n\r\n".encode()
        held = hold_connections(vport, args.idle, request)
        slow = []
        for i in range(args.slow):
            s = socket.socket()
            s.bind((f"127.0.0.{10 + i % 8}", 0))
            s.connect(("127.0.0.1", vport))
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            slow.append(s)
        time.sleep(1)
        rss1, threads1 = proc_status(vorlo.pid)
        # The slow clients trickle a byte a second while wrk measures.
        end = time.time() + args.seconds + 1
        runner = subprocess.Popen(
            ["taskset", "-c", args.client_cores, "wrk", "-t4", "-c8", f"-d{args.seconds}s",
             "--latency", f"http://127.0.0.1:{vport}{PATH_401}"],
            stdout=subprocess.PIPE, text=True)
        while time.time() < end and runner.poll() is None:
            for s in slow:
                try:
                    s.send(b"a")
                except OSError:
                    pass
            time.sleep(1)
        out = runner.communicate()[0]
        under = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
        for p in (50, 99):
            m = re.search(rf"^\s+{p}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
            under[f"p{p}"] = float(m.group(1)) * {"us": 1, "ms": 1000, "s": 1_000_000}[m.group(2)]
        still_open = 0
        for s in held:
            s.setblocking(False)
            try:
                still_open += 1 if s.recv(1) == b"" else 0
            except BlockingIOError:
                still_open += 1
            except OSError:
                pass
        rss2, threads2 = proc_status(vorlo.pid)
        print(f"\n| held on vorlo | RSS before | RSS held | per held connection | threads "
              f"before/held | 8 connections p50/p99 µs alone | held | p99/p50 held |")
        print("|---|---|---|---|---|---|---|---|")
        per = (rss1 - rss0) * 1024 / max(1, args.idle + args.slow)
        print(f"| {args.idle} idle kept-alive + {args.slow} slowloris | {rss0 / 1024:.1f} MiB | "
              f"{rss1 / 1024:.1f} MiB | {per / 1024:.1f} KiB | {threads0}/{threads1} | "
              f"{alone['p50']:.0f}/{alone['p99']:.0f} | {under['p50']:.0f}/{under['p99']:.0f} | "
              f"{under['p99'] / under['p50']:.1f}× |")
        print(f"# after the run: {still_open} of {args.idle} idle connections still open, RSS "
              f"{rss2 / 1024:.1f} MiB, {threads2} threads; load {os.getloadavg()[0]:.1f} at the end")
        if args.streams > 0:
            secret, marina = streams_run(args, vorlo, vport, alone)
            if args.overload > 0:
                overload_run(args, vorlo, vport, env, tmp, procs, secret, marina)
        for s in held + slow:
            s.close()
    finally:
        for p in procs:
            p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=15)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def wrk_under(args, vport):
    out = subprocess.run(
        ["taskset", "-c", args.client_cores, "wrk", "-t4", "-c8", f"-d{args.seconds}s",
         "--latency", f"http://127.0.0.1:{vport}{PATH_401}"],
        check=True, capture_output=True, text=True).stdout
    under = {"rps": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))}
    for p in (50, 99):
        m = re.search(rf"^\s+{p}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        under[f"p{p}"] = float(m.group(1)) * {"us": 1, "ms": 1000, "s": 1_000_000}[m.group(2)]
    return under


def streams_run(args, vorlo, vport, alone):
    """Live streams held beside the idle connections, a change sent to all of them."""
    cookie, csrf, marina = owner_session(vport)
    base = f"/api/admin/v1/marinas/{marina}"
    keys = (args.streams + 4) // 5
    secrets = [api(vport, "POST", f"{base}/api-keys", cookie, csrf,
                   {"name": f"bench stream {i}", "scopes": ["marina.read"]})["secret"]
               for i in range(keys)]
    rss0, threads0 = proc_status(vorlo.pid)
    t0 = time.time()
    socks = open_streams(vport, marina, secrets, args.streams, 1)
    opened = time.time() - t0
    time.sleep(1)
    rss1, threads1 = proc_status(vorlo.pid)
    under = wrk_under(args, vport)
    # One new customer reaches every stream as one event.
    t1 = time.time()
    api(vport, "POST", f"{base}/customers", cookie, csrf,
        {"kind": "person", "first_name": "Stream", "last_name": "Bench"})
    reached = 0
    until = time.time() + 30
    pending = {s: b"" for s in socks[1:]}
    while pending and time.time() < until:
        for s in list(pending):
            s.setblocking(False)
            try:
                chunk = s.recv(65536)
            except BlockingIOError:
                continue
            if not chunk:
                del pending[s]
                continue
            pending[s] += chunk
            if b"\nevent: " in pending[s].split(b"retry: 3000", 1)[-1]:
                reached += 1
                del pending[s]
        time.sleep(0.01)
    spread = time.time() - t1
    rss2, threads2 = proc_status(vorlo.pid)
    print(f"\n| held on vorlo, and then | RSS | per stream | threads | open {args.streams} | "
          f"8 connections p50/p99 µs alone | held | p99/p50 held |")
    print("|---|---|---|---|---|---|---|---|")
    print(f"| + {args.streams} live streams ({keys} API keys, one stream never reads) | "
          f"{rss0 / 1024:.1f} → {rss1 / 1024:.1f} MiB | "
          f"{(rss1 - rss0) / max(1, args.streams):.1f} KiB | {threads0} → {threads1} | "
          f"{opened:.1f} s | {alone['p50']:.0f}/{alone['p99']:.0f} | "
          f"{under['p50']:.0f}/{under['p99']:.0f} | {under['p99'] / under['p50']:.1f}× |")
    print(f"# a new customer reached {reached} of {args.streams - 1} reading "
          f"streams in {spread:.1f} s; RSS {rss2 / 1024:.1f} MiB, {threads2} threads after")
    for s in socks:
        s.close()
    return secrets[-1], marina


def read_answer(s):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
    return int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/") else 0, data


# Counts the answers by status (and 503s that carry Retry-After) over wrk's threads.
STATUS_LUA = """
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) counts = {} end
function response(status, headers, body)
  local k = tostring(status)
  if status == 503 and headers["Retry-After"] then k = "503+Retry-After" end
  counts[k] = (counts[k] or 0) + 1
end
function done(summary, latency, requests)
  local all = {}
  for _, t in ipairs(threads) do
    for k, v in pairs(t:get("counts")) do all[k] = (all[k] or 0) + v end
  end
  for k, v in pairs(all) do io.write(string.format("status %s %d\\n", k, v)) end
end
"""


def overload_run(args, vorlo, vport, env, tmp, procs, secret, marina):
    # Past the connection cap: clients that hold their place by sending a header slowly.
    port = free_port()
    penv = dict(env, VORLO_ADDR=f"127.0.0.1:{port}")
    small = subprocess.Popen(["prlimit", "--nofile=512:512", "taskset", "-c", args.server_cores,
                              args.vorlo, "serve"], env=penv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(small)
    wait_port(port, small)
    time.sleep(0.5)
    cap = 512 * 3 // 4
    socks = []
    for i in range(2 * cap):
        s = socket.socket()
        s.bind((f"127.0.0.{40 + i % 8}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(f"GET {PATH_401} HTTP/1.1\r\nHost: localhost\r\n".encode())
        socks.append(s)
    time.sleep(1)
    refused, waiting = 0, []
    for s in socks:
        s.setblocking(False)
        try:
            data = s.recv(4096)
            refused += 1 if b" 503 " in data.split(b"\r\n", 1)[0] and b"Retry-After" in data else 0
        except BlockingIOError:
            waiting.append(s)
    answered = 0
    for s in waiting:
        s.setblocking(True)
        s.settimeout(10)
        s.sendall(b"\r\n")
        status, _ = read_answer(s)
        answered += 1 if status == 401 else 0
    print(f"\n| overload | clients | answered | refused 503 with Retry-After |")
    print("|---|---|---|---|")
    print(f"| a cap of {cap} connections, clients sending a header | {2 * cap} | "
          f"{answered} of {len(waiting)} let in | {refused} |")
    for s in socks:
        s.close()
    small.send_signal(signal.SIGTERM)
    small.wait(timeout=15)
    procs.remove(small)

    # Past the handler pool's queue: an authenticated read from twice what pool and queue hold.
    threads = max(16, 4 * len(args.server_cores.split(",")))
    conns = 2 * (threads + 1024)
    url = f"http://127.0.0.1:{vport}/api/admin/v1/marinas/{marina}"
    script = f"{tmp}/bearer.lua"
    with open(script, "w") as f:
        f.write(f'wrk.headers["Authorization"] = "Bearer {secret}"\n' + STATUS_LUA)
    rss0, threads0 = proc_status(vorlo.pid)
    cmd = ["taskset", "-c", args.client_cores, "wrk", "-t4", f"-c{conns}", f"-d{args.overload}s",
           "--timeout", "20s", "--latency", "-s", script, url]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rss1, threads1 = proc_status(vorlo.pid)
    time.sleep(2)
    rss2, threads2 = proc_status(vorlo.pid)
    total = int(re.search(r"(\d+) requests in", out).group(1))
    statuses = ", ".join(f"{n} {k}" for k, n in re.findall(r"^status (\S+) (\d+)$", out, re.M))
    print(f"# answers by status: {statuses}")
    non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    errors = re.search(r"Socket errors:.*", out)
    maxlat = re.search(r"Latency\s+\S+\s+\S+\s+(\S+)", out).group(1)
    print(f"| an authenticated read, {threads} handler threads and a queue of 1024 | {conns} "
          f"connections for {args.overload} s | {total - (int(non2xx.group(1)) if non2xx else 0)} "
          f"answered 200, slowest {maxlat} | {non2xx.group(1) if non2xx else 0} "
          f"(not 2xx) {errors.group(0) if errors else ''} |")
    print(f"# RSS {rss0 / 1024:.1f} MiB before, {rss1 / 1024:.1f} MiB at the end, "
          f"{rss2 / 1024:.1f} MiB 2 s after; threads {threads0}/{threads1}/{threads2}; "
          f"load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The HTTP server under load, side by side with nginx answering the same bytes, in one run.

    python3 bench/http_load.py [--vorlo build/bench/src/cmd/vorlo/vorlo] [--seconds 10]
                               [--server-cores 0,1] [--client-cores 2-5] [--idle 10000]
                               [--slow 200]

Starts `vorlo serve` (SQLite in a temporary data directory) and nginx, both pinned to the same
cores, and drives them with wrk from other cores:

1. the 401 of an admin operation (no credentials) at 8, 64 and 256 keep-alive connections,
   vorlo against nginx returning the same status, header fields and body length;
2. `--idle` kept-alive connections that each made one request and then stay silent, and
   `--slow` clients that trickle a request header one byte a second, all held open on vorlo
   while wrk's 8 connections measure p50 and p99; vorlo's resident memory and thread count
   before and after, and the memory per held connection.

Needs nginx and wrk (`make bench-load` installs them: nginx-light and wrk from Debian).
"""

import argparse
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--vorlo", default=os.path.join(ROOT, "build/bench/src/cmd/vorlo/vorlo"))
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--server-cores", default="0,1")
    ap.add_argument("--client-cores", default="2-5")
    ap.add_argument("--idle", type=int, default=10000)
    ap.add_argument("--slow", type=int, default=200)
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
                                                   capture_output=True, text=True).stdout.strip())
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


if __name__ == "__main__":
    main()

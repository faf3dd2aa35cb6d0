#!/usr/bin/python3
"""What reading a sensor through ser2net costs.

Starts the simulated sensor (prompt, its line at 9600 7E1 to begin with)
and Debian's ser2net in front of it on 127.0.0.1, over RFC 2217 on one port
(its line at 9600 8N1 until the client sets it) and as raw TCP on another
(at 115200 8N1, set in ser2net's configuration), then times, interleaved, from spawn to exit:
tarnel -a on the terminal directly, tarnel -a through rfc2217:// and
through socket://, and pyserial's clients doing the same four exchanges
(network-peer.py). Between two runs ser2net is given time to close the
device (it refuses a new client until it has). Prints the medians, the 95th
percentiles and the ratios; exits 0 when the targets hold, 1 when one is
missed, 2 when it could not run.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

EXPECTED = "23.4\n45.6\n1013.2\nAB-1\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    want = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(line.split()[1] == want and line.split()[3] == "0A" for line in list(table)[1:])


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default="build/bench")
    parser.add_argument("--runs", type=int, default=40, help="runs of each program (default 40)")
    parser.add_argument("--gap", type=float, default=0.4, help="seconds between runs (default 0.4)")
    args = parser.parse_args()

    tarnel = os.path.abspath(os.path.join(args.build_dir, "tarnel"))
    sim = os.path.abspath(os.path.join(args.build_dir, "sensor-sim"))
    ser2net = shutil.which("ser2net") or "/usr/sbin/ser2net"
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "network-peer.py")
    for path in (tarnel, sim, ser2net):
        if not os.access(path, os.X_OK):
            print(f"network-bench: cannot run {path}", file=sys.stderr)
            return 2

    work = tempfile.mkdtemp(prefix="tarnel-netbench-")
    sensor = subprocess.Popen([sim, "--start-line=9600,7E1"], stdout=subprocess.PIPE, text=True)
    terminal = sensor.stdout.readline().strip()
    telnet_port, raw_port = free_port(), free_port()
    config = os.path.join(work, "ser2net.yaml")
    with open(config, "w") as out:
        out.write(f"connection: &t\n  accepter: telnet(rfc2217),tcp,127.0.0.1,{telnet_port}\n"
                  f"  connector: serialdev,{terminal},9600n81,local\n"
                  f"connection: &r\n  accepter: tcp,127.0.0.1,{raw_port}\n"
                  f"  connector: serialdev,{terminal},115200n81,local\n")
    server = subprocess.Popen([ser2net, "-n", "-d", "-c", config, "-P", os.path.join(work, "pid")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if listening(telnet_port) and listening(raw_port):
                break
            time.sleep(0.01)
        else:
            print("network-bench: ser2net did not come up", file=sys.stderr)
            return 2

        programs = {
            "tarnel, terminal directly": [tarnel, "-d", terminal, "-a"],
            "tarnel, rfc2217://": [tarnel, "-d", f"rfc2217://127.0.0.1:{telnet_port}", "-a"],
            "tarnel, socket://": [tarnel, "-d", f"socket://127.0.0.1:{raw_port}", "-a"],
            "pyserial, rfc2217://": ["/usr/bin/python3", peer, f"rfc2217://127.0.0.1:{telnet_port}"],
            "pyserial, socket://": ["/usr/bin/python3", peer, f"socket://127.0.0.1:{raw_port}"],
        }
        times = {name: [] for name in programs}
        wrong = {name: 0 for name in programs}
        for _ in range(args.runs):
            for name, argv in programs.items():
                time.sleep(args.gap)
                start = time.perf_counter()
                run = subprocess.run(argv, capture_output=True, text=True)
                times[name].append((time.perf_counter() - start) * 1000)
                if run.stdout != EXPECTED:
                    wrong[name] += 1
    finally:
        server.terminate()
        server.wait()
        sensor.terminate()
        sensor.wait()
        shutil.rmtree(work, ignore_errors=True)

    median = {name: statistics.median(values) for name, values in times.items()}
    direct = median["tarnel, terminal directly"]
    print(f"{args.runs} runs each, interleaved, {args.gap} s apart; milliseconds from spawn to exit")
    print(f"{'what':28} {'median':>8} {'p95':>8} {'vs direct':>10} {'wrong':>6}")
    for name in programs:
        print(f"{name:28} {median[name]:8.2f} {percentile(times[name], 0.95):8.2f} "
              f"{median[name] / direct:9.2f}x {wrong[name]:6}")
    ok = all(count == 0 for count in wrong.values())
    for scheme in ("rfc2217://", "socket://"):
        ratio = median[f"pyserial, {scheme}"] / median[f"tarnel, {scheme}"]
        print(f"pyserial / tarnel over {scheme}: {ratio:.2f}")
        ok = ok and ratio >= 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

"""tarnel-mqtt never clears a live publisher's topics, and clears what is
provably no one's: each case of ownership against a mosquitto broker of its
own (an empty one each, persistence where the case needs it), with simulated
sensors. Runs use -i 1, so that three intervals pass in seconds.

  python3 mqtt-ownership.py PROGRAM SENSOR_SIM MOSQUITTO MOSQUITTO_SUB MOSQUITTO_PUB PEERS
"""
import os
import subprocess
import sys
import time

from mqtt_harness import Fixture, series

failures = []


def fail(text):
    failures.append(text)
    print(f"FAIL: {text}", flush=True)


def topics(node, path, prefix="tarnel", discovery="homeassistant"):
    name = series(path)
    base = f"{prefix}/{node}/{name}"
    return {f"{discovery}/device/tarnel_{node}_{name}/config", f"{base}/availability", f"{base}/owner"}


def held_all(held, wanted, case):
    missing = sorted(set(wanted) - set(held))
    if missing:
        fail(f"{case}: not retained: {missing}")


def none_of(held, unwanted, case):
    left = sorted(set(unwanted) & set(held))
    if left:
        fail(f"{case}: still retained: {left}")


def expect(result, status, lines, case):
    got_status, said, _ = result
    if got_status != status or said != lines:
        fail(f"{case}: exit status {got_status}, {said!r}; expected {status}, {lines!r}")


def cleared_line(node, path):
    return f"tarnel-mqtt: cleared what tarnel_{node}_{series(path)} retained, which this machine no longer publishes"


def every(seconds, step, action):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        action()
        time.sleep(step)


def until_said(said, step, action, least=5, most=12):
    """Runs ACTION every STEP for LEAST seconds, and on while nothing was
    said, up to MOST: a loaded machine's runs may take longer to make three
    intervals."""
    start = time.monotonic()
    while time.monotonic() - start < least or (not said and time.monotonic() - start < most):
        action()
        time.sleep(step)


def two_schedules(fx):
    """1: two timers on one machine, other devices and intervals."""
    broker = fx.broker("schedules")
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    b = fx.sensor(os.path.join(broker.folder, "usb1"))

    def both():
        for arguments in (("-i", "1", "-T", "3", a), ("-i", "2", "-T", "3", b)):
            result = fx.run(broker, "-n", "pi", *arguments)
            expect(result, 0, [], f"schedule {arguments[1]}")
        held_all(fx.retained(broker), topics("pi", a) | topics("pi", b), "two schedules")
    every(5, 0.3, both)


def clone(fx):
    """2: a machine cloned with its machine id, given a node of its own: the
    original, alive, keeps its device; gone for three intervals, the clone,
    which is the same machine to the broker, clears it."""
    broker = fx.broker("clone")
    a = fx.sensor(os.path.join(broker.folder, "usb0"))

    def both():
        expect(fx.run(broker, "-n", "original", "-i", "1", "-T", "3", a), 0, [], "the original")
        expect(fx.run(broker, "-n", "greenhouse", "-i", "1", "-T", "3", a), 0, [], "the clone")
        held_all(fx.retained(broker), topics("original", a) | topics("greenhouse", a), "a clone beside the original")
    every(5, 0.3, both)
    said = []
    until_said(said, 0.5, lambda: said.extend(fx.run(broker, "-n", "greenhouse", "-i", "1", "-T", "3", a)[1]))
    if said != [cleared_line("original", a)]:
        fail(f"the clone once the original stopped said {said!r}")
    none_of(fx.retained(broker), topics("original", a), "the original gone")


def rolled_back(fx):
    """3: a broker that loses what came after its last save: a renamed
    node's topics come back, and are cleared again."""
    broker = fx.broker("rollback", persistence=True)
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    expect(fx.run(broker, "-n", "old", "-i", "1", "-T", "3", a), 0, [], "the old node")
    broker.stop()
    broker.start()
    said = []
    until_said(said, 0.5, lambda: said.extend(fx.run(broker, "-n", "new", "-i", "1", "-T", "3", a)[1]))
    if said != [cleared_line("old", a)]:
        fail(f"renamed said {said!r}")
    none_of(fx.retained(broker), topics("old", a), "renamed")
    # Killed: the clearing and the new node's records are lost.
    broker.stop(hard=True)
    broker.start()
    held_all(fx.retained(broker), topics("old", a), "rolled back")
    said = []

    def again():
        result = fx.run(broker, "-n", "new", "-i", "1", "-T", "3", a)
        said.extend(result[1])
        held_all(fx.retained(broker), topics("new", a), "after the rollback")
    until_said(said, 0.5, again)
    if said != [cleared_line("old", a)]:
        fail(f"after the rollback said {said!r}")
    none_of(fx.retained(broker), topics("old", a), "after the rollback")


def removal(fx):
    """4: -r clears whatever the broker holds for the device under any
    prefix, and says what; a broker that cannot be reached fails the run."""
    broker = fx.broker("removal")
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    expect(fx.run(broker, "-n", "pi", "-t", "home/tarnel", "-H", "ha", a), 0, [], "prefixed")
    expect(fx.run(broker, "-n", "pi", a), 0, [], "plain")
    want = sorted(topics("pi", a, "home/tarnel", "ha") | topics("pi", a))
    held_all(fx.retained(broker), want, "before -r")
    name = series(a)
    order = [t for t in want if not t.endswith("/owner")] + [t for t in want if t.endswith("/owner")]
    expect(fx.run(broker, "-n", "pi", "-r", a), 0,
           [f"tarnel-mqtt: cleared what tarnel_pi_{name} retained: {', '.join(order)}"], "-r")
    left = [t for t in fx.retained(broker) if not t.startswith("$")]
    if left:
        fail(f"-r left {left}")
    expect(fx.run(broker, "-n", "pi", "-r", a), 0,
           [f"tarnel-mqtt: the broker holds nothing for tarnel_pi_{name}: nothing to clear"], "-r again")
    conf = broker.options(os.path.join(broker.folder, "gone.conf"))
    broker.stop()
    expect(fx.run(broker, "-n", "pi", "-r", a, options=conf), 2,
           [f"tarnel-mqtt: no MQTT broker at 127.0.0.1:{broker.port}: the connection was refused"], "-r, no broker")


def documented_acl(fx):
    """5: a broker that allows exactly the documented topics: the former
    version's discovery cannot be cleared or even seen, and stops nothing."""
    broker = fx.broker("acl")
    acl = os.path.join(broker.folder, "acl")
    with open(acl, "w", encoding="utf-8") as out:
        out.write("topic readwrite tarnel/#\ntopic readwrite homeassistant/device/#\ntopic read $SYS/broker/uptime\n"
                  "user admin\ntopic readwrite #\n")
    passwords = os.path.join(broker.folder, "passwords")
    subprocess.run(["mosquitto_passwd", "-c", "-b", passwords, "admin", "secret"], check=True)
    if os.getuid() == 0:
        subprocess.run(["chown", "mosquitto", acl, passwords], check=True)
    broker.stop()
    broker.lines = [f"acl_file {acl}", f"password_file {passwords}", "allow_anonymous true"]
    broker.start()
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    name = series(a)
    former = f"homeassistant/sensor/tarnel_{name}/temperature/config"
    subprocess.run([fx.mosquitto_pub, "-h", "127.0.0.1", "-p", str(broker.port), "-u", "admin", "-P", "secret",
                    "-r", "-t", former, "-m", "{}"], check=True)
    for attempt in ("first", "second"):
        expect(fx.run(broker, "-n", "pi", a), 0, [], f"the documented ACL, {attempt} run")
    done = subprocess.run([fx.mosquitto_sub, "-h", "127.0.0.1", "-p", str(broker.port), "-u", "admin", "-P",
                           "secret", "-t", "#", "--retained-only", "-W", "1", "-F", "%t"],
                          capture_output=True, text=True, check=False)
    held_all(done.stdout.split(), topics("pi", a) | {former}, "the documented ACL")


def without_discovery(fx):
    """7: -D clears the former version's availability, which openHAB and
    Node-RED read; a state folder the shell version left changes nothing."""
    broker = fx.broker("no-discovery")
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    name = series(a)
    fx.plant(broker, f"tarnel/{name}/availability", "online")
    state = os.path.join(broker.folder, "state")
    os.makedirs(state)
    with open(os.path.join(state, "published"), "w", encoding="utf-8") as out:
        out.write("tarnel homeassistant other ttyUSB0\n")
    for mark in ("0123", "1" * 30):
        with open(os.path.join(state, f"former-cleared-{name}"), "w", encoding="utf-8") as out:
            out.write(mark + "\n")
        expect(fx.run(broker, "-n", "pi", "-D", a, env={"STATE_DIRECTORY": state}), 0, [], f"-D, mark {mark}")
    held = fx.retained(broker)
    none_of(held, {f"tarnel/{name}/availability", f"homeassistant/device/tarnel_pi_{name}/config"}, "-D")
    if held.get(f"tarnel/pi/{name}/availability") != "online":
        fail(f"-D: availability {held.get(f'tarnel/pi/{name}/availability')!r}")


def dropped(fx, peers):
    """9: a connection the broker drops after taking this run's first
    message, and a broker that shuts down: each says so."""
    broker = fx.broker("dropped")
    a = fx.sensor(os.path.join(broker.folder, "usb0"))
    name = series(a)
    for kind, why in (("cut", "the connection was lost"), ("shutdown", "it said: Server shutting down")):
        peer = subprocess.Popen([sys.executable, peers, kind], stdout=subprocess.PIPE, text=True)
        try:
            port = int(peer.stdout.readline())
            conf = os.path.join(broker.folder, f"{kind}.conf")
            with open(conf, "w", encoding="utf-8") as out:
                out.write(f"-h 127.0.0.1\n-p {port}\n")
            expect(fx.run(broker, "-n", "pi", "-T", "3", a, options=conf), 2,
                   [f"tarnel-mqtt: the broker at 127.0.0.1:{port} closed the connection after it took 1 of this "
                    f"run's messages, before homeassistant/sensor/tarnel_{name}/humidity/config: {why}"], kind)
        finally:
            peer.kill()
            peer.wait()


def overlapping(fx):
    """10: two runs of one configuration on a slow sensor: the second waits
    for the first, runs out of its share, and publishes nothing."""
    broker = fx.broker("overlap")
    slow = fx.sensor(os.path.join(broker.folder, "slow"), "--delay=900000", "--sequential")
    first = subprocess.Popen([fx.program, "-c", broker.options(os.path.join(broker.folder, "b.conf")), "-n", "pi",
                              "-i", "10", slow], stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    result = fx.run(broker, "-n", "pi", "-i", "10", slow)
    first_err = first.communicate(timeout=30)[1]
    if first.returncode != 0:
        fail(f"the first of two runs: {first.returncode} {first_err}")
    expect(result, 2, [f"tarnel-mqtt: {slow}: waiting for another run that reads it took the run's 5.33 s for "
                       "reading (-T); nothing published"], "the second of two runs")
    if fx.retained(broker).get(f"tarnel/pi/{series(slow)}/availability") != "online":
        fail("two runs: the availability is not online")


def mixed(fx):
    """A run of a held, a silent and an answering sensor: each says its line,
    and a failure to publish outranks an offline sensor."""
    broker = fx.broker("mixed")
    held = fx.sensor(os.path.join(broker.folder, "held"))
    silent = fx.sensor(os.path.join(broker.folder, "silent"), "--silent=GT", "--silent=GH", "--silent=GP",
                       "--silent=GN")
    prompt = fx.sensor(os.path.join(broker.folder, "prompt"))
    holder = subprocess.Popen(["flock", "-o", held, "sleep", "8"])
    try:
        time.sleep(0.3)
        result = fx.run(broker, "-n", "pi", "-T", "9", held, silent, prompt)
    finally:
        holder.kill()
        holder.wait()
    expect(result, 2, [f"tarnel-mqtt: {held}: another program holds the port; nothing published",
                       f"tarnel-mqtt: {silent}: the sensor did not answer; published offline"], "mixed")
    retained = fx.retained(broker)
    for path, want in ((silent, "offline"), (prompt, "online"), (held, None)):
        have = retained.get(f"tarnel/pi/{series(path)}/availability")
        if have != want:
            fail(f"mixed: {path}: availability {have!r}, expected {want!r}")
    expect(fx.run(broker, "-n", "pi", "-T", "9", silent, prompt), 3,
           [f"tarnel-mqtt: {silent}: the sensor did not answer; published offline"], "silent and answering")


def main(program, sim, mosquitto, mosquitto_sub, mosquitto_pub, peers):
    try:
        with open("/etc/machine-id", encoding="ascii") as file:
            if len(file.read().strip()) != 32:
                raise OSError
    except OSError:
        print("SKIP: no machine id here, which ownership needs")
        return 77
    fx = Fixture(program, sim, mosquitto, mosquitto_sub, mosquitto_pub)
    def dropped_connections(fixture):
        dropped(fixture, peers)
    cases = [two_schedules, clone, rolled_back, removal, documented_acl, without_discovery, dropped_connections,
             overlapping, mixed]
    only = os.environ.get("TARNEL_CASES")
    try:
        for case in cases:
            name = case.__name__
            if only and name not in only.split(","):
                continue
            start = time.monotonic()
            case(fx)
            print(f"{name}: {time.monotonic() - start:.1f} s", flush=True)
    finally:
        fx.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

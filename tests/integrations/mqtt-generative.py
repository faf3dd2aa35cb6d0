"""Seeded random sequences of tarnel-mqtt's runs against one broker:
configurations changed, nodes renamed, devices added and removed, -r, -D,
clones, a second schedule, the broker restarted with and without its last
save, runs killed at random points. After every step, each live
publisher's entities are retained (once it has run since the last loss);
nothing retained belongs to no publisher there ever was; and at the end,
after the live publishers ran for three intervals, exactly their topics
are retained.

  python3 mqtt-generative.py PROGRAM SENSOR_SIM MOSQUITTO MOSQUITTO_SUB MOSQUITTO_PUB

TARNEL_MQTT_SECONDS bounds the campaign (30 s by default), TARNEL_MQTT_SEED
chooses its first seed (each further sequence takes the next); a failure
names the seed and the step, and TARNEL_MQTT_SEED with TARNEL_MQTT_STEPS
replays it.
"""
import os
import random
import signal
import subprocess
import sys
import time

from mqtt_harness import Fixture, series

INTERVAL = ("-i", "1", "-T", "3")


class Config:
    """One publisher: a schedule's command line."""

    def __init__(self, node, prefix, discovery, devices):
        self.node = node
        self.prefix = prefix
        self.discovery = discovery  # None under -D
        self.devices = list(devices)
        self.confirmed = False  # ran whole since the last loss
        self.last = None  # when its last whole run began
        self.floor = set()  # what a rollback left of it, until it runs again
        self.asleep = False  # was live when the machine was suspended

    def arguments(self):
        words = ["-n", self.node, "-t", self.prefix, *INTERVAL]
        words += ["-D"] if self.discovery is None else ["-H", self.discovery]
        return words + self.devices

    def topics(self):
        held = set()
        for device in self.devices:
            name = series(device)
            base = f"{self.prefix}/{self.node}/{name}"
            held |= {f"{base}/availability", f"{base}/owner"}
            if self.discovery is not None:
                held.add(f"{self.discovery}/device/tarnel_{self.node}_{name}/config")
        return held

    def possible(self):
        """Every topic it may have left: its discovery under any prefix of
        its node's history is counted by the caller."""
        held = self.topics()
        for device in self.devices:
            held.add(f"{self.prefix}/{self.node}/{series(device)}/state")
        return held

    def __repr__(self):
        return " ".join(self.arguments())


class Campaign:
    def __init__(self, fx, seed, steps_limit, until):
        self.fx = fx
        self.random = random.Random(seed)
        self.seed = seed
        self.steps_limit = steps_limit
        self.until = until
        self.broker = fx.broker(f"seed-{seed}", persistence=True)
        self.devices = [fx.sensor(os.path.join(self.broker.folder, f"usb{i}")) for i in range(4)]
        self.live = []
        self.ever = set()  # every topic a publisher here may have retained
        self.nodes = 0
        self.failures = []
        self.step = 0
        self.log = []
        self.resumed = None  # when the machine came back from a suspension

    def fail(self, text):
        self.failures.append(f"seed {self.seed}, step {self.step}: {text}")

    def unused(self, device, node):
        return all(device not in c.devices for c in self.live if c.node == node)

    def new_node(self):
        self.nodes += 1
        return f"n{self.nodes}"

    def add(self, config):
        self.live.append(config)
        self.ever |= config.possible()
        if config.discovery is not None:
            self.ever |= config.topics()

    def run(self, config, kill_after=None):
        conf = self.broker.options(os.path.join(self.broker.folder, "broker.conf"))
        began = time.monotonic()
        process = subprocess.Popen([self.fx.program, "-c", conf, *config.arguments()], stderr=subprocess.PIPE,
                                   text=True)
        if kill_after is not None:
            time.sleep(kill_after)
            process.send_signal(signal.SIGKILL)
        _, said = process.communicate(timeout=30)
        status = process.returncode
        if kill_after is not None and status == -signal.SIGKILL:
            # Cut short, it may have left its topics in any state but the
            # records, which come first.
            config.floor = config.topics() if config.confirmed else config.floor
            config.confirmed = False
            return
        lines = [line for line in said.splitlines() if "which this machine no longer publishes" not in line]
        if status != 0 or lines:
            self.fail(f"{config}: exit status {status}: {said.strip()}")
            config.confirmed = False
            return
        config.confirmed = True
        config.last = began
        config.floor = set()

    def check(self):
        """A publisher is live while it runs every interval: whoever ran
        less than three intervals ago (1 s each, less a margin for the
        seconds the records count in) keeps its topics, or what a rollback
        left of them."""
        held = {t for t in self.fx.retained(self.broker) if not t.startswith("$")}
        now = time.monotonic()
        back = self.resumed is not None and now - self.resumed < 2.5
        for config in self.live:
            recent = config.last is not None and now - config.last <= 2.5
            if not recent and not (back and config.asleep):
                continue
            want = config.topics() if config.confirmed else config.floor
            missing = want - held
            if missing:
                self.fail(f"{config}: a live publisher's topics are gone: {sorted(missing)}")
        stray = held - self.ever
        if stray:
            self.fail(f"retained, of no publisher: {sorted(stray)}")
        return held

    def change(self):
        config = self.random.choice(self.live)
        old = Config(config.node, config.prefix, config.discovery, config.devices)
        kind = self.random.choice(["rename", "prefix", "discovery", "add", "remove"])
        if kind == "rename":
            config.node = self.new_node()
        elif kind == "prefix":
            config.prefix = self.random.choice(["tarnel", "home/tarnel", "t2"])
        elif kind == "discovery":
            config.discovery = None if config.discovery is not None else self.random.choice(["homeassistant", "ha"])
        elif kind == "add":
            # Two schedules of one node never name one device: they would
            # share its one record (a misconfiguration, not a case).
            spare = [d for d in self.devices if self.unused(d, config.node)]
            if spare:
                config.devices.append(self.random.choice(spare))
        elif kind == "remove" and len(config.devices) > 1:
            config.devices.remove(self.random.choice(config.devices))
        config.confirmed = False
        self.ever |= config.possible() | old.possible()
        if config.discovery is not None:
            self.ever |= config.topics()
        return f"change {kind}: {old} -> {config}"

    def act(self):
        roll = self.random.random()
        if roll < 0.40 or not self.live:
            if not self.live:
                self.add(Config(self.new_node(), "tarnel", "homeassistant", [self.random.choice(self.devices)]))
            config = self.random.choice(self.live)
            self.run(config)
            return f"run {config}"
        if roll < 0.55:
            return self.change()
        if roll < 0.64:
            base = self.random.choice(self.live)
            if self.random.random() < 0.5:
                clone = Config(self.new_node(), base.prefix, base.discovery, base.devices)
                what = "clone"
            else:
                spare = [d for d in self.devices if self.unused(d, base.node)]
                if not spare:
                    return "no device for a second schedule"
                clone = Config(base.node, base.prefix, base.discovery, [self.random.choice(spare)])
                what = "second schedule"
            self.add(clone)
            self.run(clone)
            return f"{what} {clone}"
        if roll < 0.69 and len(self.live) > 1:
            config = self.live.pop(self.random.randrange(len(self.live)))
            return f"stop {config}"
        if roll < 0.75:
            config = self.random.choice(self.live)
            self.run(config, kill_after=self.random.uniform(0, 0.4))
            return f"killed {config}"
        if roll < 0.80:
            # A device removed for good by its node, from a publisher no
            # longer running it.
            stopped = [d for d in self.devices if all(d not in c.devices for c in self.live)]
            if not stopped:
                return "nothing to remove"
            device = self.random.choice(stopped)
            node = f"n{self.random.randint(1, self.nodes)}"
            conf = self.broker.options(os.path.join(self.broker.folder, "broker.conf"))
            done = subprocess.run([self.fx.program, "-c", conf, "-n", node, "-r", device], capture_output=True,
                                  text=True, check=False, timeout=30)
            if done.returncode != 0:
                self.fail(f"-r {node} {device}: exit status {done.returncode}: {done.stderr.strip()}")
            return f"-r {node} {device}"
        if roll < 0.87:
            hard = self.random.random() < 0.5
            self.broker.stop(hard=hard)
            self.broker.start()
            if hard:
                left = {t for t in self.fx.retained(self.broker) if not t.startswith("$")}
                for config in self.live:
                    config.floor = (config.floor if not config.confirmed else config.topics()) & left
                    config.confirmed = False
            return f"broker restarted {'without' if hard else 'with'} its last save"
        if self.random.random() < 0.6:
            # The machine suspended: no run for longer than three intervals.
            # Back, no publisher of it may take another for gone before
            # that one has had its turn.
            now = time.monotonic()
            for config in self.live:
                config.asleep = config.last is not None and now - config.last <= 2.5
            time.sleep(3.5)
            self.resumed = time.monotonic()
            return "suspended"
        pause = self.random.uniform(0.2, 1.5)
        time.sleep(pause)
        return f"sleep {pause:.1f}"

    def settle(self):
        """The live publishers run every interval for long enough; then
        exactly their topics are retained. A loaded machine makes runs late
        and breaks the unbroken chain of runs that clearing waits for, so
        the runs go on, up to 30 s, until nothing else is retained: a
        clearing that never comes still fails, one that comes late does
        not."""
        start = time.monotonic()
        want = set()
        for config in self.live:
            want |= config.topics()
        while True:
            for config in self.live:
                self.run(config)
            time.sleep(0.3)
            if time.monotonic() - start < 6:
                continue
            held = self.check()
            extra = held - want
            if not extra or self.failures or time.monotonic() - start >= 30:
                break
        if extra:
            self.fail(f"after settling, retained of no live publisher: {sorted(extra)}")

    def play(self):
        while time.monotonic() < self.until and (self.steps_limit is None or self.step < self.steps_limit):
            self.step += 1
            self.log.append(self.act())
            self.check()
            if self.failures:
                break
        if not self.failures:
            self.settle()
        return self.failures


def main(program, sim, mosquitto, mosquitto_sub, mosquitto_pub):
    seconds = float(os.environ.get("TARNEL_MQTT_SECONDS", "30"))
    seed = int(os.environ.get("TARNEL_MQTT_SEED", "36"))
    steps = os.environ.get("TARNEL_MQTT_STEPS")
    fx = Fixture(program, sim, mosquitto, mosquitto_sub, mosquitto_pub)
    # Ended early, the broker and the sensors end with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    end = time.monotonic() + seconds
    sequences = 0
    total = 0
    try:
        while True:
            # A sequence of about 30 s, the settling included, each on an
            # empty broker.
            campaign = Campaign(fx, seed, int(steps) if steps else None, min(end, time.monotonic() + 22))
            failures = campaign.play()
            sequences += 1
            total += campaign.step
            if failures:
                for failure in failures:
                    print(f"FAIL: {failure}")
                print("steps:")
                for number, entry in enumerate(campaign.log, 1):
                    print(f"  {number}: {entry}")
                return 1
            campaign.broker.stop(hard=True)
            seed += 1
            if steps or time.monotonic() >= end - 15:
                break
    finally:
        fx.close()
    print(f"{sequences} sequences, {total} steps, seeds from {os.environ.get('TARNEL_MQTT_SEED', '36')}: no failure")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

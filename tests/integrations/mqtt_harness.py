"""What the checks of tarnel-mqtt's ownership share: a mosquitto broker of
their own on a free port, with its own configuration and persistence file,
simulated sensors, runs of the program, and what the broker retains."""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time


def series(path):
    """The series name tarnel-mqtt gives a device path."""
    text = path[5:] if path.startswith("/dev/") and len(path) > 5 and path[5] != "/" else path
    out, codes = "", ""
    for byte in text.encode():
        char = chr(byte)
        if char.isascii() and char.isalnum():
            out += char
            continue
        out += "_"
        marks = "_-/.:"
        codes += "udspc"[marks.index(char)] if char in marks else f"x{byte:02X}"
    return out + "__" + codes if codes else out


class Broker:
    """Debian's mosquitto on 127.0.0.1, restartable over one persistence
    file; the broker's uptime published every second."""

    def __init__(self, mosquitto, folder, persistence=False, lines=()):
        self.mosquitto = mosquitto
        self.folder = folder
        self.persistence = persistence
        self.lines = list(lines)
        self.process = None
        self.port = None
        self.log = os.path.join(folder, "mosquitto.log")
        # As root the broker becomes its own user, which must write its save.
        if os.getuid() == 0:
            shutil.chown(folder, user="mosquitto")

    def start(self):
        for _ in range(10):
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            config = os.path.join(self.folder, "mosquitto.conf")
            with open(config, "w", encoding="utf-8") as out:
                out.write(f"listener {port} 127.0.0.1\nsys_interval 1\nlog_dest stderr\n")
                if self.persistence:
                    out.write(f"persistence true\npersistence_location {self.folder}/\n"
                              "autosave_interval 3600\n")
                else:
                    out.write("persistence false\n")
                if not any(line.startswith("allow_anonymous") for line in self.lines):
                    out.write("allow_anonymous true\n")
                for line in self.lines:
                    out.write(line + "\n")
            log = open(self.log, "a", encoding="utf-8")
            self.process = subprocess.Popen([self.mosquitto, "-c", config], stdout=log, stderr=log,
                                            stdin=subprocess.DEVNULL)
            log.close()
            until = time.monotonic() + 10
            while time.monotonic() < until and self.process.poll() is None:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                        self.port = port
                        # The first uptime, which the runs read.
                        time.sleep(0.05)
                        return
                except OSError:
                    time.sleep(0.05)
            self.stop(hard=True)
        raise RuntimeError(f"the broker did not start: {open(self.log, encoding='utf-8').read()}")

    def stop(self, hard=False):
        """SIGTERM saves the persistence file; SIGKILL loses what came since."""
        if self.process is None:
            return
        self.process.send_signal(signal.SIGKILL if hard else signal.SIGTERM)
        self.process.wait(timeout=10)
        self.process = None

    def options(self, path, extra=""):
        with open(path, "w", encoding="utf-8") as out:
            out.write(f"-h 127.0.0.1\n-p {self.port}\n{extra}")
        return path


class Fixture:
    def __init__(self, program, sim, mosquitto, mosquitto_sub, mosquitto_pub):
        self.program = program
        self.sim = sim
        self.mosquitto = mosquitto
        self.mosquitto_sub = mosquitto_sub
        self.mosquitto_pub = mosquitto_pub
        self.work = tempfile.mkdtemp(prefix="tarnel-mqtt-ownership-")
        os.chmod(self.work, 0o755)
        self.sensors = []
        self.brokers = []
        self.count = 0

    def close(self):
        for sensor in self.sensors:
            if sensor.poll() is None:
                sensor.kill()
            sensor.wait()
        for broker in self.brokers:
            broker.stop(hard=True)
        if not os.environ.get("KEEP_WORK"):
            shutil.rmtree(self.work, ignore_errors=True)

    def folder(self, name):
        self.count += 1
        path = os.path.join(self.work, f"{self.count}-{name}")
        os.makedirs(path)
        return path

    def broker(self, name, **options):
        broker = Broker(self.mosquitto, self.folder(name), **options)
        broker.start()
        self.brokers.append(broker)
        return broker

    def sensor(self, link, *options):
        """A simulated sensor linked as LINK; returns the link."""
        process = subprocess.Popen([self.sim, f"--link={link}", *options], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.sensors.append(process)
        line = process.stdout.readline()
        if not line:
            raise RuntimeError("the simulated sensor printed no terminal")
        return link

    def run(self, broker, *arguments, options=None, env=None, timeout=60):
        conf = options or broker.options(os.path.join(broker.folder, "broker.conf"))
        environment = dict(os.environ)
        environment.update(env or {})
        start = time.monotonic()
        done = subprocess.run([self.program, "-c", conf, *arguments], capture_output=True, text=True,
                              env=environment, timeout=timeout, check=False)
        took = time.monotonic() - start
        return done.returncode, done.stderr.splitlines(), took

    def retained(self, broker):
        """TOPIC: PAYLOAD of every retained message under tarnel-mqtt's kinds
        of topics (everything but $SYS)."""
        done = subprocess.run([self.mosquitto_sub, "-h", "127.0.0.1", "-p", str(broker.port), "-t", "#",
                               "--retained-only", "-W", "1", "-F", "%t\t%p"], capture_output=True,
                              text=True, check=False, timeout=10)
        held = {}
        for line in done.stdout.splitlines():
            topic, _, payload = line.partition("\t")
            held[topic] = payload
        return held

    def plant(self, broker, topic, payload):
        subprocess.run([self.mosquitto_pub, "-h", "127.0.0.1", "-p", str(broker.port), "-r", "-q", "1",
                        "-t", topic, "-m", payload], check=True, timeout=10)

"""What a broker delivered after tarnel-mqtt's run, against what each device
must have: its retained discovery messages for Home Assistant, its retained
availability and its state, each valid JSON with the keys and values due.

  python3 mqtt-messages.py MESSAGES EXPECTED INTERVAL

MESSAGES holds mosquitto_sub's %j lines, those of a subscription made before
the run and those of one made after it, which gets the retained ones.
EXPECTED holds a line per device: its series name, online or offline, the
temperature, humidity and pressure (a number or null) and the name's bytes in
hex (nothing when no name was read). Prints what differs; exits 1 then.
"""
import codecs
import json
import sys

QUANTITIES = {
    "temperature": ("temperature", "\u00b0C"),
    "humidity": ("humidity", "%"),
    "pressure": ("atmospheric_pressure", "hPa"),
}

# The tool's reading of a name: valid UTF-8 as it is, any other byte as
# Latin-1.
codecs.register_error("latin1", lambda error: (chr(error.object[error.start]), error.start + 1))

failures = []


def fail(text):
    failures.append(text)


def strict_json(text, where):
    try:
        return json.loads(text, parse_constant=lambda word: fail(f"{where}: {word} in JSON"))
    except ValueError as error:
        fail(f"{where}: no valid JSON ({error}): {text!r}")
        return None


def main(messages_path, expected_path, interval):
    by_topic = {}
    with open(messages_path, encoding="utf-8") as messages:
        for line in messages:
            message = json.loads(line)
            by_topic.setdefault(message["topic"], []).append(message)

    with open(expected_path, encoding="utf-8") as expected:
        devices = [line.rstrip("\n").split("\t") for line in expected if line.strip()]
    seen = set()
    for series, available, temperature, humidity, pressure, name_hex in devices:
        name = bytes.fromhex(name_hex).decode("utf-8", "latin1") if name_hex else None
        state_topic = f"tarnel/{series}/state"
        availability_topic = f"tarnel/{series}/availability"
        readings = {"temperature": temperature, "humidity": humidity, "pressure": pressure}

        for quantity, (device_class, unit) in QUANTITIES.items():
            topic = f"homeassistant/sensor/tarnel_{series}/{quantity}/config"
            seen.add(topic)
            retained = [m for m in by_topic.get(topic, []) if m["retain"]]
            if not retained:
                fail(f"{topic}: no retained discovery message")
                continue
            config = strict_json(retained[-1]["payload"], topic)
            if not isinstance(config, dict):
                continue
            want = {
                "unique_id": f"tarnel_{series}_{quantity}",
                "state_topic": state_topic,
                "availability_topic": availability_topic,
                "device_class": device_class,
                "unit_of_measurement": unit,
                "state_class": "measurement",
                "value_template": "{{ value_json.%s }}" % quantity,
            }
            for key, value in want.items():
                if config.get(key) != value:
                    fail(f"{topic}: {key} is {config.get(key)!r}, expected {value!r}")
            if not isinstance(config.get("name"), str) or not config["name"]:
                fail(f"{topic}: no name")
            expire = config.get("expire_after")
            if not isinstance(expire, int) or expire <= interval:
                fail(f"{topic}: expire_after {expire!r} is not longer than the interval, {interval} s")
            device = config.get("device", {})
            if device.get("identifiers") != [f"tarnel_{series}"]:
                fail(f"{topic}: device identifiers {device.get('identifiers')!r}")
            want_name = name if name is not None else f"tarnel {series}"
            if device.get("name") != want_name:
                fail(f"{topic}: device name {device.get('name')!r}, expected {want_name!r}")

        seen.add(availability_topic)
        retained = [m["payload"] for m in by_topic.get(availability_topic, []) if m["retain"]]
        if retained[-1:] != [available]:
            fail(f"{availability_topic}: retained {retained!r}, expected {available!r}")

        seen.add(state_topic)
        states = by_topic.get(state_topic, [])
        if len(states) != 1 or states[0]["retain"]:
            fail(f"{state_topic}: {len(states)} messages, expected one not retained: {states!r}")
            continue
        state = strict_json(states[0]["payload"], state_topic)
        if not isinstance(state, dict):
            continue
        for quantity, text in readings.items():
            want = None if text == "null" else float(text)
            if state.get(quantity) != want:
                fail(f"{state_topic}: {quantity} is {state.get(quantity)!r}, expected {want!r}")
        want_name = name if name is not None else "UNKNOWN"
        if state.get("name") != want_name:
            fail(f"{state_topic}: name is {state.get('name')!r}, expected {want_name!r}")

    for topic in sorted(set(by_topic) - seen - {"tarnel/check"}):
        fail(f"{topic}: a message nobody expected: {by_topic[topic]!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))

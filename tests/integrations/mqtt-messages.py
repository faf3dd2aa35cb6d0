"""What a broker delivered after tarnel-mqtt's runs, against what each device
must have: its retained device discovery message for Home Assistant, its
retained availability, its retained record of who publishes it and its
state, each valid JSON with the keys and values
due; and nothing left of what an earlier version retained.

  python3 mqtt-messages.py MESSAGES EXPECTED INTERVAL

MESSAGES holds mosquitto_sub's %j lines, those of a subscription made before
the run and those of one made after it, which gets the retained ones.
EXPECTED holds a line per device: its node, its series name, its path's bytes
in hex, online or offline, the temperature, humidity and pressure (a number
or null) and the name's bytes in hex (nothing when no name was read). Prints
what differs; exits 1 then.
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


def text(hex_bytes):
    return bytes.fromhex(hex_bytes).decode("utf-8", "latin1")


def check_discovery(topic, config, node, series, path, name, interval):
    device_id = f"tarnel_{node}_{series}"
    base = f"tarnel/{node}/{series}"
    origin = config.get("o")
    if not isinstance(origin, dict) or origin.get("name") != "tarnel" or not origin.get("sw_version"):
        fail(f"{topic}: origin {origin!r}")
    device = config.get("dev")
    if not isinstance(device, dict):
        fail(f"{topic}: no device")
        return
    if device.get("identifiers") != [device_id]:
        fail(f"{topic}: device identifiers {device.get('identifiers')!r}")
    # The name stays the node's and the path's, whatever the sensor said;
    # the sensor's name is the model, there only when it was read.
    want_name = f"tarnel {node} {path[5:] if path.startswith('/dev/') else path}"
    if device.get("name") != want_name:
        fail(f"{topic}: device name {device.get('name')!r}, expected {want_name!r}")
    if device.get("model") != name:
        fail(f"{topic}: device model {device.get('model')!r}, expected {name!r}")
    components = config.get("cmps")
    if not isinstance(components, dict) or set(components) != set(QUANTITIES):
        fail(f"{topic}: components {components!r}")
        return
    for quantity, (device_class, unit) in QUANTITIES.items():
        component = components[quantity]
        want = {
            "p": "sensor",
            "unique_id": f"{device_id}_{quantity}",
            "device_class": device_class,
            "unit_of_measurement": unit,
            "state_class": "measurement",
            "suggested_display_precision": 1,
            "value_template": "{{ value_json.%s }}" % quantity,
            "state_topic": f"{base}/state",
            "availability_topic": f"{base}/availability",
        }
        for key, value in want.items():
            if component.get(key) != value:
                fail(f"{topic}: {quantity}: {key} is {component.get(key)!r}, expected {value!r}")
        # Named by the device class; no object_id, which Home Assistant retires.
        for key in ("name", "object_id", "default_entity_id"):
            if key in component:
                fail(f"{topic}: {quantity}: {key} {component[key]!r}")
        expire = component.get("expire_after")
        if not isinstance(expire, int) or expire <= interval:
            fail(f"{topic}: {quantity}: expire_after {expire!r} is not longer than the interval, {interval} s")


def main(messages_path, expected_path, interval):
    by_topic = {}
    with open(messages_path, encoding="utf-8") as messages:
        for line in messages:
            message = json.loads(line)
            by_topic.setdefault(message["topic"], []).append(message)

    with open(expected_path, encoding="utf-8") as expected:
        devices = [line.rstrip("\n").split("\t") for line in expected if line.strip()]
    seen = set()
    for node, series, path_hex, available, temperature, humidity, pressure, name_hex in devices:
        name = text(name_hex) if name_hex else None
        base = f"tarnel/{node}/{series}"
        state_topic = f"{base}/state"
        availability_topic = f"{base}/availability"
        readings = {"temperature": temperature, "humidity": humidity, "pressure": pressure}

        topic = f"homeassistant/device/tarnel_{node}_{series}/config"
        seen.add(topic)
        retained = [m for m in by_topic.get(topic, []) if m["retain"]]
        if not retained:
            fail(f"{topic}: no retained discovery message")
        else:
            config = strict_json(retained[-1]["payload"], topic)
            if isinstance(config, dict):
                check_discovery(topic, config, node, series, text(path_hex), name, interval)

        # What an earlier version retained for the series is cleared: an
        # empty message, and nothing retained after it.
        for former in [f"homeassistant/sensor/tarnel_{series}/{q}/config" for q in QUANTITIES] + \
                [f"tarnel/{series}/availability"]:
            seen.add(former)
            left = by_topic.get(former, [])[-1:]
            if left and left[0]["payload"]:
                fail(f"{former}: {left[0]!r} left of an earlier version")

        seen.add(availability_topic)
        retained = [m["payload"] for m in by_topic.get(availability_topic, []) if m["retain"]]
        if retained[-1:] != [available]:
            fail(f"{availability_topic}: retained {retained!r}, expected {available!r}")

        # The record that names this machine as the publisher, retained.
        owner_topic = f"{base}/owner"
        seen.add(owner_topic)
        records = [m["payload"] for m in by_topic.get(owner_topic, []) if m["retain"]]
        record = strict_json(records[-1], owner_topic) if records else None
        if not isinstance(record, dict) or record.get("publisher") != "tarnel-mqtt" or \
                not isinstance(record.get("machine"), str) or record.get("discovery") != "homeassistant" or \
                record.get("interval") != interval or not isinstance(record.get("time"), int):
            fail(f"{owner_topic}: record {records!r}")

        seen.add(state_topic)
        states = by_topic.get(state_topic, [])
        if len(states) != 1 or states[0]["retain"]:
            fail(f"{state_topic}: {len(states)} messages, expected one not retained: {states!r}")
            continue
        state = strict_json(states[0]["payload"], state_topic)
        if not isinstance(state, dict):
            continue
        for quantity, value in readings.items():
            want = None if value == "null" else float(value)
            if state.get(quantity) != want:
                fail(f"{state_topic}: {quantity} is {state.get(quantity)!r}, expected {want!r}")
        want_name = name if name is not None else "UNKNOWN"
        if state.get("name") != want_name:
            fail(f"{state_topic}: name is {state.get('name')!r}, expected {want_name!r}")

    # What a run sends to find where the broker's retained messages end.
    looks = {topic for topic in by_topic if topic.endswith("/look")
             and not any(m["retain"] for m in by_topic[topic])}
    for topic in sorted(set(by_topic) - seen - looks - {"tarnel/check"}):
        fail(f"{topic}: a message nobody expected: {by_topic[topic]!r}")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))

"""Peers on 127.0.0.1 that a broker's address may lead to instead of a
working broker, for tarnel-mqtt's checks. Prints the port it listens on,
then serves until killed.

  python3 mqtt-peers.py KIND [LOG]

KIND is one of:
  drop     a port whose queue of connections is full: the kernel drops every
           further connection attempt, as a firewall that drops them does
  ssh      a server that is no broker: it greets with an SSH banner and hangs up
  banner   an SSH server that greets and then waits for the client's greeting
  http     Python's own HTTP server, which waits for a request's head
  silent   a peer that accepts the connection and never answers
  v311     a broker that speaks MQTT 3.1.1 only: it refuses a client of
           MQTT 5 as such a broker does, and writes each message it takes to
           LOG, one "TOPIC RETAIN PAYLOAD" line each
  stall    a broker of MQTT 5 and 3.1.1 that takes the first message of the
           run and then no more: it answers every connection, but
           acknowledges no later message
  cut      a broker of MQTT 5 that takes the first message of the run and
           then drops the connection
  shutdown the same, but first says that it is shutting down (MQTT 5's
           DISCONNECT with reason 0x8B)
"""
import http.server
import socket
import sys
import threading
import time


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_packet(connection):
    first = read_exactly(connection, 1)[0]
    length, shift = 0, 0
    while True:
        byte = read_exactly(connection, 1)[0]
        length |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return first, read_exactly(connection, length)


def serve_v311(connection, log):
    try:
        kind, body = read_packet(connection)
        if kind >> 4 != 1:
            return
        # The protocol name's length, the name, then the level.
        level = body[2 + int.from_bytes(body[:2], "big")]
        if level != 4:
            # A 3.1.1 broker's answer to a level it does not speak.
            connection.sendall(bytes([0x20, 2, 0, 1]))
            return
        connection.sendall(bytes([0x20, 2, 0, 0]))
        while True:
            kind, body = read_packet(connection)
            if kind >> 4 == 3:
                qos = (kind >> 1) & 3
                size = int.from_bytes(body[:2], "big")
                topic = body[2:2 + size].decode()
                at = 2 + size
                if qos:
                    connection.sendall(bytes([0x40, 2]) + body[at:at + 2])
                    at += 2
                with open(log, "a", encoding="utf-8") as out:
                    out.write(f"{topic} {kind & 1} {body[at:].decode()}\n")
            elif kind >> 4 == 12:
                connection.sendall(bytes([0xD0, 0]))
            elif kind >> 4 == 14:
                return
    except (EOFError, OSError):
        pass
    finally:
        connection.close()


def serve_stall(connection, taken):
    try:
        kind, body = read_packet(connection)
        if kind >> 4 != 1:
            return
        level = body[2 + int.from_bytes(body[:2], "big")]
        connection.sendall(bytes([0x20, 3, 0, 0, 0]) if level == 5 else bytes([0x20, 2, 0, 0]))
        while True:
            kind, body = read_packet(connection)
            if kind >> 4 == 3 and not taken:
                taken.append(True)
                size = int.from_bytes(body[:2], "big")
                connection.sendall(bytes([0x40, 2]) + body[2 + size:4 + size])
            elif kind >> 4 == 14:
                return
    except (EOFError, OSError):
        pass
    finally:
        connection.close()


def serve_cut(connection, shutdown):
    try:
        kind, body = read_packet(connection)
        if kind >> 4 != 1:
            return
        connection.sendall(bytes([0x20, 3, 0, 0, 0]))
        while True:
            kind, body = read_packet(connection)
            if kind >> 4 == 3:
                size = int.from_bytes(body[:2], "big")
                connection.sendall(bytes([0x40, 2]) + body[2 + size:4 + size])
                break
        if shutdown:
            connection.sendall(bytes([0xE0, 1, 0x8B]))
            time.sleep(0.2)
    except (EOFError, OSError):
        pass
    finally:
        connection.close()


def main(kind, log=None):
    if kind == "http":
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), http.server.BaseHTTPRequestHandler)
        print(server.server_address[1], flush=True)
        server.serve_forever()
        return
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    port = server.getsockname()[1]
    held = []
    taken = []
    if kind == "drop":
        server.listen(0)
        # One connection fills the queue, which nobody empties; the next
        # attempts wait in vain for their answer.
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            try:
                filler.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
            held.append(filler)
    else:
        server.listen(16)
    print(port, flush=True)
    if kind == "drop":
        while True:
            time.sleep(60)
    while True:
        connection, _ = server.accept()
        if kind == "ssh":
            connection.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
            time.sleep(0.1)
            connection.close()
        elif kind == "banner":
            connection.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
            held.append(connection)
        elif kind == "silent":
            held.append(connection)
        elif kind == "stall":
            threading.Thread(target=serve_stall, args=(connection, taken), daemon=True).start()
        elif kind in ("cut", "shutdown"):
            threading.Thread(target=serve_cut, args=(connection, kind == "shutdown"), daemon=True).start()
        elif kind == "v311":
            threading.Thread(target=serve_v311, args=(connection, log), daemon=True).start()


if __name__ == "__main__":
    main(*sys.argv[1:])

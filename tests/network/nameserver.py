#!/usr/bin/env python3
"""A name server on 127.0.0.1:53 (UDP and TCP) whose answers the first label
of the question chooses, and TCP listeners on port 2000 of 127.0.0.1,
127.0.0.2 and :: that note each connection's local address in a log and
answer GT as a sensor: 23.4 on a true address, 66.0 on the forged one.

True answers point at 127.0.0.1, forged ones at 127.0.0.2.

  good        the answer
  late300     the answer after 0.3 s      late1500  after 1.5 s
  silent      no answer at all
  servfail    SERVFAIL                    refused   REFUSED
  tc          a truncated answer over UDP, the whole one over TCP
  forgeq      first an answer to another question, then the true one
  forgeowner  first an address owned by another name, then the true one
  forgeid     first an answer with another id, then the true one
  sensor      the answer in two.test, no such name in one.test

Every AAAA question has an empty answer at once; any other name does not
exist.

  nameserver.py LOG READY_FILE
"""
import os
import socket
import struct
import sys
import threading
import time

TRUE_ADDRESS = bytes([127, 0, 0, 1])
FORGED_ADDRESS = bytes([127, 0, 0, 2])


def parse(query):
    """(id, flags, question bytes, name, qtype) of a query, or None."""
    if len(query) < 12:
        return None
    ident, flags, qdcount = struct.unpack(">HHH", query[:6])
    if qdcount != 1:
        return None
    labels, at = [], 12
    while at < len(query) and query[at] != 0:
        length = query[at]
        labels.append(query[at + 1 : at + 1 + length].decode("ascii", "replace").lower())
        at += 1 + length
    at += 1
    if at + 4 > len(query):
        return None
    qtype = struct.unpack(">H", query[at : at + 2])[0]
    return ident, flags, query[12 : at + 4], ".".join(labels), qtype


def encode_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def reply(ident, question, rcode=0, answers=(), truncated=False):
    """answers: (owner bytes, address) pairs of A records."""
    flags = 0x8180 | rcode | (0x0200 if truncated else 0)
    out = struct.pack(">HHHHHH", ident, flags, 1, len(answers), 0, 0) + question
    for owner, address in answers:
        out += owner + struct.pack(">HHIH", 1, 1, 60, 4) + address
    return out


def answers_for(query, over_tcp):
    """The replies to send, as (delay in seconds, bytes) in order."""
    parsed = parse(query)
    if parsed is None:
        return []
    ident, _, question, name, qtype = parsed
    first = name.split(".")[0]
    owner = b"\xc0\x0c"  # the question's name
    true_answer = reply(ident, question, answers=[(owner, TRUE_ADDRESS)])
    if qtype != 1:
        return [(0, reply(ident, question))]
    if first == "good" or name == "sensor.two.test":
        return [(0, true_answer)]
    if first == "late300":
        return [(0.3, true_answer)]
    if first == "late1500":
        return [(1.5, true_answer)]
    if first == "silent":
        return []
    if first == "servfail":
        return [(0, reply(ident, question, rcode=2))]
    if first == "refused":
        return [(0, reply(ident, question, rcode=5))]
    if first == "tc":
        return [(0, true_answer if over_tcp else reply(ident, question, truncated=True))]
    if first == "forgeq":
        other = encode_name("evil.example") + question[-4:]
        return [(0, reply(ident, other, answers=[(b"\xc0\x0c", FORGED_ADDRESS)])), (0.05, true_answer)]
    if first == "forgeowner":
        forged = reply(ident, question, answers=[(encode_name("evil.example"), FORGED_ADDRESS)])
        return [(0, forged), (0.05, true_answer)]
    if first == "forgeid":
        forged = reply(ident ^ 0x5A5A, question, answers=[(owner, FORGED_ADDRESS)])
        return [(0, forged), (0.05, true_answer)]
    return [(0, reply(ident, question, rcode=3))]


def send_later(send, replies):
    for delay, data in replies:
        if delay:
            time.sleep(delay)
        try:
            send(data)
        except OSError:
            return


def serve_udp(sock):
    while True:
        query, peer = sock.recvfrom(4096)
        replies = answers_for(query, False)
        threading.Thread(target=send_later, args=(lambda d, p=peer: sock.sendto(d, p), replies), daemon=True).start()


def serve_tcp_client(conn):
    with conn:
        while True:
            head = conn.recv(2)
            if len(head) < 2:
                return
            length = struct.unpack(">H", head)[0]
            query = b""
            while len(query) < length:
                part = conn.recv(length - len(query))
                if not part:
                    return
                query += part
            send_later(lambda d: conn.sendall(struct.pack(">H", len(d)) + d), answers_for(query, True))


def serve_tcp(sock):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve_tcp_client, args=(conn,), daemon=True).start()


def sensor(conn, temperature):
    """Answers GT as a sensor would, until the tool leaves."""
    with conn:
        seen = b""
        while True:
            try:
                data = conn.recv(256)
            except OSError:
                return
            if not data:
                return
            seen += data
            while b"GT\n" in seen:
                seen = seen[seen.index(b"GT\n") + 3 :]
                conn.sendall(temperature)


def listen(sock, log):
    while True:
        conn, _ = sock.accept()
        local = conn.getsockname()[0]
        os.write(log, (local + "\n").encode())
        temperature = b"66.0\r\n" if local == "127.0.0.2" else b"23.4\r\n"
        threading.Thread(target=sensor, args=(conn, temperature), daemon=True).start()


def main():
    log = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 53))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    tcp.bind(("127.0.0.1", 53))
    tcp.listen(16)
    threads = [threading.Thread(target=serve_udp, args=(udp,)), threading.Thread(target=serve_tcp, args=(tcp,))]
    for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET, "127.0.0.2"), (socket.AF_INET6, "::")):
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if family == socket.AF_INET6:
            sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        sock.bind((address, 2000))
        sock.listen(16)
        threads.append(threading.Thread(target=listen, args=(sock, log)))
    for thread in threads:
        thread.daemon = True
        thread.start()
    with open(sys.argv[2], "w") as ready:
        ready.write("ready\n")
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()

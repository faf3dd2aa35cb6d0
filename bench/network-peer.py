#!/usr/bin/python3
"""The four readings through pyserial's RFC 2217 (or socket://) client.

The network benchmark's yardstick: what a pyserial script does over the
network, for each quantity a line feed, a purge (which pyserial's RFC 2217
client sends and waits to see answered), the command and a read up to the
line feed of at most a second.  ign_set_control lets the client open a port
whose server answers no DTR or RTS setting, as ser2net does on a
pseudo-terminal.  Usage: network-peer.py URL
"""
import sys

import serial

from peer import print_readings


def query(port, command):
    port.write(b"\n")
    port.reset_input_buffer()
    port.write(command)
    return port.readline()


def main():
    url = sys.argv[1]
    if url.startswith("rfc2217://"):
        url += "?ign_set_control"
    with serial.serial_for_url(url, 115200, bytesize=serial.EIGHTBITS, parity=serial.PARITY_NONE,
                               stopbits=serial.STOPBITS_ONE, timeout=1) as port:
        print_readings(port, query)


if __name__ == "__main__":
    main()

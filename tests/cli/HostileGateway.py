#!/usr/bin/env python3
"""A Modbus TCP gateway that misbehaves, for the end-to-end tests.

Listens on 127.0.0.1 (port 0: one the system picks), prints the port on the
first line of its standard output, and serves one connection at a time. It
answers function 3 and 4 with register values equal to their addresses,
function 6 and 16 as a device that took the write, anything else with
exception 1; and misbehaves as it is told:

  --flood SECONDS   after each request, first sends well-formed answers with
                    other transaction ids for SECONDS, as fast as the
                    connection takes them; then the answer
  --stray-every MS  sends such a stray answer every MS milliseconds as long
                    as the connection lasts, besides the right answers
  --twice           sends every answer twice

Ends on SIGTERM or SIGINT, or after --lifetime seconds (60 unless given), so
that a test that dies leaves nothing running for long.
"""

import argparse
import select
import signal
import socket
import struct
import sys
import time


def mbap(transaction, unit, pdu):
    return struct.pack(">HHHB", transaction & 0xFFFF, 0, len(pdu) + 1, unit) + pdu


def answer_pdu(pdu):
    function = pdu[0]
    if function in (3, 4) and len(pdu) >= 5:
        first, count = struct.unpack(">HH", pdu[1:5])
        count = min(count, 125)
        values = b"".join(struct.pack(">H", (first + i) & 0xFFFF) for i in range(count))
        return bytes([function, 2 * count]) + values
    if function == 6 and len(pdu) >= 5:
        return pdu[:5]
    if function == 16 and len(pdu) >= 5:
        return pdu[:5]
    return bytes([function | 0x80, 1])


class Connection:
    def __init__(self, sock, options):
        self.sock = sock
        self.options = options
        self.stream = b""
        self.next_stray = 0x8000
        self.last_stray = time.monotonic()

    def stray(self, count=1):
        frames = []
        for _ in range(count):
            self.next_stray = 0x8000 + (self.next_stray + 1) % 0x7FFF
            frames.append(mbap(self.next_stray, 1, bytes([3, 2, 0x12, 0x34])))
        return b"".join(frames)

    def send(self, data):
        self.sock.sendall(data)

    def serve_requests(self):
        while len(self.stream) >= 7:
            transaction, protocol, length = struct.unpack(">HHH", self.stream[:6])
            if protocol != 0 or length < 2 or length > 254:
                return False
            if len(self.stream) < 6 + length:
                break
            unit = self.stream[6]
            pdu = self.stream[7:6 + length]
            self.stream = self.stream[6 + length:]
            if self.options.flood > 0:
                end = time.monotonic() + self.options.flood
                batch = self.stray(500)
                while time.monotonic() < end:
                    self.send(batch)
            answer = mbap(transaction, unit, answer_pdu(pdu))
            self.send(answer)
            if self.options.twice:
                self.send(answer)
        return True

    def run(self):
        while True:
            wait = None
            if self.options.stray_every > 0:
                due = self.last_stray + self.options.stray_every / 1000.0
                wait = max(0.0, due - time.monotonic())
            readable, _, _ = select.select([self.sock], [], [], wait)
            if readable:
                data = self.sock.recv(4096)
                if not data:
                    return
                self.stream += data
                if not self.serve_requests():
                    return
            if self.options.stray_every > 0:
                now = time.monotonic()
                if now - self.last_stray >= self.options.stray_every / 1000.0:
                    self.send(self.stray())
                    self.last_stray = now


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flood", type=float, default=0)
    parser.add_argument("--stray-every", type=float, default=0)
    parser.add_argument("--twice", action="store_true")
    parser.add_argument("--lifetime", type=float, default=60)
    options = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
    signal.signal(signal.SIGALRM, lambda *_: sys.exit(0))
    signal.alarm(max(1, int(options.lifetime)))

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            Connection(sock, options).run()
        except OSError:
            pass
        finally:
            sock.close()


if __name__ == "__main__":
    main()

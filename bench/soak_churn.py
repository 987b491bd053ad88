#!/usr/bin/env python3
"""Device churn for the soak test, run inside the devices' network namespace.

Plays many devices from the addresses BASE+1 .. BASE+N configured on the
namespace's interface, choosing each datagram's source address with IP_PKTINFO:
  - SAP streams, half of them announced every 20 s while the other half is
    deleted, the halves changing turns every 60 s;
  - NDI sources (mDNS), announcing and saying goodbye in turns every 30 s;
  - Art-Net nodes broadcasting an ArtPollReply every 3 s.
Prints one line of counts a minute to stdout. Ends on SIGTERM. On SIGUSR1 it
stops sending and writes the devices it leaves announced to --state (JSON: a
list of [protocol label, address] per protocol), so a scanner's list can be
compared with it once the last datagrams are read.
"""
import json
import argparse
import ipaddress
import signal
import socket
import struct
import sys
import time

SAP = ("239.255.255.255", 9875)
MDNS = ("224.0.0.251", 5353)
ARTNET_PORT = 6454
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux's value; Python leaves it out


def sap_packet(origin, stream, deletion):
    sdp = (f"v=0\r\no=- {stream} 1 IN IP4 {origin}\r\ns=Soak Stream {stream}\r\n"
           f"c=IN IP4 239.69.{stream // 250}.{stream % 250}/32\r\nt=0 0\r\n"
           "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 L24/48000/2\r\na=ptime:1\r\n")
    flags = 0x20 | (0x04 if deletion else 0)
    return (struct.pack("!BBH4s", flags, 0, stream & 0xFFFF, ipaddress.IPv4Address(origin).packed)
            + b"application/sdp\0" + sdp.encode())


def name_labels(*labels):
    return b"".join(bytes([len(l)]) + l for l in labels) + b"\0"


def mdns_ptr(instance, goodbye):
    owner = name_labels(b"_ndi", b"_tcp", b"local")
    data = bytes([len(instance)]) + instance + b"\xc0\x0c"
    # A goodbye: TTL 0 and the cache-flush bit, which the scanner reads as removal.
    record_class = 0x8001 if goodbye else 0x0001
    ttl = 0 if goodbye else 4500
    return (struct.pack("!HHHHHH", 0, 0x8400, 0, 1, 0, 0) + owner
            + struct.pack("!HHIH", 12, record_class, ttl, len(data)) + data)


def art_poll_reply(address, node):
    reply = bytearray(239)
    reply[0:8] = b"Art-Net\0"
    reply[8:10] = b"\x00\x21"
    reply[10:14] = ipaddress.IPv4Address(address).packed
    reply[14:16] = b"\x36\x19"
    reply[16:18] = b"\x01\x02"
    reply[20:22] = b"\x7f\xf0"
    name = f"Soak Node {node}".encode()
    reply[26:26 + len(name)] = name
    reply[44:44 + len(name)] = name
    return bytes(reply)


class Spread:
    """Visits `count` items in turn, each once a `period`, spread evenly."""

    def __init__(self, count, period):
        self.count, self.period, self.visited = count, period, 0

    def due(self, now):
        target = int(now * self.count / self.period)
        items = [i % self.count for i in range(self.visited, target)] if self.count else []
        self.visited = max(self.visited, target)
        return items


class Sender:
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.sock.bind(("0.0.0.0", port))
        self.sent = 0

    def send(self, payload, source, destination):
        # struct in_pktinfo { int ifindex; in_addr spec_dst; in_addr addr; }
        info = struct.pack("=I4s4s", 0, ipaddress.IPv4Address(source).packed, b"\0\0\0\0")
        self.sock.sendmsg([payload], [(socket.IPPROTO_IP, IP_PKTINFO, info)], 0, destination)
        self.sent += 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--base", required=True, help="address before the first device's")
    parser.add_argument("--sap", type=int, default=1000)
    parser.add_argument("--ndi", type=int, default=100)
    parser.add_argument("--artnet", type=int, default=50)
    parser.add_argument("--broadcast", required=True, help="where Art-Net replies go")
    parser.add_argument("--state", help="where SIGUSR1 writes the devices left announced")
    args = parser.parse_args()

    base = ipaddress.IPv4Address(args.base)
    address = lambda i: str(base + 1 + i)
    sap, mdns, artnet = Sender(0), Sender(5353), Sender(0)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    pause = []
    signal.signal(signal.SIGUSR1, lambda *_: pause.append(1))
    # What a listener should list right now: SAP streams announced in the current
    # half, NDI sources of the present half, Art-Net nodes that replied once.
    sap_live, ndi_live, artnet_live = set(), set(), set()

    sap_due, artnet_due = Spread(args.sap, 20), Spread(args.artnet, 3)
    start = time.monotonic()
    tick = 0.05
    next_report = start + 60
    sap_turn = ndi_turn = None
    while not stop:
        now = time.monotonic() - start
        step = int(now / tick)
        # SAP: stream s belongs to half s % 2; the active half changes every 60 s.
        turn = int(now // 60) % 2
        if turn != sap_turn:
            for s in range(args.sap):
                if s % 2 != turn and sap_turn is not None:
                    sap.send(sap_packet(address(s), s, True), address(s), SAP)
                    sap_live.discard(s)
            sap_turn = turn
        for s in sap_due.due(now):  # each stream's slot comes every 20 s
            if s % 2 == turn:
                sap.send(sap_packet(address(s), s, False), address(s), SAP)
                sap_live.add(s)
        # NDI: sources of half n % 2 are present, the other half says goodbye, turns every 30 s.
        turn = int(now // 30) % 2
        if turn != ndi_turn:
            for n in range(args.ndi):
                instance = f"SOAK-{n} (Camera {n})".encode()
                mdns.send(mdns_ptr(instance, n % 2 != turn), address(n), MDNS)
                (ndi_live.add if n % 2 == turn else ndi_live.discard)(n)
            ndi_turn = turn
        # Art-Net: every node every 3 s, spread over the period.
        for node in artnet_due.due(now):
            artnet.send(art_poll_reply(address(node), node), address(node), (args.broadcast, ARTNET_PORT))
            artnet_live.add(node)
        if pause:
            live = ([["SAP-AES67", address(s)] for s in sorted(sap_live)] +
                    [["NDI", address(n)] for n in sorted(ndi_live)] +
                    [["Art-Net DMX", address(a)] for a in sorted(artnet_live)])
            if args.state:
                with open(args.state, "w") as state:
                    json.dump(live, state)
            print(f"paused with {len(live)} devices announced", flush=True)
            while not stop:
                time.sleep(0.2)
            break
        if time.monotonic() >= next_report:
            print(f"sent sap={sap.sent} mdns={mdns.sent} artnet={artnet.sent}", flush=True)
            next_report += 60
        time.sleep(max(0.0, start + (step + 1) * tick - time.monotonic()))
    print(f"sent sap={sap.sent} mdns={mdns.sent} artnet={artnet.sent}", flush=True)


if __name__ == "__main__":
    sys.exit(main())

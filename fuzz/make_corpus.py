#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/<target>/.

coap_request: one byte that chooses sender and destination (low two bits: 0
ff02::1, 1 ff03::1, 2 and 3 the node's own address), then the datagram.
coap_exchange: steps as coap_exchange_fuzzer.cpp describes them.

Beside these named seeds, corpus/<target>/ holds inputs that long runs found
(named by their hash), merged in with the fuzzer's -merge=1; this script
leaves them alone.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CON, NON, ACK, RST = 0, 1, 2, 3
GET, POST, PUT, DELETE = 1, 2, 3, 4
URI_PATH, URI_QUERY, ACCEPT = 11, 15, 17
UNICAST, LINK_GROUP, REALM_GROUP = 2, 0, 1


def option_header(delta, length):
    def nibble(value):
        return value if value < 13 else 13 if value < 269 else 14

    out = bytes([nibble(delta) << 4 | nibble(length)])
    for value in (delta, length):
        if value >= 269:
            out += struct.pack(">H", value - 269)
        elif value >= 13:
            out += bytes([value - 13])
    return out


def coap(mtype, code, mid, token=b"", options=(), payload=None):
    out = bytes([0x40 | mtype << 4 | len(token), code]) + struct.pack(">H", mid) + token
    previous = 0
    for number, value in sorted(options, key=lambda o: o[0]):
        out += option_header(number - previous, len(value)) + value
        previous = number
    if payload is not None:
        out += b"\xff" + payload
    return out


def path(*segments):
    return [(URI_PATH, s.encode()) for s in segments]


def reading(length):
    fields = struct.pack("<iIIh", 215, 45, 3, 120)
    if length in (2, 6, 10, 14):
        return fields[: length - 2] + fields[12:14]
    return fields[:length]


def request_seeds():
    seeds = {}
    for length in (0, 2, 4, 6, 8, 10, 12, 14):
        seeds[f"reading-{length}"] = bytes([UNICAST]) + coap(
            CON, POST, 0x1000 + length, b"\x7a", path("ca", "te"), reading(length) or None)
    seeds["reading-non-confirmable"] = bytes([UNICAST]) + coap(
        NON, POST, 0, b"", path("ca", "te"), reading(14))
    seeds["reading-multicast"] = bytes([LINK_GROUP]) + coap(
        NON, POST, 7, b"\x01", path("ca", "te"), reading(8))
    seeds["reading-extremes"] = bytes([UNICAST]) + coap(
        CON, POST, 0xffff, b"", path("ca", "te"), struct.pack("<iIIh", -2**31, 2**32 - 1, 0, -1))
    for length in (1, 3, 15, 16, 20):
        seeds[f"reading-bad-length-{length}"] = bytes([UNICAST]) + coap(
            CON, POST, 0x2000 + length, b"", path("ca", "te"), bytes(range(length)))
    seeds["reading-long-token"] = bytes([UNICAST]) + coap(
        CON, POST, 0x3000, bytes(range(1, 9)), path("ca", "te"), reading(14))
    seeds["reading-with-query"] = bytes([UNICAST]) + coap(
        CON, POST, 0x3001, b"q", path("ca", "te") + [(URI_QUERY, b"x=1")], reading(4))
    for code in (GET, PUT, DELETE):
        seeds[f"reading-method-{code}"] = bytes([UNICAST]) + coap(
            CON, code, 0x3100 + code, b"", path("ca", "te"), reading(4))
    seeds["discover"] = bytes([UNICAST]) + coap(CON, GET, 0x4000, b"", path("ca", "di"))
    seeds["discover-long-token"] = bytes([UNICAST]) + coap(
        NON, GET, 0x4001, b"\xff" * 8, path("ca", "di"))
    seeds["discover-realm-group"] = bytes([REALM_GROUP]) + coap(
        NON, GET, 0x4002, b"\x02", path("ca", "di"))
    seeds["discover-payload-accept"] = bytes([UNICAST]) + coap(
        CON, GET, 0x4003, b"", path("ca", "di") + [(ACCEPT, b"\x2a")], b"hello")
    seeds["discover-post"] = bytes([UNICAST]) + coap(CON, POST, 0x4004, b"", path("ca", "di"))
    for name, segments in (("ca", ("ca",)), ("upper", ("CA", "TE")), ("longer", ("ca", "te", "x")),
                           ("empty-segment", ("ca", "te", "")), ("other", ("well", "known"))):
        seeds[f"path-{name}"] = bytes([UNICAST]) + coap(CON, GET, 0x5000, b"\x05", path(*segments))
    seeds["path-unknown-multicast"] = bytes([LINK_GROUP]) + coap(NON, GET, 1, b"", path("x"))
    seeds["path-long-segment"] = bytes([UNICAST]) + coap(
        CON, POST, 0x5001, b"", [(URI_PATH, b"c" * 300)], reading(2))
    base = coap(CON, POST, 0x6000, b"\x06", path("ca", "te"), reading(4))
    header = base[:5]
    seeds["malformed-delta-15"] = bytes([UNICAST]) + header + b"\xf0" + b"\x00"
    seeds["malformed-length-15"] = bytes([UNICAST]) + header + b"\xbf" + b"ca"
    seeds["malformed-option-past-end"] = bytes([UNICAST]) + header + b"\xb8ca"
    seeds["malformed-extended-delta"] = bytes([UNICAST]) + header + b"\xd2"
    seeds["malformed-extended-length"] = bytes([UNICAST]) + header + b"\xbe\x01"
    seeds["malformed-marker-no-payload"] = bytes([UNICAST]) + coap(
        CON, POST, 0x6001, b"", path("ca", "te")) + b"\xff"
    seeds["malformed-token-length-9"] = bytes([UNICAST]) + bytes([0x49, POST, 0, 1]) + bytes(9)
    seeds["malformed-token-length-15"] = bytes([UNICAST]) + bytes([0x4f, GET, 0, 1]) + bytes(8)
    seeds["malformed-version-2"] = bytes([UNICAST]) + bytes([0x80]) + base[1:]
    seeds["malformed-truncated-header"] = bytes([UNICAST]) + base[:3]
    seeds["empty-datagram"] = bytes([UNICAST])
    seeds["ping"] = bytes([UNICAST]) + coap(CON, 0, 0x7000)
    seeds["reset"] = bytes([UNICAST]) + coap(RST, 0, 0x7001)
    seeds["response"] = bytes([UNICAST]) + coap(ACK, 0x45, 0x7002, b"", (), b"x")
    seeds["empty-with-token"] = bytes([UNICAST]) + coap(CON, 0, 0x7003, b"\x01\x02")
    return seeds


def step(kind, sender=0, destination=UNICAST):
    return bytes([kind | (sender & 3) << 2 | (sender >> 2 & 3) << 4 | (destination & 3) << 6])


def new(datagram, sender=0, destination=UNICAST):
    return step(0, sender, destination) + bytes([len(datagram)]) + datagram


def again(which, sender=0, destination=UNICAST):
    return step(1, sender, destination) + bytes([which])


def clock(ms):
    ticks = ms // 16
    return step(2) + struct.pack(">H", min(ticks, 0xffff))


def tasklets():
    return step(3)


def exchange_seeds():
    te = coap(CON, POST, 0x1234, b"\x11\x22", path("ca", "te"), reading(14))
    di = coap(CON, GET, 0x2345, b"", path("ca", "di"))
    seeds = {}
    seeds["retransmit-after-ack"] = new(te) + tasklets() + again(0) + tasklets() + again(0)
    seeds["retransmit-before-tasklets"] = new(te) + again(0) + again(0) + tasklets()
    seeds["retransmit-other-port"] = new(te) + tasklets() + again(0, sender=4) + tasklets()
    seeds["retransmit-after-lifetime"] = (new(te) + tasklets() + clock(200000) + again(0) +
                                          clock(60000) + again(0) + tasklets())
    seeds["many-readings-one-run"] = b"".join(
        new(coap(CON, POST, m, b"\x01", path("ca", "te"), reading(8)), sender=m)
        for m in range(12)) + tasklets()
    seeds["discover-repeated"] = new(di) + again(0) + tasklets() + again(0, destination=LINK_GROUP)
    seeds["mixed"] = (new(te) + new(di, sender=1) + clock(1000) + tasklets() + again(1) +
                      new(coap(NON, PUT, 9, b"", path("ca", "te"), reading(2))) + again(0) +
                      tasklets() + clock(300000) + tasklets())
    return seeds


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("coap_request", request_seeds())
    write("coap_exchange", exchange_seeds())

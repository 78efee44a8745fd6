#!/usr/bin/env python3
"""Seed corpora of the device-layer fuzz targets from what the tests' simulated devices sent.

Run the device tests with KORVEL_SIM_CAPTURE=DIR (tests/devcomm/SimCapture.h), then:
    scripts/fuzz_seeds_from_sims.py DIR
which writes fuzz/corpus/oscdevice/sim_*, fuzz/corpus/older_receive/sim_* and
fuzz/corpus/quillex/sim_*, fuzz/corpus/pelgateway/sim_* and fuzz/corpus/orbin/sim_* in the
targets' input format (a
flags byte, then operations; a datagram is a 2-byte little-endian length and its bytes).
"""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def records(path):
    out = []
    if not os.path.exists(path):
        return out
    data = open(path, "rb").read()
    at = 0
    while at + 2 <= len(data):
        n = data[at] | (data[at + 1] << 8)
        out.append(data[at + 2:at + 2 + n])
        at += 2 + n
    return out


def dgram(b):
    return struct.pack("<H", len(b)) + b


def unique(seq):
    seen, out = set(), []
    for s in seq:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def osc_seeds(datagrams, folder, per_seed=6, limit=40):
    datagrams = unique(datagrams)
    count = 0
    for i in range(0, len(datagrams), per_seed):
        if count >= limit:
            break
        chunk = datagrams[i:i + per_seed]
        flags = [3, 1, 0, 2][count % 4]
        body = bytes([flags, 5])  # connect
        for k, d in enumerate(chunk):
            body += bytes([2, k % 3])  # a reliable bundle
            body += bytes([0]) + dgram(d)  # the device's datagram
            body += bytes([4, 2])  # time passes
        body += bytes([6])  # disconnect
        write(folder, "sim_%03d" % count, body)
        count += 1
    return count


def firmware_image():
    body = struct.pack("<I", 21)
    body += struct.pack(">I", 0x1000) + bytes([5]) + bytes(range(1, 6)) + bytes(11)
    body += struct.pack(">I", 0x2000) + bytes([16]) + bytes(range(16))
    body += struct.pack("<HH", 0x23, 0) + bytes(4)
    crc = zlib.crc32(body)
    return body[:-4] + struct.pack("<I", crc)


def older_seeds(datagrams, folder, per_seed=6, limit=40):
    # The command is bytes 4-5 of the header, in the packet's own order; 3 is a discover reply.
    replies = [d for d in datagrams if len(d) >= 8 and d[4:6] in (b"\x00\x03", b"\x03\x00")]
    others = unique([d for d in datagrams if d not in replies])
    reply = replies[0] if replies else b""
    count = 0
    for i in range(0, max(1, len(others)), per_seed):
        if count >= limit:
            break
        chunk = others[i:i + per_seed]
        flags = count % 2
        body = bytes([flags, 0, 0]) + dgram(reply)  # the discover reply creates the device
        body += bytes([2, 0])  # connect
        for d in chunk:
            body += bytes([6, 0, 3, 0x40])  # a read
            body += bytes([1, 0]) + dgram(d)  # the device's datagram
        if count % 3 == 0:
            body += bytes([5, 0]) + dgram(firmware_image())
        body += bytes([3, 0, 8])  # disconnect, discovery
        write(folder, "sim_%03d" % count, body)
        count += 1
    return count


def report_seeds(datagrams, folder, own_ops, per_seed, limit):
    # A model's flags byte (0 or 1 in turn), the device's reports with time passing after each,
    # and now and then a disconnection and the model's own operations: own_ops(count) gives
    # the bytes of those for seed number count.
    datagrams = unique(datagrams)
    count = 0
    for i in range(0, len(datagrams), per_seed):
        if count >= limit:
            break
        chunk = datagrams[i:i + per_seed]
        body = bytes([count % 2])
        for d in chunk:
            body += bytes([0]) + dgram(d)  # the device's report
            body += bytes([3, 1])  # time passes
        body += own_ops(count)
        write(folder, "sim_%03d" % count, body)
        count += 1
    return count


def quillex_seeds(datagrams, folder, per_seed=4, limit=40):
    # The simulated Quillex devices' reports, to a paging sender (flags 0) and a receiver (1).
    def own(count):
        body = b""
        if count % 3 == 0:
            body += bytes([6, 5, 0xFD])  # the model's own zone and priority
        if count % 4 == 1:
            body += bytes([5, 4])  # disconnected, connected again
        return body
    return report_seeds(datagrams, folder, own, per_seed, limit)


def pelgateway_seeds(datagrams, folder, per_seed=12, limit=24):
    # A byte choosing the model (0 Pel-Serial, 1 Pel-GPIO), then the gateway's datagrams.
    datagrams = unique(datagrams)
    serial_only = (b"/config/", b"/serial", b"/artnet/")
    count = 0
    for i in range(0, len(datagrams), per_seed):
        if count >= limit:
            break
        chunk = datagrams[i:i + per_seed]
        kind = 0 if any(d.startswith(serial_only) for d in chunk) else count % 2
        body = bytes([kind])
        for d in chunk:
            body += dgram(d)
        write(folder, "sim_%03d" % count, body)
        count += 1
    return count


def orbin_seeds(datagrams, folder, per_seed=6, limit=24):
    # The simulated controllers' reports, to an Orbin-1 (flags 0) and a Lisk-5N (1).
    def own(count):
        body = b""
        if count % 3 == 0:
            body += bytes([6, 7])  # the model's own maximum
        if count % 4 == 1:
            body += bytes([5, 4])  # disconnected, connected again
        if count % 4 == 2:
            body += bytes([7]) + dgram(b"00-1A-2B-3C-4D-5E") + bytes(67)  # UpdateInfo
        return body
    return report_seeds(datagrams, folder, own, per_seed, limit)


def main():
    capture = sys.argv[1]
    n1 = osc_seeds(records(os.path.join(capture, "osc_sim.bin")),
                   os.path.join(ROOT, "fuzz", "corpus", "oscdevice"))
    n2 = older_seeds(records(os.path.join(capture, "older_sim.bin")),
                     os.path.join(ROOT, "fuzz", "corpus", "older_receive"))
    n3 = quillex_seeds(records(os.path.join(capture, "quillex_sim.bin")),
                       os.path.join(ROOT, "fuzz", "corpus", "quillex"))
    n4 = pelgateway_seeds(records(os.path.join(capture, "pel_gateway_sim.bin")),
                          os.path.join(ROOT, "fuzz", "corpus", "pelgateway"))
    n5 = orbin_seeds(records(os.path.join(capture, "orbin_sim.bin")),
                     os.path.join(ROOT, "fuzz", "corpus", "orbin"))
    print("oscdevice: %d seeds, older_receive: %d seeds, quillex: %d seeds, pelgateway: %d seeds, "
          "orbin: %d seeds" % (n1, n2, n3, n4, n5))


if __name__ == "__main__":
    main()

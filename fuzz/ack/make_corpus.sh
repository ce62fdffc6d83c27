#!/usr/bin/env bash
# Seeds for the device-answer fuzzer: a first byte that picks the step (0 the table
# read-back, 1 the SMD download), then the device's answers. Tables of usual and
# limit sizes; SMD request runs that take the whole image, ask past it for the
# md5sum line, stop early, or ask for a refused size.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def ack(rid, value=0):
    return struct.pack('<2i', rid, value)

def sizes(*ns):
    return b''.join(struct.pack('<i', n) for n in ns)

def entry(file_name, part_name, pid, dev_type):
    e = struct.pack('<9i', 0, dev_type, pid, 0, 0, 256, 0, 0, 0)
    return e + part_name.encode().ljust(32, b'\0') + file_name.encode().ljust(32, b'\0') + b'\0' * 32

def table(entries):
    head = struct.pack('<2i', 0x12349876, len(entries)) + b'\0' * 20
    return head + b''.join(entries)

pit = table([entry('boot.bin', 'BOOT', 1, 2), entry('other.img', 'OTHER', 2, 7)] * 3)
smd = b'\x01' + ack(102)
seeds = {
    'pit_typical': b'\x00' + ack(101, len(pit)) + pit + ack(101),
    'pit_header_only': b'\x00' + ack(101, 28) + table([]) + ack(101),
    'pit_too_large': b'\x00' + ack(101, (1 << 20) + 1) + pit + ack(101),
    'pit_cut_short': b'\x00' + ack(101, len(pit)) + pit[:600],
    'smd_whole': smd + sizes(1000, 2000, -1) + ack(102),
    'smd_past_image': smd + sizes(3000, 44, -1) + ack(102),
    'smd_early_end': smd + sizes(100, -1) + ack(102),
    'smd_refused': smd + sizes(-7),
}
for name, data in seeds.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
PY

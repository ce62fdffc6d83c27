#!/usr/bin/env bash
# Seeds for the partition table mapping fuzzer: images named like some entries of a
# small table, a table padded past its entries, and one whose count overstates it.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]

def entry(file_name, part_name, pid, dev_type):
    e = struct.pack('<9i', 0, dev_type, pid, 0, 0, 256, 0, 0, 0)
    e += part_name.encode().ljust(32, b'\0') + file_name.encode().ljust(32, b'\0') + b'\0' * 32
    return e

def table(entries, count=None, pad=0):
    head = struct.pack('<2i', 0x12349876, len(entries) if count is None else count) + b'\0' * 20
    return head + b''.join(entries) + b'\0' * pad

def names(*ns):
    return bytes([len(ns)]) + b''.join(bytes([len(n)]) + n.encode() for n in ns)

rows = [entry('boot.img', 'BOOT', 1, 2), entry('SYSTEM.IMG', 'SYSTEM', 2, 1),
        entry('cache.img', 'CACHE', 3, 7)]
seeds = {
    'mapped': names('boot.img', 'system.img', 'system.img', 'other.img') + table(rows),
    'padded': names('cache.img') + table(rows, pad=600),
    'overstated': names('boot.img') + table(rows, count=9),
    'empty': names() + table([]),
}
for name, data in seeds.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
PY

#!/usr/bin/env bash
# Seeds for the device-answer fuzzer: table sizes around the limits and SMD request
# runs that end, overrun the file or ask for a refused size.
set -euo pipefail
out=$1
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
seeds = {
    'typical': struct.pack('<iQ', 1001, 3 << 20) + struct.pack('<3i', 2621440, 10, -1),
    'overrun': struct.pack('<iQ', 28, 3000) + struct.pack('<2i', 5000, -1),
    'refused': struct.pack('<iQ', 1 << 20, 1 << 30) + struct.pack('<2i', 100, -7),
    'bad_table': struct.pack('<iQ', (1 << 20) + 1, 0) + struct.pack('<i', 0),
}
for name, data in seeds.items():
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)
PY

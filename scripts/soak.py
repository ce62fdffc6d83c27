#!/usr/bin/env python3
"""Soak of the station: many runs of netkivo3-cli with eight netkivo3-phone peers on
loopback, packages of random shapes and seeded random faults. After every run it
checks that the run ended within its time-outs, that nothing crashed or reported a
sanitizer error, that the counts line and the exit code agree with the devices'
results, that every phone has exactly one verdict line that agrees with its log,
that every honest phone passed, that every phone whose fault breaks the transfer
failed, and that every phone that passed holds each partition byte for byte.
Every few runs (--refuse-every) the selection is spoilt in a way no device could run
through (a zero-filled package, an unsupported file, a bad PacketSize, a missing or
broken partition table, a corrupted package in gzip, a cut gzip): the station must
exit 2 with the reason before it listens, and every phone, knocking at the port all
along, must be left untouched.

Usage: soak.py --build DIR [--runs N] [--seed S] [--keep DIR] [--refuse-every N]
Prints one line per run that broke an invariant and a summary; exits 1 if any did.
"""

import argparse
import gzip
import hashlib
import io
import os
import random
import json
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time

PHONES = 8
FIRST_ID = 21
STATION_TIMEOUT_MS = 1000
# A run waits at most a few time-outs per phone in sequence; anything beyond this
# bound is a hang.
HANG_BOUND_S = 90
PACKET_SIZES = [512, 4096, 16384, 65536]
# Now and then a packet larger than the socket buffers: a packet that the station
# must push in several writes while the phone may hang up.
LARGE_PACKET = 8 << 20
# Device type -> transfer unit (device type 0 with block size 256: 100 MiB).
UNITS = {7: 1 << 20, 6: 4 << 20, 2: 30 << 20, 0: 100 << 20}
# Requests that change a device besides the data (102/*): lock, erase, T Flash and a
# partition table write.
DEVICE_CHANGING = {(100, 3), (100, 7), (100, 8), (101, 0)}
# How long the phones of a refused run keep knocking at the station's port.
KNOCK_MS = 3000
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer",
                   "ERROR: LeakSanitizer")


def image_size(rng, packet):
    """Sizes around packet and transfer-unit boundaries, kept small."""
    if packet == LARGE_PACKET:
        return packet + rng.randrange(1, 3000)
    base = rng.choice([packet, 2 * packet, 1 << 20, 500, 4096])
    return max(1, base + rng.choice([-1, 0, 1, rng.randrange(1, 3000)]))


class Package:
    """The images of one run and the station options that select them."""

    def __init__(self, rng, folder, phone):
        self.folder = folder
        self.packet = LARGE_PACKET if rng.random() < 0.1 else rng.choice(PACKET_SIZES)
        # A whole packet must go within one time-out, also under a sanitizer.
        self.timeout_ms = STATION_TIMEOUT_MS * (10 if self.packet == LARGE_PACKET else 1)
        self.images = {}  # partition name -> (file name, bytes)
        self.partitions = []  # NAME:FILE:DEVTYPE for the phones
        self.station = ["--packet-size", str(self.packet)]
        self.repartition = False
        self.gzip = self.md5 = False
        count = 0

        def new_image(role, suffix=".img"):
            nonlocal count
            count += 1
            name = f"{role.lower()}{count}{suffix}"
            data = rng.randbytes(image_size(rng, self.packet))
            dev = rng.choice(list(UNITS))
            part = f"P{count}"
            self.images[part] = (name, data)
            self.partitions.append(f"{part}:{name}:{dev}")
            return name, data

        if rng.random() < 0.5:  # a raw boot loader
            name, data = new_image("BL", ".bin")
            self.write(name, data)
            self.station += ["--bl", self.path(name)]
        members = [new_image("AP") for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.4:  # a modem image
            name, data = new_image("CP", ".bin")
            self.write(name, data)
            self.station += ["--cp", self.path(name)]
        self.pit = self.path("table.pit")
        subprocess.run([phone, "--write-pit", self.pit] +
                       [a for p in self.partitions for a in ("--partition", p)],
                       check=True, stdout=subprocess.DEVNULL)
        if rng.random() < 0.3:  # a table inside the package makes the run re-partition
            with open(self.pit, "rb") as f:
                members.append(("table.pit", f.read()))
            self.repartition = True
        elif rng.random() < 0.3:
            self.station += ["--repartition", "--pit", self.pit]
            self.repartition = True
        tar = io.BytesIO()
        with tarfile.open(fileobj=tar, mode="w", format=tarfile.GNU_FORMAT) as t:
            for name, data in members:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        ap = tar.getvalue()
        self.tar = ap
        self.table_inside = any(name == "table.pit" for name, _ in members)
        shape = rng.random()
        if shape < 0.25:
            self.md5 = True
            digest = hashlib.md5(ap).hexdigest()
            ap += f"{digest}  AP.tar\n".encode()
            ap_name = "AP.tar.md5"
        elif shape < 0.5:
            self.gzip = True
            ap = gzip.compress(ap, mtime=0)
            ap_name = "AP.tar.gz"
        else:
            ap_name = "AP.tar"
        self.write(ap_name, ap)
        self.station += ["--ap", self.path(ap_name)]
        if rng.random() < 0.3:
            self.station += ["--flash-lock"]
        if rng.random() < 0.3:
            self.station += ["--rtn-for-sprint"]

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def requests(self):
        """Acknowledged requests every phone of this run receives before the close."""
        r = ["100/0", "100/2"]
        if "--flash-lock" in self.station:
            r.append("100/3")
        if self.repartition:
            r += ["101/0", "101/2@1", "101/3@1"]
        r += ["101/1", "101/3" + ("@2" if self.repartition else ""), "102/0", "102/2", "102/3"]
        if "--rtn-for-sprint" in self.station:
            r.append("100/10")
        return r + ["103/0"]

    def data_bytes(self):
        return sum(len(d) for _, d in self.images.values())


def choose_fault(rng, package):
    """A fault as phone options, and whether it must make the phone fail."""
    kind = rng.choice(["reject", "drop", "silent", "bytes", "packets", "handshake", "pit",
                       "reboot"])
    request = rng.choice(package.requests())
    if kind == "reject":
        code = rng.choice([-2, -3, -4, -5, -6, -7, -1, 0, 99, -2147483648])
        # 100/2's answer is not looked at, so its rejection is harmless.
        return ["--reject", f"{request}:-1:{code}"], request != "100/2"
    if kind == "drop":
        return ["--drop-at", request], True
    if kind == "silent":
        return ["--silent-at", request], True
    if kind == "bytes":
        return ["--drop-after-bytes", str(rng.randrange(1, package.data_bytes()))], True
    if kind == "packets":
        packets = sum(-(-len(d) // package.packet) for _, d in package.images.values())
        if packets < 2:
            return ["--silent-at", "102/3"], True
        return ["--stall-after-packets", str(rng.randrange(1, packets))], True
    if kind == "handshake":
        return ["--handshake-reply", rng.choice(["veka", "VEK", "drop", "silent", "KIVO"])], True
    if kind == "pit":
        return ["--pit-size", str(rng.choice([0, 20, 28, -1, 2147483647]))], True
    # The reboot after the close may fail in any way: the run has passed by then.
    return [rng.choice(["--drop-at", "--silent-at"]), "103/1"], False


def spoil(rng, package):
    """Changes the package's selection into one that no device could run through.
    Returns the kind and a text that the station's standard error must hold."""
    kinds = ["zero-tar", "unsupported", "packet-size", "md5-gz", "cut-gz"]
    if not package.table_inside:  # a table inside the package would be the one used
        kinds += ["no-pit", "broken-pit"]
    kind = rng.choice(kinds)
    st = package.station
    os.mkdir(package.path("bad"))
    ap_at = st.index("--ap") + 1
    if kind == "zero-tar":
        package.write("bad/AP.tar", bytes(rng.choice([512, 10240, 1 << 20])))
        st[ap_at] = package.path("bad/AP.tar")
        return kind, "the run is refused: AP: AP.tar lists no image"
    if kind == "unsupported":
        name = rng.choice(["AP.img", "AP.zip", "AP.tar.bz2", "AP"])
        package.write("bad/" + name, package.tar)
        st[ap_at] = package.path("bad/" + name)
        return kind, f"the run is refused: AP: {name} is not a file the station can write"
    if kind == "packet-size":
        value = rng.choice(["0", "abc", "12000", "-4096", "3", "99999999999"])
        at = st.index("--packet-size")
        del st[at:at + 2]
        package.write("NetKivo3.ini", f"[Option]\nTitle=Soak\nPacketSize={value}\n".encode())
        return kind, "the run is refused: [Kivo.ini] PacketSize is not 2^n Byte"
    if kind == "md5-gz":
        signed = package.tar + f"{hashlib.md5(package.tar).hexdigest()}  AP.tar\n".encode()
        at = rng.randrange(len(package.tar))
        damaged = signed[:at] + bytes([signed[at] ^ 0x5A]) + signed[at + 1:]
        package.write("bad/AP.tar.md5.gz", gzip.compress(damaged, mtime=0))
        st[ap_at] = package.path("bad/AP.tar.md5.gz")
        return kind, "md5 error! Binary is invalid"
    if kind == "cut-gz":
        packed = gzip.compress(package.tar, mtime=0)
        package.write("bad/AP.tar.gz", packed[:rng.randrange(10, len(packed) - 8)])
        st[ap_at] = package.path("bad/AP.tar.gz")
        return kind, "could not be decompressed"
    if "--repartition" in st:
        at = st.index("--repartition")
        del st[at:at + 3]  # --repartition --pit FILE
    if kind == "no-pit":
        st.append("--repartition")
        return kind, "the run is refused: Re-Partition is ticked but no partition table"
    table = rng.choice([b"PIT", bytes(20), (40).to_bytes(4, "little") * 7 + bytes(132)])
    package.write("bad/broken.pit", table)
    st += ["--repartition", "--pit", package.path("bad/broken.pit")]
    return kind, "the run is refused: Re-Partition: the partition table file"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


def refused_run(rng, args, totals, package, folder):
    """One run of a spoilt selection, with the phones started first; returns the
    problems found."""
    kind, says = spoil(rng, package)
    port = free_port()
    phones = []
    for i in range(PHONES):
        summary = os.path.join(folder, f"summary{i}.json")
        argv = [args.phone, "--port", port, "--source", f"127.0.0.{FIRST_ID + i}",
                "--connect-wait", str(KNOCK_MS), "--timeout", "60000", "--discard",
                "--summary", summary]
        argv += [a for p in package.partitions for a in ("--partition", p)]
        phones.append((subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL), summary))
    station = [args.cli, "--slots", "8", "--port", port, "--start-at", str(PHONES),
               "--timeout", str(package.timeout_ms), "--nand-erase", "--t-flash",
               "--max-wait", "20", "--results", "off"] + package.station
    try:
        done = subprocess.run(station, cwd=folder, capture_output=True, text=True,
                              timeout=HANG_BOUND_S)
        code, out, err = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        totals["hangs"] += 1
        code, out, err = None, "", ""
    problems = []
    if code != 2:
        problems.append(f"{kind}: station exit {code} instead of 2: {err[-300:]}")
    if says not in err:
        problems.append(f"{kind}: the station did not say {says!r}: {err[-300:]}")
    if "Listening on port" in out:
        problems.append(f"{kind}: the station listened")
    if any(m in err for m in SANITIZER_MARKS):
        totals["crashes"] += 1
        problems.append(f"{kind}: {err[-500:]}")
    untouched = 0
    for i, (proc, summary) in enumerate(phones):
        totals["devices"] += 1
        try:
            proc.wait(timeout=KNOCK_MS / 1000 + 30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        try:
            with open(summary) as f:
                seen = json.load(f)
        except (OSError, ValueError):
            problems.append(f"{kind}: phone {i} left no record")
            continue
        changing = [f"{r['id']}/{r['sub']}" for r in seen.get("requests", [])
                    if (r["id"], r["sub"]) in DEVICE_CHANGING or r["id"] == 102]
        if seen.get("connected") or changing:
            problems.append(f"{kind}: phone {i} was reached ({changing or 'connected'})")
        else:
            untouched += 1
    totals["refused"] += 1
    totals["untouched"] += untouched
    return problems


def count_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def run_once(index, rng, args, totals):
    folder = tempfile.mkdtemp(prefix=f"netkivo3-soak-{index}-")
    problems = []
    try:
        package = Package(rng, folder, args.phone)
        if args.refuse_every and index % args.refuse_every == args.refuse_every // 2:
            problems = refused_run(rng, args, totals, package, folder)
            if problems and args.keep:
                shutil.copytree(folder, os.path.join(args.keep, f"run{index}"),
                                dirs_exist_ok=True)
            return problems
        mode = ["--line"] if args.line else ["--start-at", str(PHONES)]
        station = [args.cli, "--slots", "8", "--port", "0"] + mode + [
                   "--timeout", str(package.timeout_ms), "--reset-time",
                   "--factory-reset-time", "0", "--auto-reboot"] + package.station
        cli_out = open(os.path.join(folder, "cli.out"), "w+")
        cli_err = open(os.path.join(folder, "cli.err"), "w+")
        cli = subprocess.Popen(station, cwd=folder, stdout=cli_out, stderr=cli_err)
        port = None
        deadline = time.monotonic() + 30
        while port is None and time.monotonic() < deadline and cli.poll() is None:
            cli_out.seek(0)
            m = re.search(r"Listening on port (\d+)", cli_out.read())
            port = m.group(1) if m else time.sleep(0.05)
        if port is None:
            cli.kill()
            cli.wait()
            cli_err.seek(0)
            return [f"station did not listen: {cli_err.read()[-300:]}"]
        base_fds = count_fds(cli.pid)
        phones = []
        for i in range(PHONES):
            fault, fatal = ([], False)
            if rng.random() < args.fault_rate:
                fault, fatal = choose_fault(rng, package)
                totals["faults"] += 1
            out = os.path.join(folder, f"out{i}")
            os.mkdir(out)
            argv = [args.phone, "--port", port, "--source", f"127.0.0.{FIRST_ID + i}",
                    "--timeout", "60000", "--out", out,
                    "--summary", os.path.join(folder, f"summary{i}.json")]
            argv += [a for p in package.partitions for a in ("--partition", p)] + fault
            if args.line:  # phones arrive at seeded random moments, each starts at once
                time.sleep(rng.random() * 0.3)
            proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            phones.append((proc, fault, fatal, out))
        begin = time.monotonic()
        if args.line:
            # The line runs until Ctrl+C: sent once every phone is done.
            for proc, *_ in phones:
                try:
                    proc.wait(timeout=HANG_BOUND_S)
                except subprocess.TimeoutExpired:
                    pass
            cli.send_signal(signal.SIGINT)
        peak_fds = base_fds or 0
        while cli.poll() is None and time.monotonic() - begin < HANG_BOUND_S:
            peak_fds = max(peak_fds, count_fds(cli.pid) or 0)
            time.sleep(0.05)
        if cli.poll() is None:
            totals["hangs"] += 1
            problems.append("station hung")
            cli.kill()
        code = cli.wait()
        for proc, *_ in phones:
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                totals["leaks"] += 1
                problems.append("a phone was left waiting after the run")
                proc.kill()
                proc.wait()
        cli_out.seek(0)
        cli_err.seek(0)
        log, err = cli_out.read(), cli_err.read()
        if code < 0 or any(m in err for m in SANITIZER_MARKS):
            if "LeakSanitizer" in err:
                totals["leaks"] += 1
            else:
                totals["crashes"] += 1
            problems.append(f"station exit {code}: {err[-500:]}")
        # Descriptors: the listener's and the notifier's, one socket and at most two
        # files per device, and some slack for the standard ones.
        if base_fds is not None and peak_fds > base_fds + PHONES * 3 + 4:
            totals["leaks"] += 1
            problems.append(f"descriptors grew from {base_fds} to {peak_fds}")

        if args.line:
            m = re.search(r"Line stopped: (\d+) passed, (\d+) failed", log)
        else:
            m = re.search(r"All threads completed\. \(succeed (\d+) / failed (\d+)\)", log)
        passed_count = 0
        for i, (proc, fault, fatal, out) in enumerate(phones):
            totals["devices"] += 1
            # A batch run's pass report carries the remaining count; a line's keeps the
            # session's own text, so its verdict line tells.
            mark = (rf"^result slot \d device {FIRST_ID + i} PASS$" if args.line
                    else rf"^<ID:\d/0{FIRST_ID + i}> Remain Port")
            passed = re.search(mark, log, re.M) is not None
            passed_count += passed
            verdicts = re.findall(rf"^result slot \d device {FIRST_ID + i} (PASS$|FAIL: .*)", log,
                                  re.M)
            if len(verdicts) != 1 or (verdicts[0] == "PASS") != passed:
                problems.append(f"phone {i}: verdict lines {verdicts} (passed: {passed})")
            if passed:
                same = all(
                    os.path.exists(os.path.join(out, part)) and
                    open(os.path.join(out, part), "rb").read() == data
                    for part, (_, data) in package.images.items())
                if same:
                    totals["verified"] += 1
                else:
                    problems.append(f"phone {i} passed without every byte ({fault})")
                if fatal:
                    problems.append(f"phone {i} passed despite {fault}")
            elif not fault:
                problems.append(f"honest phone {i} failed")
            else:
                totals["failed_as_expected"] += 1
        if not m:
            problems.append("no completion line")
        elif (int(m.group(1)), int(m.group(2))) != (passed_count, PHONES - passed_count):
            problems.append(f"counts {m.group(0)} but {passed_count} passed")
        if code >= 0 and code != (0 if passed_count == PHONES else 1):
            problems.append(f"exit code {code} with {passed_count} passed")
        if problems and args.keep:
            shutil.copytree(folder, os.path.join(args.keep, f"run{index}"), dirs_exist_ok=True)
        return problems
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="build folder with the programs")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--fault-rate", type=float, default=0.4,
                        help="chance that a phone misbehaves (default 0.4)")
    parser.add_argument("--keep", help="copy the folders of broken runs here")
    parser.add_argument("--line", action="store_true",
                        help="line mode: phones arrive at random moments and each starts "
                             "at once; the line is stopped with SIGINT once all are done")
    parser.add_argument("--refuse-every", type=int, default=5,
                        help="every N-th run has a selection that must be refused "
                             "(default 5; 0: never)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.cli = os.path.join(args.build, "cli", "netkivo3-cli")
    args.phone = os.path.join(args.build, "tools", "netkivo3-phone", "netkivo3-phone")
    totals = dict.fromkeys(["devices", "faults", "verified", "failed_as_expected", "hangs",
                            "crashes", "leaks", "refused", "untouched"], 0)
    broken = 0
    started = time.monotonic()
    for index in range(args.runs):
        rng = random.Random(f"{args.seed}:{index}")
        problems = run_once(index, rng, args, totals)
        if problems:
            broken += 1
            print(f"run {index} (seed {args.seed}):", "; ".join(problems), flush=True)
        if (index + 1) % 50 == 0 and index + 1 < args.runs:
            summary(index + 1, totals, broken, started)
    summary(args.runs, totals, broken, started)
    return 1 if broken else 0


def summary(runs, totals, broken, started):
    print(f"runs {runs}, devices {totals['devices']}, faults injected {totals['faults']}, "
          f"passes verified byte for byte {totals['verified']}, "
          f"failures as expected {totals['failed_as_expected']}, hangs {totals['hangs']}, "
          f"crashes {totals['crashes']}, leaks {totals['leaks']}, "
          f"refused runs {totals['refused']} with {totals['untouched']} phones untouched, "
          f"broken runs {broken}, "
          f"{time.monotonic() - started:.0f} s", flush=True)


if __name__ == "__main__":
    sys.exit(main())

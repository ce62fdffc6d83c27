#!/usr/bin/env python3
"""Checks the layer rules of docs/ARCHITECTURE.md on a built tree.

1. No file of kivo_core includes a Qt header or anything of app/qt/; kivo_core links
   no Qt library. archive/CGunzipDlg (a Qt dialog that lives beside the decompressor
   it drives, built into kivo_gui) is the one Qt file in an engine folder.
2. platform/ includes nothing of the project outside platform/.
3. netkivo3-cli links no Qt library and needs none at run time.
4. kivo_core has no source in records/, events/ or web/, includes nothing of them and
   links no library built there.

The files of kivo_core are its sources and every header beside them; with a Ninja
build the headers the compiler actually read for each object are checked too.
Prints every broken rule and exits 1; exits 0 when all hold.
"""
import argparse
import os
import re
import subprocess
import sys

QT_EXCEPTION = {"archive/CGunzipDlg.h", "archive/CGunzipDlg.cpp"}
BESIDE_ENGINE = ("records", "events", "web")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_INCLUDE = re.compile(r"^(Qt\w*(/|$)|Q[A-Z]\w*(\.h)?$|q[a-z0-9_]+\.h$)")


def is_qt_path(path):
    return any(re.match(r"^(qt[56]|Qt[A-Z]\w*)$", part) for part in path.split("/"))


def is_qt_library(name):
    base = os.path.basename(name)
    return re.search(r"(^|::|^lib|^-l)Qt", name) is not None or base.startswith("libQt")


def folder_of(rel):
    return rel.split("/", 1)[0] if "/" in rel else ""


class Checker:
    def __init__(self, source, build):
        self.source = os.path.realpath(source)
        self.build = os.path.realpath(build)
        self.faults = []
        self.top_folders = {
            d for d in os.listdir(self.source)
            if os.path.isdir(os.path.join(self.source, d)) and not d.startswith(".")
            and os.path.realpath(os.path.join(self.source, d)) != self.build
        }

    def fault(self, rule, where, what):
        self.faults.append(f"rule {rule}: {where}: {what}")

    def relative(self, path):
        """Path inside the source tree (not the build tree), else None."""
        path = os.path.realpath(path)
        if path.startswith(self.build + os.sep):
            return None
        if path.startswith(self.source + os.sep):
            return os.path.relpath(path, self.source)
        return None

    # Rules over what a file's own #include lines name.
    def scan_file(self, rel, engine, platform):
        with open(os.path.join(self.source, rel), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for bracket, name in INCLUDE.findall(text):
            top = folder_of(name)
            if engine and rel not in QT_EXCEPTION:
                if (bracket == "<" and QT_INCLUDE.match(name)) or name.startswith("app/qt/"):
                    self.fault(1, rel, f"includes {name}")
            if engine and top in BESIDE_ENGINE:
                self.fault(4, rel, f"includes {name}")
            if platform and top in self.top_folders and top != "platform":
                self.fault(2, rel, f"includes {name}")

    # The same rules over the headers the compiler read for one object; the first
    # header that breaks a rule is named.
    def check_compiled(self, rel_source, headers):
        platform = rel_source.startswith("platform/")
        broken = {}
        for header in headers:
            rel = self.relative(header)
            shown = rel or os.path.normpath(header)
            if is_qt_path(header) or (rel and rel.startswith("app/qt/")):
                broken.setdefault(1, shown)
            if rel and folder_of(rel) in BESIDE_ENGINE:
                broken.setdefault(4, shown)
            if platform and rel and folder_of(rel) != "platform":
                broken.setdefault(2, shown)
        for rule, header in sorted(broken.items()):
            self.fault(rule, rel_source, f"compiled with {header} (and maybe more)")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def ninja_deps(ninja, build, objects):
    """Maps each object to the files its last compile read (the source first)."""
    targets = [os.path.relpath(o, build) for o in objects]
    out = subprocess.run([ninja, "-C", build, "-t", "deps", *targets], check=True,
                         capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if line and not line.startswith(" "):
            name, _, rest = line.partition(": ")
            current = name if "#deps" in rest else None
            if current is not None:
                deps[current] = []
        elif current is not None and line.strip():
            path = line.strip()
            deps[current].append(path if os.path.isabs(path) else os.path.join(build, path))
    return {t: deps.get(t) for t in targets}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--facts", required=True, help="folder of the files CMake wrote")
    parser.add_argument("--cli", required=True, help="the built netkivo3-cli")
    parser.add_argument("--ninja", help="checks the headers of every compiled object")
    args = parser.parse_args()
    c = Checker(args.source, args.build)

    sources = []
    for path in read_lines(os.path.join(args.facts, "kivo_core_sources.txt")):
        rel = c.relative(path)
        if rel is None:
            continue  # generated in the build tree
        sources.append(rel)
        if rel in QT_EXCEPTION or rel.startswith("app/qt/"):
            c.fault(1, rel, "a Qt file is a source of kivo_core")
        if folder_of(rel) in BESIDE_ENGINE:
            c.fault(4, rel, "is a source of kivo_core")

    engine_files = set(sources)
    for folder in {os.path.dirname(s) for s in sources}:
        for name in os.listdir(os.path.join(c.source, folder)):
            rel = os.path.join(folder, name)
            if name.endswith((".h", ".cpp")) and os.path.isfile(os.path.join(c.source, rel)):
                engine_files.add(rel)
    platform_files = set()
    for root, _, names in os.walk(os.path.join(c.source, "platform")):
        for name in names:
            platform_files.add(os.path.relpath(os.path.join(root, name), c.source))
    for rel in sorted(engine_files | platform_files):
        c.scan_file(rel, rel in engine_files, rel in platform_files)

    compiled = 0
    if args.ninja:
        objects = read_lines(os.path.join(args.facts, "kivo_core_objects.txt"))
        for obj, headers in ninja_deps(args.ninja, c.build, objects).items():
            if not headers:
                c.fault(0, obj, "not built yet: no record of the headers it was compiled with")
                continue
            compiled += 1
            c.check_compiled(c.relative(headers[0]) or headers[0], headers[1:])

    for name, folder in (l.split("\t", 1) for l in
                         read_lines(os.path.join(args.facts, "kivo_core_links.txt"))):
        rel = c.relative(folder + "/x") if folder else None
        if is_qt_library(name) or (rel and rel.startswith("app/qt/")):
            c.fault(1, "kivo_core", f"links {name}")
        if rel and folder_of(rel) in BESIDE_ENGINE:
            c.fault(4, "kivo_core", f"links {name}, built in {os.path.dirname(rel)}/")
    for name, _ in (l.split("\t", 1) for l in
                    read_lines(os.path.join(args.facts, "cli_links.txt"))):
        if is_qt_library(name):
            c.fault(3, "netkivo3-cli", f"links {name}")
    dynamic = subprocess.run(["readelf", "-d", args.cli], check=True, capture_output=True,
                             text=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    if not needed:
        c.fault(3, args.cli, "readelf shows no needed library: not the program it should be")
    for lib in needed:
        if is_qt_library(lib):
            c.fault(3, "netkivo3-cli", f"needs {lib} at run time")

    for line in c.faults:
        print(line)
    if c.faults:
        print(f"{len(c.faults)} layer rule(s) broken (see docs/ARCHITECTURE.md, Layer rules)")
        return 1
    print(f"layer rules hold: {len(sources)} sources of kivo_core, {len(engine_files)} engine "
          f"files and {len(platform_files)} platform files read, {compiled} objects' headers "
          f"checked, netkivo3-cli needs {len(needed)} libraries, none of Qt")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the layer rules of docs/ARCHITECTURE.md on a built tree.

1. No file of kivo_core includes a Qt header or anything of app/qt/; kivo_core links
   no Qt library. archive/CGunzipDlg (a Qt dialog that lives beside the decompressor
   it drives, built into kivo_gui) is the one Qt file in an engine folder.
2. platform/ includes nothing of the project outside platform/.
3. netkivo3-cli links no Qt library and needs none at run time.
4. kivo_core has no source in records/, events/ or web/, includes nothing of them and
   links no library built there.
5. Only platform/ talks to the operating system's files and descriptors: no source of
   the station and its tools outside it (every folder but platform/, tests/, fuzz/,
   bench/)
   reads errno, retries EINTR, includes <cerrno>, <errno.h>, <fcntl.h>, <termios.h>,
   <sys/file.h>, <sys/ioctl.h> or <sys/stat.h>, or calls open, close, read, write,
   pread, pwrite, lseek, fstat, stat, lstat, flock, fcntl, ioctl or a termios call.
   Comments and string literals are not read. RAW_EXCEPTIONS names a file that must
   keep such a use, with the reason.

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

# Rule 5. Folders whose files may talk to the system themselves: the layer that owns it
# and the harnesses (the tests' fixtures, fuzz targets and benchmarks).
RAW_ALLOWED_FOLDERS = ("platform", "tests", "fuzz", "bench")
# Files that must keep a raw use, each with the reason.
RAW_EXCEPTIONS = {
    "tools/netkivo3-indicator/PtyPair.cpp":
        "the lamp controller simulator opens the master side of a pseudo-terminal, the "
        "end of a serial line that the station never holds",
    "tools/netkivo3-indicator/SimController.cpp":
        "the simulator waits with poll on that master side and on a pipe that wakes it",
}
RAW_HEADERS = {"cerrno", "errno.h", "fcntl.h", "termios.h", "sys/file.h", "sys/ioctl.h",
               "sys/stat.h"}
RAW_WORDS = re.compile(r"\b(errno|EINTR)\b")
# Names that say what they are wherever they are called.
RAW_CALLS = ("lseek|fstat|lstat|flock|fcntl|ioctl|pread|pwrite|tcgetattr|tcsetattr|"
             "cfsetispeed|cfsetospeed|cfsetspeed|cfmakeraw|tcflush|tcdrain")
# Names that members and lambdas share: raw when called as ::name(...), or called with
# arguments in a file that includes the header declaring them.
RAW_COMMON = "open|close|read|write|stat"
RAW_CALL = re.compile(r"(?<![\w.>:])(?:::\s*)?(" + RAW_CALLS + r")\s*\(")
RAW_GLOBAL = re.compile(r"(?<![\w.>:])::\s*(" + RAW_COMMON + r")\s*\(")
RAW_BARE = re.compile(r"(?<![\w.>:~])(" + RAW_COMMON + r")\s*\(\s*[^)\s]")
POSIX_DECLARING = {"unistd.h", "fcntl.h", "sys/stat.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_INCLUDE = re.compile(r"^(Qt\w*(/|$)|Q[A-Z]\w*(\.h)?$|q[a-z0-9_]+\.h$)")


def is_qt_path(path):
    return any(re.match(r"^(qt[56]|Qt[A-Z]\w*)$", part) for part in path.split("/"))


def is_qt_library(name):
    base = os.path.basename(name)
    return re.search(r"(^|::|^lib|^-l)Qt", name) is not None or base.startswith("libQt")


def code_only(text):
    """The text with comments, string and character literals blanked out (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            j = text.find(")" + delimiter + '"', open_paren)
            j = n if j < 0 else j + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def raw_uses(text):
    """What a file does with the system's calls itself: (line, what) pairs."""
    found = []
    includes = {name for bracket, name in INCLUDE.findall(text) if bracket == "<"}
    for name in sorted(includes & RAW_HEADERS):
        line = text[:re.search(r"<" + re.escape(name) + ">", text).start()].count("\n") + 1
        found.append((line, f"includes <{name}>"))
    code = code_only(text)
    patterns = [RAW_WORDS, RAW_CALL, RAW_GLOBAL]
    if includes & POSIX_DECLARING:
        patterns.append(RAW_BARE)
    for pattern in patterns:
        for m in pattern.finditer(code):
            line = code[:m.start()].count("\n") + 1
            word = m.group(1)
            found.append((line, f"uses {word}" if pattern is RAW_WORDS else f"calls {word}"))
    return sorted(set(found))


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
            and not os.path.exists(os.path.join(self.source, d, "CMakeCache.txt"))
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

    # Rule 5 over every source of the station outside the folders that may talk to the
    # system themselves; returns how many files were read.
    def check_raw_calls(self):
        read = 0
        for top in sorted(self.top_folders - set(RAW_ALLOWED_FOLDERS)):
            for root, dirs, names in os.walk(os.path.join(self.source, top)):
                dirs[:] = [d for d in dirs if not os.path.exists(
                    os.path.join(root, d, "CMakeCache.txt")) and os.path.relpath(
                    os.path.join(root, d), self.source) not in RAW_ALLOWED_FOLDERS]
                for name in sorted(names):
                    if not name.endswith((".h", ".cpp", ".hpp", ".cc", ".c")):
                        continue
                    rel = os.path.relpath(os.path.join(root, name), self.source)
                    read += 1
                    if rel in RAW_EXCEPTIONS:
                        continue
                    with open(os.path.join(self.source, rel), encoding="utf-8",
                              errors="replace") as f:
                        text = f.read()
                    for line, what in raw_uses(text):
                        self.fault(5, f"{rel}:{line}", f"{what} (only platform/ talks to the system)")
        return read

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

    raw_checked = c.check_raw_calls()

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
          f"checked, netkivo3-cli needs {len(needed)} libraries, none of Qt; {raw_checked} "
          f"files outside platform/ read for system calls, {len(RAW_EXCEPTIONS)} of them "
          f"named exceptions")
    return 0


if __name__ == "__main__":
    sys.exit(main())

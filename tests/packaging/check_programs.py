#!/usr/bin/env python3
"""Checks every installed program's command line against its documentation.

For each NAME=PATH given: `PATH --version` prints "NAME VERSION" (with the commit in
parentheses when built from git) and exits 0; with --man-dir, every option that
`PATH --help` lists is named in the program's man page source, and a failure names
the option and the page to edit.
"""
import argparse
import os
import re
import subprocess
import sys

LONG_OPTION = re.compile(r"(?<![\w-])(--[a-z0-9][a-z0-9-]*)")
SHORT_OPTION = re.compile(r"^\s+(-[A-Za-z])\b", re.M)


def run(path, arg):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([path, arg], capture_output=True, text=True, timeout=60, env=env)
    return done.returncode, done.stdout


def help_options(text):
    return sorted(set(LONG_OPTION.findall(text)) | set(SHORT_OPTION.findall(text)))


def named_in(option, page):
    # The page may write the option as it stands or with roff's escaped hyphens.
    for form in (option, option.replace("-", r"\-")):
        if re.search(r"(?<![\w\\-])" + re.escape(form) + r"(?![\w-])", page):
            return True
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--man-dir")
    parser.add_argument("programs", nargs="+", metavar="NAME=PATH")
    args = parser.parse_args()
    expected = re.compile(r"^(\S+) " + re.escape(args.version) +
                          r"( \(git [0-9a-f]{7,}(-dirty)?\))?\n$")
    faults = []
    for item in args.programs:
        name, path = item.split("=", 1)
        code, out = run(path, "--version")
        match = expected.match(out)
        if code != 0 or not match or match.group(1) != name:
            faults.append(f"{name} --version: exit {code}, printed {out!r}; expected "
                          f"\"{name} {args.version}\" (and the commit)")
        if not args.man_dir:
            continue
        code, text = run(path, "--help")
        if code != 0:
            faults.append(f"{name} --help: exit {code}")
            continue
        page_path = os.path.join(args.man_dir, f"{name}.1.scd")
        if not os.path.exists(page_path):
            faults.append(f"{name} has no man page: write {page_path}")
            continue
        with open(page_path, encoding="utf-8") as f:
            page = f.read()
        for option in help_options(text):
            if not named_in(option, page):
                faults.append(f"{name} --help lists {option}, which its man page does not "
                              f"describe: add it to {page_path}")
    for fault in faults:
        print(fault)
    print(f"{len(args.programs)} programs checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

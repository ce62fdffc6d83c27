#!/usr/bin/env python3
"""Checks that every key NetKivo3.ini is read for is documented where an
administrator looks: the sample file (a commented line per key, in its section)
and the NetKivo3.ini(5) page. The keys are the "Section", "Key" pairs of the
reader's source; a failure names the key and the file to edit.

Usage: check_ini_docs.py READER_SOURCE SAMPLE_INI MAN_PAGE_SOURCE
"""
import re
import sys

KEY_PAIR = re.compile(r'"(\w+)",\s*"([\w/]+)"')


def sample_keys(text):
    keys = set()
    section = None
    for line in text.splitlines():
        if m := re.match(r"^\[(\w+)\]", line):
            section = m.group(1).lower()
        elif m := re.match(r"^;?([\w/]+)=", line):
            keys.add((section, m.group(1).lower()))
    return keys


def main():
    reader_path, sample_path, page_path = sys.argv[1:4]
    with open(reader_path, encoding="utf-8") as f:
        keys = sorted(set(KEY_PAIR.findall(f.read())))
    with open(sample_path, encoding="utf-8") as f:
        in_sample = sample_keys(f.read())
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    faults = []
    for section, key in keys:
        if (section.lower(), key.lower()) not in in_sample:
            faults.append(f"[{section}] {key} is read but not in the sample: add it to {sample_path}")
        if not re.search(r"\*" + re.escape(key) + r"\*", page):
            faults.append(f"[{section}] {key} is read but not described: add it to {page_path}")
    for fault in faults:
        print(fault)
    print(f"{len(keys)} keys checked, {len(faults)} faults")
    return 1 if faults or not keys else 0


if __name__ == "__main__":
    sys.exit(main())

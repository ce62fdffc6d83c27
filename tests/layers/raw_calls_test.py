#!/usr/bin/env python3
"""What rule 5 of check_layers.py takes for a raw system call and what it leaves alone:
each snippet is a station file's text and the uses the rule must report in it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import raw_uses  # noqa: E402

CASES = [
    ("errno read after a call", "int F() { return errno; }", ["uses errno"]),
    ("an EINTR retry", "while (n < 0 && e == EINTR) {}", ["uses EINTR"]),
    ("a header of the system's files", "#include <fcntl.h>\n#include <cerrno>\n",
     ["includes <cerrno>", "includes <fcntl.h>"]),
    ("calls named only by the system",
     "void F(int fd) { lseek(fd, 0, 0); ::fstat(fd, &st); flock(fd, 1); tcsetattr(fd, 0, &t); }",
     ["calls flock", "calls fstat", "calls lseek", "calls tcsetattr"]),
    ("global calls of common names",
     "void F() { ::open(p, 0); ::close(fd); ::read(fd, b, 1); ::write(fd, b, 1); ::stat(p, &s); }",
     ["calls close", "calls open", "calls read", "calls stat", "calls write"]),
    ("bare common names where the system declares them",
     "#include <unistd.h>\nvoid F(int fd) { close(fd); }", ["calls close"]),
    ("members, lambdas and Qt's close",
     "void F() { file.open(QIODevice::ReadOnly); p->close(); close(); auto read = g;"
     " read(1, 2); connect(b, &QWidget::close); m_file.Write(d, 1); ~close(); }", []),
    ("comments and texts",
     "// errno kept, EINTR retried, ::close(fd)\n/* lseek(fd) */\n"
     "const char* t = \"errno ::read(fd)\"; char c = 'x'; auto r = R\"(fstat(fd))\";", []),
    ("names that only contain the words",
     "int errnoCopy = myerrno; FileStat(x); do_lseek(1); m_read(2); IsEINTRLike();", []),
]


def main():
    failed = 0
    for what, text, want in CASES:
        got = [use for _, use in raw_uses(text)]
        if sorted(got) != sorted(want):
            failed += 1
            print(f"{what}: reported {got}, expected {want}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Writes a random mix of every construct that the coloring treats specially,
dense, for checking that a changed engine still writes the same bytes.
    make-tokens.py OUT"""
import random
import sys

TOKENS = [b"/", b"*", b'"', b"\\", b"\t", b"<", b"int", b"lt", b" ", b"a", b"\n", b"\r\n", b"\r",
          b"//{{", b"//}}", b"//", b"/*", b"*/", b"x1", b"#include", b"\x83", b"\x95\\", b"'", b"&", b"_"]

random.seed(5)
with open(sys.argv[1], "wb") as out:
    out.write(b"".join(random.choice(TOKENS) for _ in range(3_000_000)))

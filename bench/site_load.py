#!/usr/bin/env python3
"""How long headless Chromium takes to reach the load event of a site's
heaviest pages: the largest pages with colors and without, the top and the
largest folder pages; and of 100 pages drawn at random (seeded).

    site_load.py SITE [HOW_MANY]
"""
import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "browser"))
from devtools import Browser  # noqa: E402

site = pathlib.Path(sys.argv[1]).resolve()
most = int(sys.argv[2]) if len(sys.argv) > 2 else 10
pages = [p for p in site.rglob("*.html") if ".varnim" not in p.parts]
by_size = sorted(pages, key=lambda p: p.stat().st_size, reverse=True)
folders = [p for p in by_size if p.name == "index.html"]
sources = [p for p in by_size if p.name != "index.html"]
plain = [p for p in sources if b"without colors" in p.read_bytes()[:3000]]
colored = [p for p in sources if p not in set(plain)][:most]
chosen = [("plain", p) for p in plain[:most]] + [("colored", p) for p in colored] + \
         [("folder", p) for p in [site / "index.html"] + folders[:most]] + \
         [("random", p) for p in random.Random(20).sample(sorted(pages), min(100, len(pages)))]
worst = {}
with Browser() as browser:
    for kind, page in chosen:
        tab = browser.open("about:blank")
        start = time.monotonic()
        tab.go(page.as_uri())
        took = time.monotonic() - start
        if took > worst.get(kind, (0, None))[0]:
            worst[kind] = (took, page)
        if kind != "random":
            print(f"{took:6.2f} s  {kind:7}  {page.stat().st_size / 1048576:7.1f} MiB  {page.relative_to(site)}")
for kind, (took, page) in worst.items():
    print(f"slowest {kind}: {took:.2f} s ({page.relative_to(site)})")

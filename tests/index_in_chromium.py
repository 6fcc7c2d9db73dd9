#!/usr/bin/env python3
"""The index of a tree published with `varnim -r -d DIR --index`, opened from
disk in Debian's headless Chromium as a person opens it: every link leads to
its page, and each name shows as it is spelled.

    index_in_chromium.py --cli VARNIM --shots FOLDER [unittest arguments]
"""

import html
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent / "browser"))
from chromium import run_tests  # noqa: E402

CONFIG = None

# Opens the index in a frame and follows each of its links, as the browser
# resolves them; the findings go into the page, which Chromium then prints.
CHECK_PAGE = """<!DOCTYPE html><meta charset="utf-8"><body><pre id="found"></pre>
<script>
function follow(frame) {
  const index = frame.contentDocument;
  const links = [...index.querySelectorAll('a')].map(a => {
    const request = new XMLHttpRequest();
    let page;
    try {
      request.open('GET', a.href, false);
      request.send();
      page = request.responseText;
    } catch (e) {
      page = 'not loaded: ' + e;
    }
    return {href: a.getAttribute('href'), url: a.href, text: a.innerText, page: page.slice(0, 50)};
  });
  const headings = [...index.querySelectorAll('h2')].map(h => h.innerText);
  document.getElementById('found').textContent = JSON.stringify({links, headings});
}
</script>
<iframe src="site/index.html" onload="follow(this)"></iframe>
"""

SOURCES = {  # below src/: the name as the index must show it
    "plain.c": "plain.c",
    "with space/a b.h": "a b.h",
    "ünï/cödé.cpp": "cödé.cpp",
    b"sjis/\x83e\x83X\x83g.c": "\ufffde\ufffdX\ufffdg.c",  # Shift-JIS: shown as unknown bytes
    'amp&<lt>"%41.c': 'amp&<lt>"%41.c',
    "deep/er/x.hpp": "x.hpp",
}
HEADINGS = ["./", "deep/er/", "sjis/", "with space/", "ünï/"]


def chromium(*args):
    found = shutil.which("chromium")
    if not found:
        sys.exit("no chromium: install Debian's (scripts/install-deps.sh does)")
    command = [found, "--headless", "--disable-gpu", "--no-first-run", "--allow-file-access-from-files"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium will not start as root with its sandbox on
    done = subprocess.run(command + list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
    if done.returncode != 0:
        raise RuntimeError(f"chromium ended with {done.returncode}")
    return done.stdout.decode()


class PublishedIndex(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="varnim-index-"))
        src = cls.folder / "src"
        for name in SOURCES:
            path = src / os.fsdecode(name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(b"int a;\n")
        (cls.folder / "preset.txt").write_text("int\n")
        subprocess.run([CONFIG.cli, "-r", "-d", "site", "--index", "src"], cwd=cls.folder, check=True)
        check = cls.folder / "check.html"
        check.write_text(CHECK_PAGE)
        dom = chromium("--virtual-time-budget=10000", "--dump-dom", check.as_uri())
        cls.found = json.loads(html.unescape(re.search(r'<pre id="found">(.*?)</pre>', dom, re.S).group(1)))
        CONFIG.shots.mkdir(parents=True, exist_ok=True)
        chromium("--window-size=800,700", f"--screenshot={CONFIG.shots / 'index.png'}",
                 (cls.folder / "site" / "index.html").as_uri())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_every_page_is_reached_by_its_link(self):
        site = self.folder / "site"
        own = site / ".varnim"  # the output folder's own files: no pages
        pages = {p for p in site.rglob("*") if p.is_file() and p.name != "index.html" and own not in p.parents}
        reached = set()
        for link in self.found["links"]:
            with self.subTest(link["href"]):
                self.assertTrue(link["page"].startswith("<html><head><title>Varnim</title>"), link)
                self.assertTrue(link["url"].startswith(site.as_uri() + "/"), link)
                reached.add(link["url"])
        self.assertEqual(reached, {p.as_uri() for p in pages})
        self.assertEqual(len(self.found["links"]), len(SOURCES))

    def test_links_are_relative_and_escaped(self):
        for link in self.found["links"]:
            self.assertRegex(link["href"], r"^[A-Za-z0-9._~%-][A-Za-z0-9._~%/-]*$")

    def test_names_show_as_spelled(self):
        self.assertEqual(sorted(link["text"] for link in self.found["links"]), sorted(SOURCES.values()))
        self.assertEqual(self.found["headings"], HEADINGS)


if __name__ == "__main__":
    run_tests(__doc__, globals(), "cli", "shots")

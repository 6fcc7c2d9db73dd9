#!/usr/bin/env python3
"""A site published with `varnim --site`, used in Debian's headless Chromium
as a reader uses it: opened from disk, walked by clicks from the top to a
header an #include names and back, lines and ranges linked, files found by
typing, in light, dark and on a phone's screen.

    site_in_chromium.py --cli VARNIM --shots FOLDER [unittest arguments]
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).parent / "browser"))
from chromium import run_tests, serve  # noqa: E402
from devtools import Browser  # noqa: E402

CONFIG = None

ODD_FOLDER = 'odd <&"%#?>'
ODD_FILE = 'x"&<%#? y.c'

MAIN_C = """#include "local.h"
#include <lib/util.h>
#include "only.h"
#include "twice.h"
#include <stdio.h>
/* a comment */
int main(void) { return util() + local; }
""" + "".join(f"int line{n};\n" for n in range(8, 120))

TREE = {
    "proj/src/main.c": MAIN_C,
    "proj/src/local.h": "int local;\n",
    "proj/src/deep/only.h": "int only;\n",
    "proj/a/twice.h": "int a;\n",
    "proj/b/twice.h": "int b;\n",
    "proj/include/lib/util.h": "//{{\nint util(void);\n//}}\n",
    f"proj/{ODD_FOLDER}/{ODD_FILE}": '#include "../src/local.h"\nchar *s = "odd";\n',
    f"proj/{ODD_FOLDER}/new\nline.c": "int n;\n",
    "proj/generated/skip.c": "int skipped;\n",
    "proj/big.c": "".join(f"int big_{n:05}; /* over the size for colors */\n" for n in range(1, 20001)),
}

# Text colors and what they stand on, as the reader sees them.
COLORED = [".k", ".c", ".s", ".g", "pre a[id]", ".crumbs a", ".facts", "pre.code"]


def relative_luminance(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    high, low = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


# Each element's text color and the first opaque background behind it, and the marked line's.
COLORS_JS = """(() => {
  const rgb = (text) => text.match(/[\\d.]+/g).slice(0, 4).map(Number);
  const opaque = (c) => c.length < 4 || c[3] > 0;
  const behind = (e) => {
    for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor); if (opaque(c)) return c.slice(0, 3); }
    return [255, 255, 255];
  };
  const found = {};
  for (const selector of %s) {
    const e = document.querySelector(selector);
    if (e) found[selector] = {color: rgb(getComputedStyle(e).color).slice(0, 3), background: behind(e)};
  }
  const marked = document.querySelector('a.sel') || document.querySelector('a[id]:target');
  found.mark = marked ? rgb(getComputedStyle(marked, '::after').backgroundColor).slice(0, 3) : null;
  return found;
})()"""


class Site(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="varnim-site-"))
        for name, text in TREE.items():
            path = cls.folder / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        (cls.folder / "preset.txt").write_text("int\nchar\nreturn\nvoid\n#include\n")
        cls.run_varnim("site")
        cls.site = cls.folder / "site"
        cls.browser = Browser().__enter__()
        CONFIG.shots.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        shutil.rmtree(cls.folder)

    @classmethod
    def run_varnim(cls, out):
        return subprocess.run([CONFIG.cli, "--site", "-q", "-d", out, "proj", "-I", "proj/include",
                               "--exclude", "generated"], cwd=cls.folder, check=True, capture_output=True)

    def url(self, page, fragment=""):
        return (self.site / page).as_uri() + fragment

    def open(self, page, fragment="", **screen):
        return self.browser.open(self.url(page, fragment), **screen)

    def here(self, tab):
        return urllib.parse.unquote(tab.evaluate("location.href"))

    def page_url(self, page):
        """`page`'s address as here() gives it."""
        return urllib.parse.unquote(self.url(page))

    def follow(self, tab, selector):
        x, y = tab.center(selector)
        tab.loaded_after(lambda: tab.click(x, y))

    def test_walk_from_the_top_to_an_included_header_and_back(self):
        tab = self.open("index.html")
        self.assertIn("Published from proj", tab.evaluate("document.querySelector('.about').innerText"))
        rows = tab.evaluate("[...document.querySelectorAll('.list tbody a')].map(a => a.innerText)")
        self.assertEqual(rows, ["a/", "b/", "include/", ODD_FOLDER + "/", "src/", "big.c"])  # folders first
        self.follow(tab, "a[href='src/index.html']")
        self.assertEqual(tab.evaluate("document.title"), "src/")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('.list tbody a')].map(a => a.innerText)"),
                         ["deep/", "local.h", "main.c"])
        self.follow(tab, "a[href='main.c.html']")
        self.assertEqual(tab.evaluate("document.title"), "src/main.c")
        self.assertEqual(tab.evaluate("document.querySelector('.facts').innerText"), f"119 lines, {len(MAIN_C) / 1024:.1f} KiB")
        self.follow(tab, "#L2 ~ a")  # <lib/util.h>, found through -I
        self.assertEqual(tab.evaluate("document.title"), "include/lib/util.h")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('.crumbs a')].map(a => a.innerText)"),
                         ["proj", "include", "lib"])
        tab.loaded_after(lambda: tab.evaluate("history.back()"))
        self.assertEqual(self.here(tab), self.page_url("src/main.c.html"))
        self.follow(tab, ".crumbs a")
        self.assertEqual(self.here(tab), self.page_url("index.html"))

    def test_include_links_follow_the_lookup_order(self):
        tab = self.open("src/main.c.html")
        links = tab.evaluate("[...document.querySelectorAll('pre.code a:not([id])')].map(a => [a.href, a.innerText])"
                             ".filter(([, text]) => /^[\"<]/.test(text))")  # the names' links apart
        self.assertEqual([(urllib.parse.unquote(href), text) for href, text in links], [
            (self.page_url("src/local.h.html"), '"local.h"'),        # beside the including file
            (self.page_url("include/lib/util.h.html"), "<lib/util.h>"),  # the -I folder
            (self.page_url("src/deep/only.h.html"), '"only.h"'),     # the one file that ends so
        ])  # "twice.h" is in two folders and stdio.h in none: plain text

    def test_a_range_link_marks_and_scrolls_to_its_lines(self):
        tab = self.open("src/main.c.html", "#L60-L64")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('a.sel')].map(n => n.id)"),
                         ["L60", "L61", "L62", "L63", "L64"])
        top = tab.evaluate("document.getElementById('L60').getBoundingClientRect().top / innerHeight")
        self.assertTrue(0.1 < top < 0.4, top)  # in view, a few lines before it too
        marked = tab.evaluate("getComputedStyle(document.getElementById('L62'), '::after').width")
        self.assertGreater(float(marked.rstrip("px")), 700)  # the whole line, not only its number

    def test_one_line_is_marked_without_scripts(self):
        tab = self.browser.open("about:blank")
        tab.send("Emulation.setScriptExecutionDisabled", value=True)
        tab.go(self.url("src/main.c.html", "#L90"))
        self.assertFalse(tab.evaluate("document.documentElement.classList.contains('js')"))
        self.assertEqual(tab.evaluate("getComputedStyle(document.getElementById('L90'), '::after').content"), '""')
        self.assertEqual(tab.evaluate("getComputedStyle(document.getElementById('L91'), '::after').content"), "none")
        # Nothing covers the target line: the bar scrolls away with the page.
        self.assertEqual(tab.evaluate("""(() => { const r = document.getElementById('L90').getBoundingClientRect();
            return document.elementFromPoint(r.right + 40, r.top + r.height / 2).closest('pre') !== null; })()"""), True)

    def test_click_and_shift_click_link_a_line_and_a_range(self):
        tab = self.open("src/main.c.html")
        tab.click(*tab.center("#L20"))
        self.assertEqual(tab.evaluate("location.hash"), "#L20")
        tab.click(*tab.center("#L24"), shift=True)
        self.assertEqual(tab.evaluate("location.hash"), "#L20-L24")
        self.assertEqual(tab.evaluate("document.querySelectorAll('a.sel').length"), 5)
        self.assertEqual(tab.evaluate("getSelection().toString()"), "")  # a shift-click selects no text
        tab.click(*tab.center("#L12"), shift=True)
        self.assertEqual(tab.evaluate("location.hash"), "#L12-L20")
        # The link opens the same range in a new tab.
        again = self.browser.open(tab.evaluate("location.href"))
        self.assertEqual(again.evaluate("[...document.querySelectorAll('a.sel')].map(n => n.id).join()"),
                         ",".join(f"L{n}" for n in range(12, 21)))

    def test_a_copy_takes_the_code_without_numbers(self):
        tab = self.open("src/main.c.html")
        copied = tab.evaluate("""(() => { getSelection().selectAllChildren(document.querySelector('pre.code'));
            return getSelection().toString(); })()""")
        self.assertTrue(copied.lstrip("\r\n").startswith('#include "local.h"'), copied[:60])
        self.assertIn("\nint line8;", copied.replace("\r", ""))

    def test_search_from_disk_by_any_part_of_a_path(self):
        tab = self.open("src/deep/only.h.html")
        tab.type("/")  # the key that leads to the box
        self.assertEqual(tab.evaluate("document.activeElement.id"), "find")
        tab.type("LIB/ut")
        tab.wait_for("document.querySelector('#hits a')")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('#hits a')].map(a => a.innerText)"),
                         ["include/lib/util.h"])
        tab.press("ArrowDown")
        tab.loaded_after(lambda: tab.press("Enter"))
        self.assertEqual(self.here(tab), self.page_url("include/lib/util.h.html"))

    def test_search_over_http_too(self):
        with serve(self.site) as base:
            tab = self.browser.open(base + "src/main.c.html")
            tab.type("/")
            tab.type("only")
            tab.wait_for("document.querySelector('#hits a')")
            tab.loaded_after(lambda: tab.press("Enter"))
            self.assertEqual(tab.evaluate("location.href"), base + "src/deep/only.h.html")

    def test_hostile_names_give_working_links(self):
        tab = self.open("index.html")
        self.follow(tab, ".list tbody tr:nth-child(4) a")
        self.assertEqual(tab.evaluate("document.title"), ODD_FOLDER + "/")
        self.follow(tab, ".list tbody a[href^=x]")
        self.assertEqual(tab.evaluate("document.title"), f"{ODD_FOLDER}/{ODD_FILE}")
        self.assertEqual(self.here(tab), self.page_url(f"{ODD_FOLDER}/{ODD_FILE}.html"))
        self.follow(tab, "pre.code a:not([id])")
        self.assertEqual(tab.evaluate("document.title"), "src/local.h")
        tab.type("/")
        tab.type('"&<%#')
        tab.wait_for("document.querySelector('#hits a')")
        tab.loaded_after(lambda: tab.press("Enter"))
        self.assertEqual(tab.evaluate("document.title"), f"{ODD_FOLDER}/{ODD_FILE}")

    def test_every_color_stands_out_in_light_and_dark(self):
        for dark in (False, True):
            for page in ("src/main.c.html#L3-L7", "include/lib/util.h.html#L2", "index.html"):
                with self.subTest(page=page, dark=dark):
                    path, _, line = page.partition("#")
                    tab = self.open(path, "#" + line if line else "", dark=dark)
                    found = tab.evaluate(COLORS_JS % COLORED)
                    mark = found.pop("mark")
                    for selector, seen in found.items():
                        self.assertGreaterEqual(contrast(seen["color"], seen["background"]), 4.5, (selector, seen))
                        if mark and selector not in (".crumbs a", ".facts"):
                            self.assertGreaterEqual(contrast(seen["color"], mark), 4.5, (selector, "marked", mark))
                    if ".g" in found:  # grey, and far from the other text
                        grey = found[".g"]["color"]
                        self.assertLessEqual(max(grey) - min(grey), 8, grey)
                        self.assertGreater(abs(relative_luminance(grey) - relative_luminance(found["pre.code"]["color"])), 0.1)

    def test_screenshots_light_dark_and_phone(self):
        for name, screen in [("light", {}), ("dark", {"dark": True}),
                             ("phone", {"width": 390, "height": 844, "mobile": True})]:
            with self.subTest(name):
                tab = self.open("src/main.c.html", "#L3-L5", **screen)
                tab.evaluate("scrollTo(0, 0)")  # the bar in view too
                tab.screenshot(CONFIG.shots / f"site-{name}.png")
                # The bar fits the screen: nothing of it needs a sideways scroll.
                width = tab.evaluate("innerWidth")
                self.assertLessEqual(tab.evaluate("document.querySelector('.bar').scrollWidth"), width)
                self.assertEqual(tab.evaluate("document.querySelector('meta[name=viewport]').content"),
                                 "width=device-width,initial-scale=1")
        tab = self.open("index.html", width=390, height=844, mobile=True)
        tab.screenshot(CONFIG.shots / "site-phone-top.png")
        tab = self.open("src/main.c.html", dark=True)
        tab.type("/")
        tab.type("ic")
        tab.wait_for("document.querySelector('#hits .hint')")  # two letters are not enough
        tab.type("e.h")
        tab.wait_for("document.querySelectorAll('#hits a').length > 1")
        tab.screenshot(CONFIG.shots / "site-search-dark.png")

    def test_a_big_page_keeps_every_line_and_anchor_without_colors(self):
        tab = self.open("big.c.html", "#L15000")
        self.assertIn("without colors", tab.evaluate("document.querySelector('.note').innerText"))
        self.assertEqual(tab.evaluate("document.querySelectorAll('pre span, pre font, pre b').length"), 0)
        self.assertEqual(tab.evaluate("document.querySelectorAll('pre a[id][href]').length"), 20000)
        self.assertEqual(tab.evaluate("document.getElementById('L15000').nextSibling.textContent"),
                         "int big_15000; /* over the size for colors */\n")
        top = tab.evaluate("document.getElementById('L15000').getBoundingClientRect().top")
        self.assertTrue(-1 < top < 60, top)  # reached without the script, though its part was not laid out at first
        tab.screenshot(CONFIG.shots / "site-big.png")  # the numbers are drawn: seen here, not in the DOM
        gap = tab.evaluate("""document.getElementById('L15001').getBoundingClientRect().top -
            document.getElementById('L15000').getBoundingClientRect().top""")
        height = tab.evaluate("document.getElementById('L15000').getBoundingClientRect().height")
        self.assertLess(gap, height * 1.5)  # no blank line where a part ends
        tab.click(*tab.center("#L15001"))  # the first line of a part of its own
        tab.click(*tab.center("#L15003"), shift=True)
        self.assertEqual(tab.evaluate("location.hash"), "#L15001-L15003")
        number = tab.evaluate("""(() => { const r = document.getElementById('L15000').getBoundingClientRect();
            getSelection().removeAllRanges(); return document.elementFromPoint(r.left + 2, r.top + r.height / 2).id; })()""")
        self.assertEqual(number, "L15000")

    def test_every_link_of_every_page_leads_to_a_file_of_the_site(self):
        pages = sorted(p for p in self.site.rglob("*.html"))
        sources = [p for p in pages if p.name != "index.html" and ".varnim" not in p.relative_to(self.site).parts]
        self.assertEqual(len(sources), len(TREE) - 1)  # all but the excluded; names' pages apart
        for page in pages:
            with self.subTest(page.relative_to(self.site)):
                tab = self.browser.open(page.as_uri())
                links = tab.evaluate("[...document.querySelectorAll('a[href]')].map(a => a.href.split('#')[0])")
                for link in set(links) - {page.as_uri()}:
                    target = pathlib.Path(urllib.parse.unquote(urllib.parse.urlsplit(link).path))
                    self.assertTrue(target.is_file(), link)
                    self.assertTrue(target.is_relative_to(self.site), link)

    def test_two_runs_write_the_same_bytes(self):
        self.run_varnim("again")
        first = {p.relative_to(self.site): p.read_bytes() for p in self.site.rglob("*") if p.is_file()}
        again = self.folder / "again"
        second = {p.relative_to(again): p.read_bytes() for p in again.rglob("*") if p.is_file()}
        self.assertEqual(first.keys(), second.keys())
        self.assertTrue(all(first[k] == second[k] for k in first))
        self.assertNotIn(pathlib.Path("generated/skip.c.html"), first)


if __name__ == "__main__":
    run_tests(__doc__, globals(), "cli", "shots")

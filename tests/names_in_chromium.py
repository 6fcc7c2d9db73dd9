#!/usr/bin/env python3
"""The names of a site published with `varnim --site`, used in Debian's
headless Chromium as a reader follows them: from a call to the line that
defines it, from there to the name's page, from that page to a use; a name
of several definitions to its page; the names a page defines at its top;
a name found by typing. Screenshots of a name's page, light and dark.

    names_in_chromium.py --cli VARNIM --tree FOLDER --shots FOLDER [unittest arguments]
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).parent / "browser"))
from chromium import run_tests  # noqa: E402
from devtools import Browser  # noqa: E402

CONFIG = None


class Names(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = pathlib.Path(tempfile.mkdtemp(prefix="varnim-names-"))
        shutil.copytree(CONFIG.tree, cls.folder / "tree")
        (cls.folder / "preset.txt").write_text("int\nchar\nreturn\nvoid\nstatic\ndouble\nclass\npublic\n#include\n#define\n")
        subprocess.run([CONFIG.cli, "--site", "--names", "-q", "-d", "site", "tree"], cwd=cls.folder, check=True)
        cls.site = cls.folder / "site"
        cls.browser = Browser().__enter__()
        CONFIG.shots.mkdir(parents=True, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.__exit__(None, None, None)
        shutil.rmtree(cls.folder)

    def open(self, page, fragment="", **screen):
        return self.browser.open((self.site / page).as_uri() + fragment, **screen)

    def here(self, tab):
        return urllib.parse.unquote(tab.evaluate("location.href"))

    def page_url(self, page, fragment=""):
        return urllib.parse.unquote((self.site / page).as_uri()) + fragment

    def follow(self, tab, selector):
        x, y = tab.center(selector)
        tab.loaded_after(lambda: tab.click(x, y))

    def link_of(self, tab, line, text):
        """A selector of the link `text` on line `line`."""
        found = tab.evaluate(f"""(() => {{
            document.querySelectorAll('[data-pick]').forEach(a => delete a.dataset.pick);
            for (let e = document.getElementById('L{line}').nextSibling; e && !(e.id && e.id.startsWith('L'));
                 e = e.nextSibling)
                if (e.tagName === 'A' && e.innerText === {text!r}) return !!(e.dataset.pick = '1');
            return false; }})()""")
        self.assertTrue(found, (line, text))
        return "a[data-pick]"

    def test_a_call_leads_to_its_definition_and_on_to_the_names_page(self):
        tab = self.open("shapes.cpp.html")
        self.follow(tab, self.link_of(tab, 5, "area"))  # area(nullptr): one definition
        self.assertEqual(self.here(tab), self.page_url("geometry.c.html", "#L4"))
        marked = tab.evaluate("document.querySelector('pre.code a[id]:target').id")
        self.assertEqual(marked, "L4")
        top = tab.evaluate("document.getElementById('L4').getBoundingClientRect().top")
        self.assertTrue(0 <= top < tab.evaluate("innerHeight") - 20, top)  # in view
        self.follow(tab, self.link_of(tab, 4, "area"))  # the definition itself: to the name's page
        self.assertEqual(tab.evaluate("document.title"), "area")
        self.assertEqual(tab.evaluate("document.querySelector('header .crumbs b').innerText"), "area")
        definitions = tab.evaluate("document.querySelector('pre.definitions').innerText")
        self.assertEqual(definitions, "geometry.c:4 function int area(const point_t *p) { return max(p->x, p->y) * 2; }\n")
        self.assertEqual(tab.evaluate("[...document.querySelectorAll('h3')].map(h => h.innerText)"),
                         ["geometry.h", "shapes.cpp"])
        self.follow(tab, "p.uses a[href$='shapes.cpp.html#L5']")
        self.assertEqual(self.here(tab), self.page_url("shapes.cpp.html", "#L5"))

    def test_a_name_of_several_definitions_leads_to_its_page(self):
        tab = self.open("two.c.html")
        self.follow(tab, self.link_of(tab, 3, "helper"))  # static in two files
        self.assertEqual(tab.evaluate("document.title"), "helper")
        places = tab.evaluate("[...document.querySelectorAll('pre.definitions > a')].map(a => a.innerText)")
        self.assertEqual(places, ["one.c:1", "two.c:2"])
        self.follow(tab, "pre.definitions > a[href$='two.c.html#L2']")
        self.assertEqual(self.here(tab), self.page_url("two.c.html", "#L2"))

    def test_comments_strings_and_includes_stay_plain(self):
        tab = self.open("geometry.c.html")
        linked = tab.evaluate("[...document.querySelectorAll('pre.code a:not([id])')].map(a => a.innerText)")
        self.assertEqual(linked, ['"geometry.h"', "shapes_made", "area", "point_t", "max"])
        tab = self.open("two.c.html")
        self.assertEqual(tab.evaluate("document.getElementById('L1').nextSibling.textContent"), "#include")

    def test_a_page_lists_the_names_it_defines(self):
        tab = self.open("shapes.cpp.html")
        names = tab.evaluate("[...document.querySelectorAll('.defines a')].map(a => a.innerText)")
        self.assertEqual(names, ["Circle", "scale", "scale", "use_all"])
        tab.click(*tab.center(".defines a:nth-of-type(4)"))
        tab.wait_for("location.hash === '#L5'")

    def test_search_finds_a_name(self):
        # its page, else its line; from a name's page too, whose box the script makes
        for typed, reached, from_name_page in [("helpe", ".varnim/n/", False), ("shape_k", "geometry.h.html#L6", False),
                                               ("shape_k", "geometry.h.html#L6", True)]:
            with self.subTest(typed):
                tab = self.open("one.c.html")
                if from_name_page:
                    self.follow(tab, self.link_of(tab, 2, "helper"))
                    self.assertIn(".varnim/n/", self.here(tab))
                tab.type("/")
                tab.type(typed)
                tab.wait_for("document.querySelectorAll('#hits a').length === 1")
                tab.loaded_after(lambda: tab.press("Enter"))
                self.assertIn(reached, self.here(tab))

    def test_screenshots_light_and_dark(self):
        for name, screen in [("light", {}), ("dark", {"dark": True})]:
            with self.subTest(name):
                tab = self.open("shapes.cpp.html", **screen)
                tab.screenshot(CONFIG.shots / f"names-page-{name}.png")
                self.follow(tab, self.link_of(tab, 5, "scale"))
                tab.screenshot(CONFIG.shots / f"names-name-{name}.png")


if __name__ == "__main__":
    run_tests(__doc__, globals(), "cli", "tree", "shots")

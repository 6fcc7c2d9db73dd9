#!/usr/bin/env python3
"""Pages served as a web server serves them (Content-Type: text/html;
charset=utf-8), checked in Debian's headless Chromium: the text it decodes,
what a copy takes, and the colors on screen.
Usage: test_pages.py --shots FOLDER [unittest arguments]   (screenshots kept there)"""
import argparse
import pathlib
import sys
import unittest
import urllib.request

import chromium

HERE = pathlib.Path(__file__).parent
GOLDEN = HERE.parent / "golden"
CONFIG = None

BLUE, GREEN, GREY, NUMBER_GREY, BLACK = (0, 0, 255), (0, 128, 0), (112, 112, 112), (128, 128, 128), (0, 0, 0)


class HandMadePage(unittest.TestCase):
    """A UTF-8 page in the shape of the style-sheet mark-up with line numbers."""

    @classmethod
    def setUpClass(cls):
        with chromium.serve(HERE) as base:
            url = base + "hand_made.html"
            with urllib.request.urlopen(url, timeout=30) as response:
                cls.content_type = response.headers["Content-Type"]
            cls.dom = chromium.dump_dom(url)
            cls.seen = chromium.look(url, [".k", ".c", ".s", ".g", ".n", "#L5"], CONFIG.shots / "hand_made.png")

    def test_served_and_decoded_as_utf8(self):
        self.assertEqual(self.content_type, "text/html; charset=utf-8")
        self.assertEqual(self.seen.charset, "UTF-8")
        self.assertEqual(self.seen.title, "表示.c")
        self.assertIn('<span class="s">"ソ"</span>', self.dom)

    def test_a_copy_takes_the_code_without_its_numbers(self):
        self.assertEqual(self.seen.copied, '// 表示する文字列\nconst char *label = "表";\n'
                         'const char *names[] = {"ソ", "能"};\n//{{\nint generated;\n//}}')

    def test_each_kind_of_word_in_its_color(self):
        for selector, color, count in [(".k", BLUE, 4), (".c", GREEN, 3), (".g", GREY, 1), (".s", BLACK, 3),
                                       (".n", NUMBER_GREY, 6)]:
            boxes = self.seen.boxes[selector]
            self.assertEqual(len(boxes), count, selector)
            for box in boxes:
                with self.subTest(selector=selector, text=box.text):
                    self.assertLessEqual(chromium.distance(box.ink(self.seen.image), color), 24)

    def test_japanese_glyphs_are_drawn(self):
        # Two characters in boxes of one size: drawn glyphs differ, missing-glyph boxes would not.
        so, no = (b for b in self.seen.boxes[".s"] if b.text in ('"ソ"', '"能"'))
        self.assertEqual((round(so.right - so.left), round(so.bottom - so.top)),
                         (round(no.right - no.left), round(no.bottom - no.top)))
        def glyph(box):
            return [self.seen.image.pixel(round(box.left) + x, round(box.top) + y)
                    for y in range(round(box.bottom - box.top)) for x in range(round(box.right - box.left))]
        self.assertNotEqual(glyph(so), glyph(no))
        for box in (so, no):
            self.assertGreater(box.ink_pixels(self.seen.image, BLACK), 20, box.text)

    def test_anchor_is_on_its_line(self):
        (anchor,), (grey,) = self.seen.boxes["#L5"], self.seen.boxes[".g"]
        self.assertEqual((anchor.top, anchor.bottom), (grey.top, grey.bottom))


class ShiftJisPageServedAsUtf8(unittest.TestCase):
    """A page of today's default output from a Shift-JIS source: under this
    header its Japanese text is lost, which is what a UTF-8 page is for."""

    def test_japanese_text_is_lost(self):
        with chromium.serve(GOLDEN) as base:
            seen = chromium.look(base + "sjis.c.html", [], CONFIG.shots / "sjis_as_utf8.png")
        self.assertEqual(seen.charset, "UTF-8")
        self.assertIn("printf(", seen.text)
        self.assertNotIn("表示", seen.text)
        self.assertIn("\ufffd", seen.text)


def main():
    global CONFIG
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shots", required=True, type=lambda path: pathlib.Path(path).resolve())
    CONFIG, rest = parser.parse_known_args()
    CONFIG.shots.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

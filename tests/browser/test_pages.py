#!/usr/bin/env python3
"""Pages served as a web server serves them (Content-Type: text/html;
charset=utf-8), checked in Debian's headless Chromium: the text it decodes,
what a copy takes, and the colors on screen.
Usage: test_pages.py --cli VARNIM --shots FOLDER [unittest arguments]   (screenshots kept there)"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

import chromium

HERE = pathlib.Path(__file__).parent
EXAMPLES = HERE.parent.parent / "examples"
CONFIG = None

BLUE, GREEN, GREY, NUMBER_GREY, BLACK = (0, 0, 255), (0, 128, 0), (112, 112, 112), (128, 128, 128), (0, 0, 0)


def expect_colors(test, expected):
    """Each (selector, color, count): that many elements in `test.seen`, each inked in that color."""
    for selector, color, count in expected:
        boxes = test.seen.boxes[selector]
        test.assertEqual(len(boxes), count, selector)
        for box in boxes:
            with test.subTest(selector=selector, text=box.text):
                test.assertLessEqual(chromium.distance(box.ink(test.seen.image), color), 24)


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
        expect_colors(self, [(".k", BLUE, 4), (".c", GREEN, 3), (".g", GREY, 1), (".s", BLACK, 3), (".n", NUMBER_GREY, 6)])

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


class ShiftJisSourceAsAWebPage(unittest.TestCase):
    """examples/sjis.c written with --from cp932 --css --line-numbers, served
    as UTF-8 and opened at its line 8 (#L8)."""

    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory(prefix="varnim-web-page-")
        cls.addClassCleanup(folder.cleanup)
        site = pathlib.Path(folder.name)
        shutil.copy(EXAMPLES / "sjis.c", site)
        subprocess.run([CONFIG.cli, "--keywords", EXAMPLES.parent / "preset.txt", "--from", "cp932", "--css",
                        "--line-numbers", "sjis.c"], cwd=site, check=True)
        cls.source = (EXAMPLES / "sjis.c").read_bytes().decode("cp932").replace("\r\n", "\n")
        with chromium.serve(site) as base:
            cls.seen = chromium.look(base + "sjis.c.html#L8", [".k", ".c", ".s", ".n", ":target"],
                                     CONFIG.shots / "sjis_from_cp932.png")

    def test_decoded_as_utf8_with_its_japanese_text(self):
        self.assertEqual((self.seen.charset, self.seen.title), ("UTF-8", "sjis.c"))
        for text in ("// 表示する文字列を用意します", '"こんにちは、世界"', '"表示";   // 「表」の二バイト目は 0x5C'):
            self.assertIn(text, self.seen.text)
        self.assertNotIn("\ufffd", self.seen.text)

    def test_a_copy_takes_the_source_without_its_numbers(self):
        self.assertEqual(self.seen.copied, self.source.rstrip("\n"))

    def test_the_string_that_ends_in_0x5c_ends_at_its_quote(self):
        self.assertEqual([box.text for box in self.seen.boxes[".s"]],
                         ['"こんにちは、世界"', '"表示"', '"%s: %s\\n"'])

    def test_each_kind_of_word_in_its_color(self):
        expect_colors(self, [(".k", BLUE, 8), (".c", GREEN, 3), (".s", BLACK, 3), (".n", NUMBER_GREY, 11)])

    def test_numbers_stand_in_one_column(self):
        numbers = self.seen.boxes[".n"]
        self.assertEqual([box.text for box in numbers], [str(n) for n in range(1, 12)])
        self.assertEqual({(round(box.left), round(box.right)) for box in numbers}, {(round(numbers[0].left), round(numbers[0].right))})
        # The box holds a space after the digits: the code starts right after it, not on the digits' ink.
        code_left = min(box.left for box in self.seen.boxes[".k"] + self.seen.boxes[".c"])
        self.assertEqual(round(code_left), round(numbers[0].right))
        image = self.seen.image
        inked = [x for box in numbers for y in range(round(box.top), round(box.bottom))
                 for x in range(round(box.left), round(box.right)) if chromium.distance(image.pixel(x, y), NUMBER_GREY) <= 60]
        self.assertGreaterEqual(code_left - max(inked), 4, "the code touches the numbers")

    def test_japanese_glyphs_are_drawn(self):
        # 表 and 示 side by side in one box: drawn glyphs differ, missing-glyph boxes would not.
        (label,) = (box for box in self.seen.boxes[".s"] if box.text == '"表示"')
        cell = (label.right - label.left) / 3  # a quote is half as wide as a Japanese character
        def glyph(left):
            return [self.seen.image.pixel(round(left) + x, round(label.top) + y)
                    for y in range(round(label.bottom - label.top)) for x in range(round(cell))]
        first, second = glyph(label.left + cell / 2), glyph(label.left + 3 * cell / 2)
        self.assertNotEqual(first, second)
        for pixels in (first, second):
            self.assertGreater(sum(chromium.distance(p, BLACK) <= 60 for p in pixels), 20)

    def test_the_line_anchor_is_the_target_on_its_line(self):
        (target,) = self.seen.boxes[":target"]
        (label,) = (box for box in self.seen.boxes[".s"] if box.text == '"表示"')
        self.assertEqual(target.text, "8")
        self.assertEqual((target.top, target.bottom), (label.top, label.bottom))


class LineLinks(unittest.TestCase):
    """page.html#L150 of a long page opens at line 150, with either mark-up."""

    def test_the_page_opens_at_the_linked_line(self):
        with tempfile.TemporaryDirectory(prefix="varnim-line-links-") as folder:
            site = pathlib.Path(folder)
            (site / "long.c").write_text("".join(f"int line_{n};\n" for n in range(1, 301)))
            (site / "preset.txt").write_text("int\n")
            for flags, number in [(["--css"], "150"), ([], " 150 ")]:
                with self.subTest(flags=flags):
                    subprocess.run([CONFIG.cli, *flags, "--line-numbers", "-o", "page.html", "long.c"], cwd=site,
                                   check=True)
                    with chromium.serve(site) as base:
                        seen = chromium.look(base + "page.html#L150", [":target"],
                                             CONFIG.shots / f"line_link{'_css' if flags else ''}.png")
                    (target,) = seen.boxes[":target"]
                    self.assertEqual(target.text, number)
                    self.assertTrue(0 <= target.top < target.bottom - target.top, f"line 150 is at {target.top}")


class ShiftJisPageServedAsUtf8(unittest.TestCase):
    """examples/sjis.c written without flags, the dialog's bytes: under this
    header its Japanese text is lost, which is what a UTF-8 page is for."""

    def test_japanese_text_is_lost(self):
        with tempfile.TemporaryDirectory(prefix="varnim-sjis-page-") as folder:
            site = pathlib.Path(folder)
            shutil.copy(EXAMPLES / "sjis.c", site)
            subprocess.run([CONFIG.cli, "--keywords", EXAMPLES.parent / "preset.txt", "sjis.c"], cwd=site, check=True)
            with chromium.serve(site) as base:
                seen = chromium.look(base + "sjis.c.html", [], CONFIG.shots / "sjis_as_utf8.png")
        self.assertEqual(seen.charset, "UTF-8")
        self.assertIn("printf(", seen.text)
        self.assertNotIn("表示", seen.text)
        self.assertIn("\ufffd", seen.text)


def main():
    global CONFIG
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True, type=lambda path: pathlib.Path(path).resolve())
    parser.add_argument("--shots", required=True, type=lambda path: pathlib.Path(path).resolve())
    CONFIG, rest = parser.parse_known_args()
    CONFIG.shots.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

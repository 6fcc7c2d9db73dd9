#!/usr/bin/python3
"""End-to-end tests of varnim.exe under Wine, driven the way a person uses it:
real pointer clicks and key presses on a private X display, files dropped
through XDND like a file manager does, and a Win32 probe reading the dialog
from another process. The outputs are checked byte for byte against what the
Linux command line writes for the same sources and options.

    test_dialog.py --exe varnim.exe --probe probe.exe --cli varnim --preset preset.txt
                   --examples DIR --work DIR [unittest arguments]
"""

import argparse
import contextlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from harness import (ABOUT_TITLE, ERROR_TITLE, IDC_CHECK_BR, IDC_CHECK_HTML,  # noqa: E402
                     IDC_CHECK_NEWLINE, IDCANCEL, IDOK, MAIN_TITLE, SC_RESTORE, SCREEN_HEIGHT,
                     SCREEN_WIDTH, WM_COMMAND, WM_SYSCOMMAND, Session, center, dos_path, wait_until)
from cursors import Cursors, pam  # noqa: E402
from xdnd import XdndSource  # noqa: E402

CONFIG = None    # the parsed command line
SESSION = None   # one display and prefix for the whole run

HTCLOSE, HTMINBUTTON = 20, 8
QUERY_SYSTEM_MENU, QUERY_ICONS = 1, 2
CHECKS = (IDC_CHECK_BR, IDC_CHECK_NEWLINE, IDC_CHECK_HTML)
DISK_FULL_TEXT = " へのアクセス中にディスクがいっぱいになりました。"


def expected_output(source, br=False, crlf=True, html=True, keywords=None):
    """What the command line writes for the source with these options."""
    with tempfile.TemporaryDirectory() as folder:
        copy = pathlib.Path(folder) / pathlib.Path(source).name
        shutil.copyfile(source, copy)
        command = [CONFIG.cli, "--keywords", str(keywords or CONFIG.preset)]
        command += ["--br"] * br + ["--no-crlf"] * (not crlf) + ["--fragment"] * (not html)
        subprocess.run(command + [str(copy)], check=True)
        return pathlib.Path(str(copy) + (".html" if html else ".txt")).read_bytes()


@contextlib.contextmanager
def immutable(path):
    """The file cannot be written, not even by root (Wine as root ignores 0444)."""
    if os.geteuid() != 0:
        mode = path.stat().st_mode
        path.chmod(0o444)
        try:
            yield
        finally:
            path.chmod(mode)
        return
    if subprocess.run(["chattr", "+i", str(path)], stderr=subprocess.DEVNULL).returncode != 0:
        raise unittest.SkipTest("this file system cannot make a file immutable")
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", str(path)], check=True)


class Dialog:
    """One run of varnim.exe in a folder, found and hooked by the probe."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        if not (self.folder / "preset.txt").exists():
            shutil.copyfile(CONFIG.preset, self.folder / "preset.txt")
        self.probe = SESSION.probe
        earlier = {w["hwnd"] for w in SESSION.windows(MAIN_TITLE)}
        self.process = SESSION.start(CONFIG.exe, self.folder)
        found = wait_until(lambda: self._new_window(earlier) or self.process.poll() is not None, 30,
                           "the main dialog")
        if found is True:
            raise AssertionError(f"varnim.exe ended with {self.process.returncode} before showing its dialog")
        self.hwnd = found["hwnd"]
        assert self.probe("hook", self.hwnd)["hooked"]

    @staticmethod
    def _new_window(earlier):
        windows = [w for w in SESSION.windows(MAIN_TITLE) if w["hwnd"] not in earlier]
        return windows[0] if windows else None

    def gone(self):
        return not self.info()["exists"]

    def info(self, hwnd=None):
        return self.probe("info", hwnd or self.hwnd)

    def checks(self):
        return tuple(self.probe("item", self.hwnd, i)["check"] for i in CHECKS)

    def click_at(self, x, y):
        SESSION.xdotool("mousemove", x, y, "click", "1")

    def click(self, control_id):
        before = self.probe("item", self.hwnd, control_id)
        self.click_at(*center(before["rect"]))
        if before["class"].lower() == "button" and before["style"] & 0xF == 3:  # auto check box
            wait_until(lambda: self.probe("item", self.hwnd, control_id)["check"] != before["check"], 10,
                       f"check box {control_id} to toggle")

    def set_options(self, br, crlf, html):
        """Clicks each check box whose state differs from the one wanted."""
        for control_id, wanted in zip(CHECKS, (br, crlf, html)):
            if bool(self.probe("item", self.hwnd, control_id)["check"]) != wanted:
                self.click(control_id)

    def keys(self, *keys, over=None):
        """Presses keys with the pointer over a window (the display has no
        window manager, so the keyboard follows the pointer)."""
        left, top, right, _ = self.info(over)["rect"]
        SESSION.xdotool("mousemove", (left + right) // 2, top + 8)
        SESSION.xdotool("key", "--delay", "30", *keys)

    def drop(self, *paths):
        """Drops the files on the dialog and returns once it has handled them
        (or shows a message box about them)."""
        before = self.probe("drops")
        left, _, _, bottom = self.info()["client"]
        source = XdndSource(SESSION.display)
        try:
            source.drop([str(p) for p in paths], left + 4, bottom - 4)
        finally:
            source.close()
        wait_until(lambda: self.probe("drops") > before, 20, "the dialog to take the drop")
        assert self.probe("sync", self.hwnd)["done"]

    def wait_exit(self, timeout=20):
        wait_until(lambda: self.process.poll() is not None, timeout, "varnim.exe to end")
        wait_until(self.gone, 10, "the dialog to go")
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait_exit()


class DialogTestCase(unittest.TestCase):
    def setUp(self):
        name = self.id().rsplit(".", 1)[-1].removeprefix("test_")[:20]
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix=name + "-", dir=CONFIG.work))
        self.dialogs = []

    def tearDown(self):
        if self._failed():
            SESSION.screenshot("failed-" + self.id().rsplit(".", 1)[-1], (0, 0, SCREEN_WIDTH, SCREEN_HEIGHT))
        for dialog in self.dialogs:
            dialog.close()

    def _failed(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        problems = (result.failures + result.errors) if result else []
        return any(getattr(test, "test_case", test) is self for test, _ in problems)

    def open_dialog(self):
        dialog = Dialog(self.folder)
        self.dialogs.append(dialog)
        return dialog

    def source(self, name, text, folder=None):
        path = (folder or self.folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(text if isinstance(text, bytes) else text.encode())
        return path

    def assertNoWindow(self, title):
        self.assertEqual([w["text"] for w in SESSION.windows(title)], [], f"no window {title!r} expected")


class StartAndEnd(DialogTestCase):
    def test_start_state_controls_and_styles(self):
        dialog = self.open_dialog()
        self.assertEqual(dialog.checks(), (0, 1, 1))
        self.assertEqual(SESSION.probe("focus", dialog.hwnd)["focus_id"], IDOK)

        info = dialog.info()
        ws_popup, ws_caption, ws_sysmenu, ws_minimizebox = 0x80000000, 0x00C00000, 0x00080000, 0x00020000
        ws_maximizebox, ws_thickframe, ds_modalframe = 0x00010000, 0x00040000, 0x80
        for bit in (ws_popup, ws_caption, ws_sysmenu, ws_minimizebox, ds_modalframe):
            self.assertTrue(info["style"] & bit, hex(bit))
        for bit in (ws_maximizebox, ws_thickframe):
            self.assertFalse(info["style"] & bit, hex(bit))
        ws_ex_appwindow, ws_ex_acceptfiles = 0x00040000, 0x00000010
        self.assertEqual(info["exstyle"] & (ws_ex_appwindow | ws_ex_acceptfiles), ws_ex_appwindow | ws_ex_acceptfiles)

        texts = {c["id"]: (c["text"], c["visible"]) for c in SESSION.probe("children", dialog.hwnd)}
        self.assertEqual(texts, {
            IDOK: ("OK", True), IDCANCEL: ("ｷｬﾝｾﾙ", False),
            0xFFFF: ("ここへドロップしてください( .h や .cpp )", True),
            IDC_CHECK_BR: ("<br>入れる", True), IDC_CHECK_NEWLINE: ("改行入れる", True),
            IDC_CHECK_HTML: ("htmlの形にする", True)})
        icons = SESSION.probe("query", dialog.hwnd, QUERY_ICONS)
        self.assertIn("big app", icons)
        self.assertIn("small app", icons)

        # Centred on the screen (the display has no task bar).
        left, top, right, bottom = info["rect"]
        self.assertLessEqual(abs((left + right) // 2 - SCREEN_WIDTH // 2), 2)
        self.assertLessEqual(abs((top + bottom) // 2 - SCREEN_HEIGHT // 2), 2)
        SESSION.screenshot("main_dialog", (left - 10, top - 10, right + 10, bottom + 10))

    def test_every_start_has_the_same_options(self):
        dialog = self.open_dialog()
        for control_id in CHECKS:
            dialog.click(control_id)
        self.assertEqual(dialog.checks(), (1, 0, 0))
        dialog.click(IDOK)
        dialog.wait_exit()
        self.assertEqual(self.open_dialog().checks(), (0, 1, 1))

    def test_ways_to_end(self):
        def close_button(dialog):
            point = SESSION.probe("hitpoint", dialog.hwnd, HTCLOSE)
            dialog.click_at(point["x"], point["y"])

        def enter_on_check_box(dialog):
            dialog.click(IDC_CHECK_BR)
            self.assertEqual(SESSION.probe("focus", dialog.hwnd)["focus_id"], IDC_CHECK_BR)
            dialog.keys("Return")

        ways = {
            "OK clicked": lambda d: d.click(IDOK),
            "Enter": lambda d: d.keys("Return"),
            "Enter on a check box": enter_on_check_box,
            "Esc": lambda d: d.keys("Escape"),
            "Alt+F4": lambda d: d.keys("alt+F4"),
            "close button": close_button,
            "Close in the system menu": lambda d: d.keys("alt+space", "c"),
        }
        for name, act in ways.items():
            with self.subTest(name):
                dialog = self.open_dialog()
                act(dialog)
                dialog.wait_exit()

    def test_without_preset_ends_with_1_and_shows_nothing(self):
        process = SESSION.start(CONFIG.exe, self.folder)
        seen = []
        deadline = time.monotonic() + 30
        while process.poll() is None:
            self.assertLess(time.monotonic(), deadline, "varnim.exe still runs after 30 s")
            seen += SESSION.windows(MAIN_TITLE)  # created while it initialises, but never visible
            time.sleep(0.01)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(seen, [])

    def test_keywords_come_from_the_current_folder(self):
        self.source("preset.txt", "widget\nsize_t\n")
        source = self.source("k.c", "int widget(size_t n); // int\n")
        self.open_dialog().drop(source)
        self.assertEqual(pathlib.Path(f"{source}.html").read_bytes(),
                         expected_output(source, keywords=self.folder / "preset.txt"))


class SystemMenuAndAbout(DialogTestCase):
    def about_box(self, timeout=10):
        return SESSION.wait_window(ABOUT_TITLE, timeout)

    def test_system_menu_ends_with_the_about_item(self):
        dialog = self.open_dialog()
        items = [line.split("\t") for line in SESSION.probe("query", dialog.hwnd, QUERY_SYSTEM_MENU).splitlines()]
        self.assertEqual(items[-2][1], "separator")
        self.assertEqual(items[-1], ["16", "string", "varnim のﾊﾞｰｼﾞｮﾝ情報(&A)..."])

    def test_about_box_from_the_menu_and_its_ways_to_close(self):
        dialog = self.open_dialog()

        def close_button(box):
            point = SESSION.probe("hitpoint", box["hwnd"], HTCLOSE)
            dialog.click_at(point["x"], point["y"])

        ways = {
            "OK": lambda box: dialog.click_at(*center(SESSION.probe("item", box["hwnd"], IDOK)["rect"])),
            "Esc": lambda box: dialog.keys("Escape", over=box["hwnd"]),
            "close button": close_button,
        }
        for number, (name, close) in enumerate(ways.items()):
            with self.subTest(name):
                # The system menu by keyboard; its last item is ours.
                dialog.keys("alt+space")
                menu = wait_until(lambda: [w for w in SESSION.probe("find", "")
                                           if w["class"] == "#32768" and w["visible"]], 10, "the system menu")
                if number == 0:
                    left, top, right, bottom = dialog.info()["rect"]
                    menu_bottom = menu[0]["rect"][3]
                    SESSION.screenshot("system_menu", (left - 10, top - 10, right + 10, max(bottom, menu_bottom) + 10))
                dialog.keys("Up", "Return")
                box = self.about_box()
                self.assertFalse(dialog.info()["enabled"], "the main dialog takes no input meanwhile")
                if number == 0:
                    self.check_about_box(box, dialog)
                close(box)
                wait_until(lambda: not SESSION.windows(ABOUT_TITLE), 10, "the About box to close")
                wait_until(lambda: dialog.info()["enabled"], 10, "the main dialog to be enabled again")
        self.assertIsNone(dialog.process.poll())

    def check_about_box(self, box, dialog):
        (x, y), (main_x, main_y) = center(box["rect"]), center(dialog.info()["rect"])
        self.assertLessEqual(max(abs(x - main_x), abs(y - main_y)), 2, "centred over the main dialog")
        texts = [c["text"] for c in SESSION.probe("children", box["hwnd"]) if c["class"] == "Static"]
        self.assertIn("Varnim簡易ソフト Version 0.2", texts)
        self.assertEqual(len(texts), 3, texts)  # the icon, the name, the copyright line
        self.assertIn("static app", SESSION.probe("query", box["hwnd"], QUERY_ICONS))
        self.assertEqual(SESSION.probe("item", box["hwnd"], IDOK)["text"], "OK")
        left, top, right, bottom = box["rect"]
        SESSION.screenshot("about_box", (left - 10, top - 10, right + 10, bottom + 10))

    def test_system_commands_that_open_the_about_box(self):
        dialog = self.open_dialog()
        for command in range(0x10, 0x20):
            with self.subTest(hex(command)):
                SESSION.probe("post", dialog.hwnd, WM_SYSCOMMAND, command, 0)
                box = self.about_box()
                SESSION.probe("post", box["hwnd"], WM_COMMAND, IDOK, 0)
                wait_until(lambda: not SESSION.windows(ABOUT_TITLE), 10, "the About box to close")
        # Sent, so it returns only once handled; it must open nothing.
        self.assertTrue(SESSION.probe("send", dialog.hwnd, WM_SYSCOMMAND, 0x20, 0)["done"])
        self.assertNoWindow(ABOUT_TITLE)
        self.assertTrue(dialog.info()["enabled"])

    def test_minimized_dialog_shows_its_icon(self):
        dialog = self.open_dialog()
        point = SESSION.probe("hitpoint", dialog.hwnd, HTMINBUTTON)
        dialog.click_at(point["x"], point["y"])
        info = wait_until(lambda: (lambda i: i if i["iconic"] else None)(dialog.info()), 10, "the dialog to minimize")
        self.assertIn("drag app", SESSION.probe("query", dialog.hwnd, QUERY_ICONS))
        left, top, right, bottom = info["rect"]
        SESSION.screenshot("minimized", (left, top - 10, right + 10, bottom))
        SESSION.probe("post", dialog.hwnd, WM_SYSCOMMAND, SC_RESTORE, 0)
        wait_until(lambda: not dialog.info()["iconic"], 10, "the dialog to restore")
        self.assertEqual(dialog.checks(), (0, 1, 1))


class Drops(DialogTestCase):
    def samples(self):
        """The example sources (in Shift-JIS and EUC-JP among them) and one with a Japanese name."""
        names = sorted(p.name for p in pathlib.Path(CONFIG.examples).iterdir()
                       if p.suffix in (".c", ".cpp", ".h"))
        paths = [self.folder / name for name in names]
        for name, path in zip(names, paths):
            shutil.copyfile(pathlib.Path(CONFIG.examples) / name, path)
        paths.append(self.source("日本語の名前.cpp", "/* \x82\xa0 */\tint\ta; // x<y\r\n"
                                 .encode("latin-1")))
        return paths

    def test_each_option_as_clicked(self):
        dialog = self.open_dialog()
        sources = self.samples()
        # Each output is written once more with fewer bytes: an existing one
        # must be emptied first.
        for br, crlf, html in [(True, True, True), (False, True, True), (True, False, False), (False, False, False)]:
            with self.subTest(br=br, crlf=crlf, html=html):
                dialog.set_options(br, crlf, html)
                self.assertEqual(dialog.checks(), (int(br), int(crlf), int(html)))
                dialog.drop(*sources)
                for source in sources:
                    output = pathlib.Path(str(source) + (".html" if html else ".txt"))
                    self.assertEqual(output.read_bytes(), expected_output(source, br, crlf, html), output.name)
        self.assertNoWindow(ERROR_TITLE)

    def test_files_are_converted_in_the_shells_order(self):
        # Each file's output is the next file of the drop: only when they are
        # converted in order, each to its end, does the last output exist.
        first = self.source("chain.c", "int a; /* < */\n")
        drop = [first, pathlib.Path(f"{first}.html"), pathlib.Path(f"{first}.html.html")]
        self.open_dialog().drop(*drop)
        expected = first.read_bytes()
        for _ in drop:
            staged = self.source("stage.c", expected, folder=self.folder / "stage")
            expected = expected_output(staged)
        self.assertEqual(pathlib.Path(f"{first}.html.html.html").read_bytes(), expected)

    def test_folder_and_other_names(self):
        folder = self.folder / "a folder.c"
        folder.mkdir()
        text = self.source("notes.txt", "keep int as text\n")
        header = self.source("b.h", "#define X 1\n")
        self.open_dialog().drop(folder, text, header)
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                         ["a folder.c", "b.h", "b.h.html", "notes.txt", "notes.txt.html", "preset.txt"])
        self.assertEqual(list(folder.iterdir()), [])
        self.assertEqual(pathlib.Path(f"{text}.html").read_bytes(), expected_output(text))
        self.assertNoWindow(ERROR_TITLE)

    def deep_path(self, length):
        """A file whose Windows path (Z:\\...) is `length` bytes long."""
        base = len(dos_path(self.folder)) + 1
        parts, left = [], length - base
        while left > 120:
            parts.append("d" * 100)
            left -= 101
        parts.append("f" * (left - 2) + ".c")
        path = self.folder.joinpath(*parts)
        self.assertEqual(len(dos_path(path)), length)
        return self.source(path.relative_to(self.folder), "int x;\n")

    def test_path_of_254_bytes_arrives_whole(self):
        source = self.deep_path(254)
        self.open_dialog().drop(source)
        self.assertEqual(pathlib.Path(f"{source}.html").read_bytes(), expected_output(source))

    def test_path_of_300_bytes_whole_or_not_at_all(self):
        source = self.deep_path(300)
        # A file named by the path cut where the drop's buffer ends, as bait.
        cut = pathlib.Path(dos_path(source)[2:254].replace("\\", "/"))
        if not cut.exists():
            self.source(cut.relative_to(self.folder), "bait\n")
        self.open_dialog().drop(source)
        self.assertFalse(pathlib.Path(f"{cut}.html").exists(), "converted a file named by a truncated path")
        whole = pathlib.Path(f"{source}.html")
        if whole.exists():
            self.assertEqual(whole.read_bytes(), expected_output(source))
        self.assertNoWindow(ERROR_TITLE)

    def test_full_disk_stops_the_drop_and_names_the_file(self):
        first = self.source("a.c", "int a;\n" * 2000)
        second = self.source("b.c", "int b;\n" * 2000)
        third = self.source("c.c", "int c;\n")
        full_output = pathlib.Path(f"{second}.html")
        full_output.symlink_to("/dev/full")
        dialog = self.open_dialog()
        dialog.drop(first, second, third)

        box = SESSION.wait_window(ERROR_TITLE)
        texts = [c["text"] for c in SESSION.probe("children", box["hwnd"]) if c["class"] == "Static" and c["text"]]
        self.assertEqual(texts, [dos_path(full_output) + DISK_FULL_TEXT])
        self.assertIn("static hand", SESSION.probe("query", box["hwnd"], QUERY_ICONS))
        left, top, right, bottom = box["rect"]
        SESSION.screenshot("disk_full_box", (left - 10, top - 10, right + 10, bottom + 10))
        self.assertEqual(pathlib.Path(f"{first}.html").read_bytes(), expected_output(first))
        self.assertFalse(pathlib.Path(f"{third}.html").exists())

        ok = [c for c in SESSION.probe("children", box["hwnd"]) if c["class"] == "Button" and c["visible"]]
        self.assertEqual([c["text"] for c in ok], ["OK"])
        dialog.click_at(*center(ok[0]["rect"]))
        wait_until(lambda: not SESSION.windows(ERROR_TITLE), 10, "the box to close")
        dialog.drop(third)
        self.assertEqual(pathlib.Path(f"{third}.html").read_bytes(), expected_output(third))

    def test_files_that_cannot_be_opened_are_left_alone(self):
        kept = self.source("kept.c", "int kept;\n")
        read_only = self.source("kept.c.html", "old page\n")
        busy = self.source("busy.c", "int busy;\n")
        busy_output = self.source("busy.c.html", "held page\n")
        held = self.source("held.c", "int held;\n")
        dialog = self.open_dialog()
        for path in (busy_output, held):  # as another program would
            self.assertTrue(SESSION.probe("hold", dos_path(path))["held"])
        try:
            with immutable(read_only):
                dialog.drop(kept, busy, held)
                self.assertEqual(read_only.read_bytes(), b"old page\n")
        finally:
            SESSION.probe("release")
        self.assertEqual(busy_output.read_bytes(), b"held page\n")
        self.assertFalse(pathlib.Path(f"{held}.html").exists())
        self.assertNoWindow(ERROR_TITLE)
        # Now that nothing stands in the way, all convert: the dialog let go
        # of the sources whose outputs it could not create.
        dialog.drop(kept, busy, held)
        for source in (kept, busy, held):
            self.assertEqual(pathlib.Path(f"{source}.html").read_bytes(), expected_output(source))

    def test_wait_cursor_while_a_drop_is_converted(self):
        """The pointer shows the watch while the dropped files are converted,
        and the arrow again at once after, also when a conversion fails."""
        cursors = Cursors(SESSION.display)
        self.addCleanup(cursors.close)
        watch = cursors.glyph("watch", SCREEN_WIDTH - 20, SCREEN_HEIGHT - 20)
        arrow = cursors.glyph("left_ptr", SCREEN_WIDTH - 20, SCREEN_HEIGHT - 20)
        big = self.source("big.c", "int a; /* < */ \"s\"\n" * 1500000)  # long enough to be seen
        full = self.source("full.c", "int b;\n" * 2000)
        pathlib.Path(f"{full}.html").symlink_to("/dev/full")
        dialog = self.open_dialog()
        left, _, right, bottom = dialog.info()["client"]
        pointer = (left + 4, bottom - 4)  # where the drop lands, clear of the error box
        SESSION.xdotool("mousemove", *pointer)
        wait_until(lambda: cursors.image() == arrow, 10, "the arrow over the dialog")

        def names(images):
            return [{watch: "watch", arrow: "arrow"}.get(i, f"another {i[0]}x{i[1]}") for i in images]

        with self.subTest("converted"), cursors.recording() as seen:
            dialog.drop(big)
        self.assertEqual(names(seen), ["arrow", "watch", "arrow"])
        # The screen does not show the pointer: it is drawn in where it was.
        shot = SESSION.screenshot("wait_cursor", (left - 40, bottom - 60, right + 10, bottom + 20))
        subprocess.run(["convert", str(shot), "-", "-geometry", f"+{44 - watch[2]}+{56 - watch[3]}",
                        "-composite", str(shot)], input=pam(watch), check=True)

        with self.subTest("failed"), cursors.recording() as seen:
            dialog.drop(big, full)
            box = SESSION.wait_window(ERROR_TITLE)
        self.assertEqual(names(seen), ["arrow", "watch", "arrow"], "the last one while the error box shows")
        ok = [c for c in SESSION.probe("children", box["hwnd"]) if c["class"] == "Button" and c["visible"]]
        dialog.click_at(*center(ok[0]["rect"]))
        wait_until(lambda: not SESSION.windows(ERROR_TITLE), 10, "the box to close")

    def test_each_file_starts_from_the_initial_coloring(self):
        opened = self.source("open.c", "int a; /* never closed\nint b;\n")
        after = self.source("after.c", "int c; \"s\" // d\n")
        self.open_dialog().drop(opened, after)
        self.assertEqual(pathlib.Path(f"{opened}.html").read_bytes(), expected_output(opened))
        self.assertEqual(pathlib.Path(f"{after}.html").read_bytes(), expected_output(after))


def main():
    global CONFIG, SESSION
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("exe", "probe", "cli", "preset", "examples", "work"):
        parser.add_argument("--" + name, required=True)
    CONFIG, rest = parser.parse_known_args()
    for name in ("exe", "probe", "cli", "preset", "examples", "work"):
        setattr(CONFIG, name, pathlib.Path(getattr(CONFIG, name)).resolve())
    for name in ("exe", "probe", "cli", "preset"):
        if not pathlib.Path(getattr(CONFIG, name)).is_file():
            parser.error(f"--{name}: no file {getattr(CONFIG, name)}")
    started = time.monotonic()
    SESSION = Session(CONFIG.work, CONFIG.probe)
    # One copy for the whole run, however often the native build is redone meanwhile.
    CONFIG.cli = pathlib.Path(shutil.copy2(CONFIG.cli, CONFIG.work / "varnim"))
    print(f"set-up: {time.monotonic() - started:.1f} s; screenshots in {SESSION.shots}", flush=True)
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        SESSION.close()
    result = program.result
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    print(f"wall time {time.monotonic() - started:.1f} s")
    print(f"{result.testsRun - failed - len(result.skipped)} passed, {failed} failed, {len(result.skipped)} skipped")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

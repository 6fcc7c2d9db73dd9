"""Times files dropped on varnim.exe under Wine the way a file manager drops
them (X11 drag and drop on a private display, the e2e suite's harness), with
the dialog's start options: one 100 MiB source, and 1,000 small sources of
2 to 20 KiB in one drop. A drop counts from the drop message to the moment
the dialog has handled it; every page must equal the command line's.

    python3 bench/dialog_drops.py [--runs N] [--no-hook] [--cli VARNIM] [--exe VARNIM_EXE]

The probe's hook on the dialog's thread sees each drop arrive, but costs
about 1 ms a file itself; with --no-hook the drop is seen by its first page
instead, and the figures hold the dialog's own time alone.

Needs the windows preset built (varnim.exe, the e2e probe) and the corpus of
bench/make-corpus.sh. Prints the median of N drops (default 3) of each kind.
"""

import argparse
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from harness import MAIN_TITLE, Session, wait_until  # noqa: E402
from xdnd import XdndSource  # noqa: E402

WINDOWS = ROOT / "build" / "windows"
CORPUS = ROOT / "build" / "bench" / "corpus"
MiB = 1024 * 1024


class Dialog:
    """varnim.exe started in `folder`, found and hooked by the probe."""

    def __init__(self, session, exe, folder, hooked):
        self.session = session
        self.hooked = hooked
        shutil.copyfile(ROOT / "preset.txt", folder / "preset.txt")
        earlier = {w["hwnd"] for w in session.windows(MAIN_TITLE)}
        session.start(exe, folder)
        self.hwnd = wait_until(lambda: next((w["hwnd"] for w in session.windows(MAIN_TITLE)
                                             if w["hwnd"] not in earlier), None), 30, "the main dialog")
        if hooked:
            assert session.probe("hook", self.hwnd)["hooked"]

    def drop(self, paths):
        """Drops the files, whose pages must not exist; returns the seconds
        until the dialog has handled them."""
        before = self.session.probe("drops") if self.hooked else None
        first_page = pathlib.Path(f"{paths[0]}.html")
        left, _, _, bottom = self.session.probe("info", self.hwnd)["client"]
        source = XdndSource(self.session.display)
        started = time.perf_counter()
        try:
            source.drop([str(p) for p in paths], left + 4, bottom - 4, timeout=600)
        finally:
            source.close()
        if self.hooked:
            wait_until(lambda: self.session.probe("drops") > before, 600, "the dialog to take the drop")
        else:
            wait_until(first_page.exists, 600, "the dialog to start on the drop")
        # The dialog handles a drop without taking messages: this one waits for its end.
        assert self.session.probe("sync", self.hwnd)["done"]
        return time.perf_counter() - started


def small_sources(folder, count=1000):
    """`count` sources of 2 to 20 KiB, cut from the concatenated headers."""
    text = (CORPUS / "all.hpp").read_bytes()
    chooser = random.Random(11)
    paths, at = [], 0
    for index in range(count):
        size = chooser.randint(2 * 1024, 20 * 1024)
        path = folder / f"s{index:04}.cpp"
        path.write_bytes(text[at:at + size])
        at += size
        paths.append(path)
    return paths


def check_pages(cli, sources, work):
    """Every page the dialog wrote equals the command line's for the same source."""
    expected = work / "expected"
    expected.mkdir(exist_ok=True)
    for source in sources:
        copy = expected / source.name
        copy.unlink(missing_ok=True)
        copy.symlink_to(source.resolve())
    subprocess.run([cli, "--keywords", ROOT / "preset.txt"] + [expected / s.name for s in sources], check=True)
    for source in sources:
        page = pathlib.Path(f"{source}.html")
        if page.read_bytes() != pathlib.Path(f"{expected / source.name}.html").read_bytes():
            sys.exit(f"DIFFERENT: the dialog's page for {source.name}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="drops of each kind (default 3)")
    parser.add_argument("--no-hook", action="store_true", help="time the dialog without the probe's hook")
    parser.add_argument("--cli", type=pathlib.Path, default=ROOT / "build" / "bench" / "varnim",
                        help="the command line whose pages the dialog's must equal")
    parser.add_argument("--exe", type=pathlib.Path, default=WINDOWS / "varnim.exe",
                        help="the dialog to time (default: the windows preset's)")
    args = parser.parse_args()
    probe = WINDOWS / "tests" / "e2e" / "probe.exe"
    for needed in (args.exe, probe, args.cli, CORPUS / "cpp-100m.hpp"):
        if not needed.exists():
            sys.exit(f"missing {needed}: build the windows and bench presets and run bench/make-corpus.sh")

    work = pathlib.Path(tempfile.mkdtemp(prefix="varnim-drops-", dir=ROOT / "build" / "bench"))
    session = Session(work / "session", probe)
    try:
        big_folder, small_folder = work / "big", work / "small"
        big_folder.mkdir()
        small_folder.mkdir()
        big = big_folder / "cpp-100m.hpp"
        shutil.copyfile(CORPUS / "cpp-100m.hpp", big)
        small = small_sources(small_folder)
        small_size = sum(p.stat().st_size for p in small)

        results = {}
        for name, folder, sources in (("one 100 MiB source", big_folder, [big]),
                                      (f"{len(small)} small sources", small_folder, small)):
            dialog = Dialog(session, args.exe.resolve(), folder, hooked=not args.no_hook)
            times = []
            for _ in range(args.runs):
                for source in sources:
                    pathlib.Path(f"{source}.html").unlink(missing_ok=True)
                times.append(dialog.drop(sources))
            check_pages(args.cli, sources, work)
            results[name] = statistics.median(times)

        big_mib, small_mib = big.stat().st_size / MiB, small_size / MiB
        print()
        hook = "without the probe's hook" if args.no_hook else "with the probe's hook (about 1 ms a file of it)"
        print(f"{args.exe.name} under Wine, files dropped on the dialog, {hook} (median of {args.runs}):")
        seconds = results["one 100 MiB source"]
        print(f"  one 100 MiB source: {seconds:.2f} s, {big_mib / seconds:.0f} MiB/s")
        seconds = results[f"{len(small)} small sources"]
        print(f"  {len(small)} small sources ({small_mib:.1f} MiB) in one drop: {seconds:.2f} s, "
              f"{seconds / len(small) * 1000:.2f} ms a file")
    finally:
        session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

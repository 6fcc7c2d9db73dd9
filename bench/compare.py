"""Times whole processes side by side on the corpus of bench/make-corpus.sh:
varnim, the bare copy (bench/bare_copy.c, the limit) and the other
highlighters, and prints one table with MiB/s, the ratios and peak RSS. The
tree of headers is published with -r -d, on one thread and on one per core,
beside the bare copy of the same files with as many threads.
Every figure is the median of several runs, varnim's and the bare copy's
taken in turns where they are paired; outputs are removed before each run,
outside the time taken, and are written to one folder (--out: a tmpfs
folder leaves the disk out of it).

    python3 bench/compare.py [--runs N] [--peer-runs N] [--no-peers] [--out DIR] [--varnim PATH]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "bench"
CORPUS = BUILD / "corpus"
VARNIM = BUILD / "varnim"
BARE = BUILD / "bare_copy"
PRESET = ROOT / "preset.txt"
MiB = 1024 * 1024


def pygmentize():
    # Debian's, not one that a Python environment may put first on PATH.
    return "/usr/bin/pygmentize" if os.path.exists("/usr/bin/pygmentize") else "pygmentize"


# name -> command for IN, OUT
PEERS = {
    "enscript": lambda src, out: ["enscript", "-q", "--color", "--language=html", "--highlight=cpp",
                                  "-o", out, src],
    "highlight": lambda src, out: ["highlight", "-S", "cpp", "-O", "html", "-i", src, "-o", out],
    "source-highlight": lambda src, out: ["source-highlight", "-s", "cpp", "-f", "html", "-i", src,
                                          "-o", out],
    "pygments": lambda src, out: [pygmentize(), "-l", "cpp", "-f", "html", "-o", out, src],
}


class Result:
    def __init__(self, seconds, rss_kib):
        self.seconds = seconds
        self.rss_kib = rss_kib


def run(commands, cwd, clean):
    """Runs `commands` one after the other as one measurement: wall seconds
    of all of them, and the highest peak RSS among them."""
    clean()
    os.sync()  # the last run's outputs are written back now, not while this one runs
    total = 0.0
    rss = 0
    with tempfile.NamedTemporaryFile("r") as report:
        for command in commands:
            timed = ["/usr/bin/time", "-o", report.name, "-f", "%M"] + [str(c) for c in command]
            started = time.perf_counter()
            done = subprocess.run(timed, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            total += time.perf_counter() - started
            if done.returncode != 0:
                sys.exit(f"failed ({done.returncode}): {' '.join(map(str, command))}\n"
                         f"{done.stderr.decode(errors='replace')}")
            report.seek(0)
            rss = max(rss, int(report.read().split()[-1]))
    return Result(total, rss)


def medians(results):
    return Result(statistics.median(r.seconds for r in results),
                  statistics.median(r.rss_kib for r in results))


def median_of(runs, commands, cwd, clean):
    return medians([run(commands, cwd, clean) for _ in range(runs)])


def paired(runs, first, second):
    """Two measurements (each: commands, cwd, clean) taken in turns, so that
    both meet the same load on a shared machine; the medians of each."""
    firsts, seconds = [], []
    for _ in range(runs):
        firsts.append(run(*first))
        seconds.append(run(*second))
    return medians(firsts), medians(seconds)


def linked(out, name):
    """A link in `out` to a corpus file: varnim writes its page beside it."""
    link = out / name
    if link.is_symlink() or link.exists():
        link.unlink()
    link.symlink_to(CORPUS / name)
    return link


def remover(*paths):
    def clean():
        for path in paths:
            path = Path(path)
            if path.is_dir():
                shutil.rmtree(path)
            elif path.exists():
                path.unlink()
    return clean


def varnim(source, flags=()):
    return [VARNIM, "--keywords", PRESET, *flags, source]


def mbps(size, result):
    return size / MiB / result.seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="runs of varnim and the bare copy (default 5)")
    parser.add_argument("--peer-runs", type=int, default=3, help="runs of each other highlighter (default 3)")
    parser.add_argument("--no-peers", action="store_true", help="leave the other highlighters out")
    parser.add_argument("--out", type=Path, default=BUILD / "out", help="where outputs go (default build/bench/out)")
    parser.add_argument("--varnim", type=Path, help="the command line to time (default: this build's)")
    args = parser.parse_args()
    if args.varnim:
        global VARNIM
        VARNIM = args.varnim.resolve()

    for needed in (VARNIM, BARE, CORPUS / "cpp-100m.hpp", CORPUS / "sjis-100m.hpp"):
        if not needed.exists():
            sys.exit(f"missing {needed}: run bench/run.sh")
    out = args.out.resolve()
    out.mkdir(parents=True, exist_ok=True)
    rows = []  # (section, name, MiB/s, ratio text, RSS KiB)

    def varnim_on(name, flags=()):
        source = linked(out, name)
        return [varnim(source, flags)], out, remover(Path(str(source) + ".html"))

    def bare_on(name):
        copy = out / (name + ".bare")
        return [[BARE, CORPUS / name, copy]], out, remover(copy)

    def whole_file(name, runs):
        return median_of(runs, *varnim_on(name))

    def against_bare(label, name):
        """varnim and the bare copy on one file, in turns, as two rows of the table."""
        size = (CORPUS / name).stat().st_size
        v, b = paired(args.runs, varnim_on(name), bare_on(name))
        rows.append((label, "varnim", mbps(size, v), f"{v.seconds / b.seconds:.2f}x the bare copy's time", v.rss_kib))
        rows.append((label, "bare copy", mbps(size, b), "", b.rss_kib))
        return size, v, b

    # The big file: varnim against the bare copy; the 10 MiB slice: everyone.
    big = "cpp-100m.hpp"
    big_size, v_big, b_big = against_bare("100 MiB C++", big)

    # The web pages' flags on a big file, each in turns with the same file
    # without them: classes and line numbers, the compiler's rules, and a
    # Shift-JIS source turned into UTF-8 (against its bytes passed as they are).
    for label, name, flags in (("100 MiB C++", big, ["--css"]), ("100 MiB C++", big, ["--css", "--line-numbers"]),
                               ("100 MiB C++", big, ["--c-rules"]),
                               ("100 MiB Shift-JIS", "sjis-100m.hpp", ["--from", "cp932"]),
                               ("100 MiB Shift-JIS", "sjis-100m.hpp", ["--from", "cp932", "--css", "--line-numbers"])):
        size = (CORPUS / name).stat().st_size
        plain, flagged = paired(args.runs, varnim_on(name), varnim_on(name, flags))
        rows.append((label, "varnim " + " ".join(flags), mbps(size, flagged),
                     f"{flagged.seconds / plain.seconds:.2f}x the time without (varnim: {mbps(size, plain):.0f} MiB/s)",
                     flagged.rss_kib))

    slice_name = "cpp-10m.hpp"
    slice_size, v_slice, b_slice = against_bare("10 MiB C++", slice_name)
    fastest_peer = None
    if not args.no_peers:
        for name, command in PEERS.items():
            if shutil.which(command("in", "out")[0]) is None:
                rows.append(("10 MiB C++", name, None, "not installed", None))
                continue
            target = out / (slice_name + "." + name + ".html")
            result = median_of(args.peer_runs, [command(CORPUS / slice_name, target)], out,
                               remover(target))
            speed = mbps(slice_size, result)
            fastest_peer = max(fastest_peer or 0, speed)
            rows.append(("10 MiB C++", name, speed,
                         f"varnim is {mbps(slice_size, v_slice) / speed:,.0f}x faster", result.rss_kib))

    # The tree of small files: varnim walks it and mirrors it under an output
    # folder, one thread and then one per core; the bare copy copies the same
    # files to the same names with as many threads, making the folders too.
    cores = os.cpu_count()
    tree_files = sorted(p for p in (CORPUS / "tree").rglob("*") if p.is_file() and not p.is_symlink())
    tree_size = sum(p.stat().st_size for p in tree_files)
    pages = out / "tree-pages"
    copies = out / "tree-copies"
    pairs = out / "tree-pairs"
    pairs.write_bytes(b"".join(bytes(p) + b"\0" + bytes(copies / p.relative_to(CORPUS / "tree")) + b".bare\0"
                               for p in tree_files))
    tree_label = f"tree, {len(tree_files)} files"
    tree = {}
    for jobs in (1, cores):
        threads = ["-j", jobs] if jobs == 1 else []  # else the default: one per core
        v = median_of(args.runs, [[VARNIM, "--keywords", PRESET, *threads, "-r", "-d", pages, CORPUS / "tree"]],
                      out, remover(pages))
        b = median_of(args.runs, [[BARE, "-j", jobs, "-l", pairs]], out, remover(copies))
        tree[jobs] = (v, b)
        share = mbps(tree_size, v) / mbps(big_size, v_big)
        rows.append((tree_label, "varnim -j 1" if jobs == 1 else f"varnim, {jobs} threads", mbps(tree_size, v),
                     f"{100 * share:.0f}% of its 100 MiB speed; {v.seconds / b.seconds:.2f}x the bare copy's time",
                     v.rss_kib))
        rows.append((tree_label, f"bare copy, {jobs} thread{'s' if jobs > 1 else ''}", mbps(tree_size, b),
                     f"{100 * mbps(tree_size, b) / mbps(big_size, v_big):.0f}% of varnim's 100 MiB speed", b.rss_kib))
    remover(pages, copies, pairs)()

    # Peak memory against the size of the input and of its longest line.
    rss = {}
    for name, runs in (("cpp-1m.hpp", args.runs), ("cpp-100m.hpp", 1), ("cpp-1g.hpp", 3),
                       ("line-100m.hpp", 3)):
        size = (CORPUS / name).stat().st_size
        result = v_big if name == big else whole_file(name, runs)
        rss[name] = result.rss_kib
        rows.append(("peak RSS", "varnim " + name, mbps(size, result), "", result.rss_kib))
        Path(str(out / name) + ".html").unlink(missing_ok=True)

    print()
    print(f"{'input':<22} {'program':<44} {'MiB/s':>10}  {'peak RSS':>10}  ratio")
    for section, name, speed, ratio, kib in rows:
        speed_text = f"{speed:10.1f}" if speed is not None else f"{'-':>10}"
        rss_text = f"{kib / 1024:7.1f} MiB" if kib is not None else f"{'-':>11}"
        print(f"{section:<22} {name:<44} {speed_text}  {rss_text}  {ratio}")
    print()
    print("Targets:")
    ratio = v_big.seconds / b_big.seconds
    print(f"  100 MiB: varnim at most 2x the bare copy's time: {ratio:.2f}x  "
          f"{'met' if ratio <= 2 else 'NOT met'}")
    if fastest_peer:
        lead = mbps(slice_size, v_slice) / fastest_peer
        print(f"  10 MiB: at least 500x the fastest peer: {lead:,.0f}x  {'met' if lead >= 500 else 'NOT met'}")
    grow = (rss["cpp-1g.hpp"] - rss["cpp-1m.hpp"]) / 1024
    print(f"  peak RSS of 1 GiB within 1 MiB of 1 MiB's: {grow:+.2f} MiB  {'met' if grow <= 1 else 'NOT met'}")
    line = rss["line-100m.hpp"] / ((CORPUS / "line-100m.hpp").stat().st_size / 1024)
    print(f"  peak RSS of one 100 MiB line within 3x the line: {line:.2f}x  {'met' if line <= 3 else 'NOT met'}")
    (v1, b1), (vn, bn) = tree[1], tree[cores]
    share = v_big.seconds * tree_size / big_size / v1.seconds
    print(f"  tree with -j 1 at least 50% of the 100 MiB speed: {100 * share:.0f}%  {'met' if share >= 0.5 else 'NOT met'}"
          f" (the bare copy's tree: {100 * v_big.seconds * tree_size / big_size / b1.seconds:.0f}%)")
    wanted = min(0.7 * cores, b1.seconds / bn.seconds)
    gain = v1.seconds / vn.seconds
    print(f"  tree with -j {cores} at least min(0.7 x {cores} cores, the bare copy's gain {b1.seconds / bn.seconds:.1f}x)"
          f" = {wanted:.1f}x the -j 1 speed: {gain:.1f}x  {'met' if gain >= wanted else 'NOT met'}")
    allowed = cores * v_big.rss_kib + 4096
    print(f"  peak RSS with -j {cores} within {cores} x the 100 MiB file's + 4 MiB: {vn.rss_kib / 1024:.1f} MiB of"
          f" {allowed / 1024:.1f}  {'met' if vn.rss_kib <= allowed else 'NOT met'};"
          f" -j 1: {v1.rss_kib / 1024:.1f} MiB of {(v_big.rss_kib + 4096) / 1024:.1f}")


if __name__ == "__main__":
    main()

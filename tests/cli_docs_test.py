#!/usr/bin/env python3
"""The words around the command line: its manual page and its bash completion,
as the build writes them from the option table, name the options that
`varnim --help` lists, in its order and words, and the completion offers
them, their arguments and file names.
Usage: cli_docs_test.py --varnim PROGRAM --man PAGE --completion SCRIPT [unittest arguments]"""
import argparse
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

CONFIG = None

OPTION_NAME = re.compile(r"(?<![\w-])--?[A-Za-z][-A-Za-z0-9]*")


def help_list():
    """The options as --help lists them, in order: "  --keywords FILE  what it does"
    gives "--keywords FILE" (the text up to the first gap of two spaces)."""
    text = subprocess.run([CONFIG.varnim, "--help"], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r"^  (-\S.*?)(?:  |$)", text, re.M)]


def help_entries():
    """help_list() as a set; "--" is left out."""
    return set(help_list()) - {"--"}


def roff_text(line):
    """The text a tag line of the manual page shows: ".BI \\-\\-keywords " FILE"" gives
    "--keywords FILE". The two-font macros (.BI, .BR, ...) join their words."""
    macro, _, rest = line.partition(" ")
    words = shlex.split(rest.replace("\\", "\\\\"))  # keep roff's escapes for below
    text = ("" if len(macro) == 3 else " ").join(words)
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


def man_list():
    """The tags of the OPTIONS section's .TP paragraphs, as they show, in order."""
    lines = pathlib.Path(CONFIG.man).read_text().splitlines()
    start = lines.index(".SH OPTIONS")
    end = next(i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH"))
    return [roff_text(lines[i + 1]) for i in range(start, end) if lines[i] == ".TP"]


def man_entries():
    """man_list() as a set; "--", the end of the options, is left out on both
    sides (it names no option)."""
    return set(man_list()) - {"--"}


def names(entries):
    return {name for entry in entries for name in OPTION_NAME.findall(entry)}


def complete(words, folder):
    """What the completion offers for a command line (its last word under the
    cursor), split into words as bash splits them, in `folder`."""
    script = (f"source {shlex.quote(str(CONFIG.completion))}\n"
              "registered=$(complete -p varnim) || exit 3\n"
              "function=${registered#* -F }; function=${function%% *}\n"
              f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)}); COMP_CWORD={len(words) - 1}\n"
              f"COMP_LINE={shlex.quote(' '.join(words))}; COMP_POINT=${{#COMP_LINE}}\n"
              '"$function" varnim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"\n'
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=folder,
                         capture_output=True, text=True, timeout=30)
    if run.returncode != 0 or run.stderr:
        raise AssertionError(f"completion of {words} failed ({run.returncode}): {run.stderr}")
    return set(run.stdout.split("\n")) - {""}


class OptionsInStep(unittest.TestCase):
    def test_manual_page_has_each_option_as_help_writes_it(self):
        helped = help_entries()
        self.assertGreater(len(helped), 3, "no options found in --help")
        man = man_entries()
        self.assertEqual(names(man), names(helped))
        self.assertEqual({entry for entry in man if names({entry}) & names(helped)}, helped,
                         "an option's words differ between --help and the manual page")

    def test_help_keeps_its_columns(self):
        """Options from the third column, their words from the 26th, continued
        there, no line past the 79th (the closing exit status line aside)."""
        text = subprocess.run([CONFIG.varnim, "--help"], capture_output=True, text=True, check=True).stdout
        lines = text.splitlines()[:-1]
        for line in lines:
            with self.subTest(line=line):
                self.assertLessEqual(len(line), 79)
                if line.startswith("  -"):
                    self.assertRegex(line, r"^  \S.{20}  \S")
                elif line.startswith(" "):
                    self.assertRegex(line, r"^ {25}\S")

    def test_manual_page_lists_the_options_in_the_order_of_help(self):
        self.assertEqual(man_list(), help_list())

    def test_completion_offers_each_option(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertEqual(complete(["varnim", "-"], folder), names(help_entries()))

    def test_manual_page_renders_without_warnings(self):
        run = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", CONFIG.man], capture_output=True, text=True,
                             env={"LC_ALL": "C.UTF-8", "MANWIDTH": "80", "PATH": "/usr/bin:/bin"}, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertIn("varnim - turn C and C++ sources into color-marked HTML", run.stdout)


class Completion(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        for name in ("main.c", "my file.cpp", "preset.txt", "sub/shapes.h"):
            (self.folder / name).parent.mkdir(exist_ok=True)
            (self.folder / name).write_text("int a;\n")

    def offers(self, *words):
        return complete(["varnim", *words], self.folder)

    def test_files_and_options(self):
        cases = [
            (("",), {"main.c", "my file.cpp", "preset.txt", "sub"}),
            (("m",), {"main.c", "my file.cpp"}),
            (("sub/",), {"sub/shapes.h"}),
            (("--no",), {"--no-crlf"}),
            (("--br", "--li"), {"--line-numbers"}),
            (("--", "-"), set()),  # past "--" only files, and none begins with "-"
            (("--", ""), {"main.c", "my file.cpp", "preset.txt", "sub"}),
            (("--css", "ma"), {"main.c"}),  # --css takes its FILE only after "="
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.offers(*words), expected)

    def test_option_arguments(self):
        cases = [
            # '=' breaks words, as in bash by default ...
            (("--keywords", "pre"), {"preset.txt"}),
            (("--keywords", "=", "pre"), {"preset.txt"}),
            (("--keywords", "="), {"main.c", "my file.cpp", "preset.txt", "sub"}),
            (("--css", "=", "s"), {"sub"}),
            # ... or it does not.
            (("--keywords=pre",), {"--keywords=preset.txt"}),
            (("--charset", "shift"), {"shift_jis"}),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                self.assertEqual(self.offers(*words), expected)

    def test_encodings_from_iconv(self):
        cases = [
            (("--from", "cp93"), "cp932"),
            (("--from", "=", "CP93"), "CP932"),  # in the case typed
            (("--from=euc-j",), "--from=euc-jp"),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                offered = self.offers(*words)
                self.assertIn(expected, offered)
                self.assertEqual({o for o in offered if not o.startswith(words[-1])}, set())


def main():
    global CONFIG
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("varnim", "man", "completion"):
        parser.add_argument("--" + name, required=True, type=lambda path: pathlib.Path(path).resolve())
    CONFIG, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

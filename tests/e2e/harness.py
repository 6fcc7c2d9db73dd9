"""A private X display and Wine prefix, the dialog in it, and the probe.

Everything a run needs lives in one work folder: the Japanese locale, the
32-bit prefix, the screenshots. Nothing outside it is touched.
"""

import json
import os
import pathlib
import select
import shutil
import subprocess
import tempfile
import time

MAIN_TITLE = "Varnim Ver 0.2"
ABOUT_TITLE = "varnimのﾊﾞｰｼﾞｮﾝ情報"
ERROR_TITLE = "varnim"

IDOK, IDCANCEL = 1, 2
IDC_CHECK_BR, IDC_CHECK_NEWLINE, IDC_CHECK_HTML = 1000, 1001, 1002
WM_COMMAND, WM_SYSCOMMAND = 0x0111, 0x0112
SC_RESTORE = 0xF120

# Wine's X11 driver without a window manager: it draws the captions itself and
# does not wait for a manager on every hide. No crash dialog: a crash ends the
# program. The Japanese font stands in for the ones the dialogs ask for.
REGISTRY = r"""Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS UI Gothic"="IPAPGothic"
"MS Gothic"="IPAPGothic"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Decorated"="N"
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
"""

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768

MARLETT = pathlib.Path("/usr/share/wine/fonts/marlett.ttf")


def wait_until(check, timeout, what, interval=0.02):
    """Polls check() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class LineReader:
    """Lines from a pipe, each awaited no longer than it is given."""

    def __init__(self, fd):
        self.fd = fd
        self.buffer = b""

    def line(self, timeout, what):
        """The next line, without its end; "" when the pipe ends first."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return ""
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()


def run(command, timeout=60, **kwargs):
    """Runs a helper program; when it fails, says what it printed. The output
    goes to a file, not a pipe: Wine's servers live on and would hold a pipe."""
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(command, stdout=output, stderr=subprocess.STDOUT, timeout=timeout, **kwargs)
        if done.returncode != 0:
            output.seek(0)
            text = output.read().decode(errors="replace")[-2000:]
            raise RuntimeError(f"{command[0]} ended with {done.returncode}:\n{text}")


def dos_path(path):
    """The path as Wine shows it to Windows programs (drive Z: is /)."""
    return "Z:" + str(path).replace("/", "\\")


class Probe:
    """probe.exe, kept running; one JSON answer per command."""

    # Longer than its longest command, a message sent with a minute to be answered.
    TIMEOUT = 90

    def __init__(self, exe, env):
        self.process = subprocess.Popen(["wine", str(exe)], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.answers = LineReader(self.process.stdout.fileno())
        ready = self._read()
        if not ready.get("ready"):
            raise RuntimeError(f"probe did not start: {ready}")

    def _read(self):
        line = self.answers.line(self.TIMEOUT, "the probe's answer")
        if not line:
            raise RuntimeError("probe ended")
        return json.loads(line)

    def __call__(self, command, *args):
        line = "\t".join([command] + [str(a) for a in args]) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        return self._read()

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


class Session:
    """Xvfb, a fresh Wine prefix with code page 932, the probe."""

    def __init__(self, work, probe_exe):
        self.work = pathlib.Path(work)
        self.shots = self.work / "screenshots"
        self.processes = []
        self.xvfb = None
        self.probe = None
        if self.work.exists():
            # A run that was stopped may have left a file immutable.
            subprocess.run(["chattr", "-R", "-i", str(self.work)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            shutil.rmtree(self.work)
        self.shots.mkdir(parents=True)
        try:
            self._start(pathlib.Path(probe_exe))
        except BaseException:
            self.close()
            raise

    def _start(self, probe_exe):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            number = LineReader(read_end).line(30, "Xvfb's display number").strip()
        finally:
            os.close(read_end)
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

        # Wine takes the ANSI code page from the locale's name, and only from a
        # locale that exists: Debian ships no ja_JP, so make one for this run.
        locales = self.work / "locale"
        locales.mkdir()
        run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(locales / "ja_JP.UTF-8")])

        self.prefix = self.work / "prefix"
        self.prefix.mkdir()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", str(self.work)),
            "DISPLAY": self.display,
            "WINEPREFIX": str(self.prefix),
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LOCPATH": str(locales),
            "LANG": "ja_JP.UTF-8",
            "LC_ALL": "ja_JP.UTF-8",
        }
        # One server for the whole run, so each start of a program is quick.
        run(["wineserver", "-p"], env=self.env)
        run(["wineboot", "-i"], env=self.env, timeout=240)
        fonts = self.prefix / "drive_c" / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        shutil.copy(MARLETT, fonts)
        reg = self.work / "setup.reg"
        reg.write_bytes(b"\xff\xfe" + REGISTRY.replace("\n", "\r\n").encode("utf-16-le"))
        run(["wine", "regedit", "/S", str(reg)], env=self.env, timeout=60)
        self.probe = Probe(probe_exe, self.env)

    def close(self):
        if self.probe:
            try:
                self.probe.close()
            except Exception:
                self.probe.process.kill()
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        if self.xvfb and getattr(self, "prefix", None):
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait(timeout=30)

    def start(self, exe, cwd):
        """Starts a program in the prefix; returns its process."""
        process = subprocess.Popen(["wine", str(exe)], cwd=cwd, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        run(["xdotool", *[str(a) for a in args]], env=self.env)

    def screenshot(self, name, rect):
        """Saves the screen's part inside rect (left, top, right, bottom)."""
        left, top, right, bottom = rect
        path = self.shots / f"{name}.png"
        run(["import", "-window", "root", "-crop",
             f"{right - left}x{bottom - top}+{max(left, 0)}+{max(top, 0)}", "+repage", str(path)], env=self.env)
        return path

    def windows(self, title):
        # A window may go between the probe's finding it and describing it.
        return [w for w in self.probe("find", title) if w["exists"] and w["visible"]]

    def wait_window(self, title, timeout=20):
        found = wait_until(lambda: self.windows(title), timeout, f"a window titled {title!r}")
        return found[0]


def center(rect):
    left, top, right, bottom = rect
    return (left + right) // 2, (top + bottom) // 2

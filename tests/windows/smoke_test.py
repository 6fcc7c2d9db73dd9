#!/usr/bin/env python3
"""Starts the real varnim.exe under Wine on a virtual display:
  - beside preset.txt its dialog appears with the caption "Varnim Ver 0.2",
    and asking the window to close (as the caption's close button does) ends it;
  - without preset.txt it ends with status 1 and no window ever appears.
Usage: smoke_test.py VARNIM_EXE PRESET_TXT   (WINEPREFIX etc. from the environment)"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

CAPTION = "Varnim Ver 0.2"


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def windows_shown(dpy, name):
    """The mapped windows captioned `name` (Wine may create a window's X
    counterpart before the window is shown)."""
    found = []
    pending = [dpy.screen().root]
    while pending:
        window = pending.pop()
        try:
            if window.get_wm_name() == name and window.get_attributes().map_state == X.IsViewable:
                found.append(window)
            pending.extend(window.query_tree().children)
        except Exception:  # the window went away while we looked
            pass
    return found


def ask_to_close(dpy, window):
    protocols = dpy.intern_atom("WM_PROTOCOLS")
    delete = dpy.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    dpy.flush()


def run_in(folder, exe, env):
    return subprocess.Popen(["wine", exe], cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    exe, preset = sys.argv[1], sys.argv[2]
    xvfb, name = start_xvfb()
    env = dict(os.environ, DISPLAY=name)
    failures = []
    try:
        dpy = display.Display(name)
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(exe, folder)
            shutil.copy(preset, folder)
            program = run_in(folder, "varnim.exe", env)
            deadline = time.time() + 60
            found = []
            while not found and time.time() < deadline and program.poll() is None:
                time.sleep(0.25)
                found = windows_shown(dpy, CAPTION)
            if not found:
                failures.append("no window captioned %r appeared" % CAPTION)
                program.kill()
            else:
                ask_to_close(dpy, found[0])
                try:
                    program.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    failures.append("the dialog did not end when asked to close")
                    program.kill()

            os.remove(os.path.join(folder, "preset.txt"))
            program = run_in(folder, "varnim.exe", env)
            seen = False
            while program.poll() is None and not seen:
                seen = bool(windows_shown(dpy, CAPTION))
                time.sleep(0.05)
            status = program.wait(timeout=60) if not seen else None
            if seen:
                failures.append("a window appeared without preset.txt")
                program.kill()
            elif status != 1:
                failures.append("without preset.txt the exit status was %s, not 1" % status)
    finally:
        # The prefix's server and desktop end with their last program; wait
        # for that before their display goes.
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        xvfb.terminate()
        xvfb.wait()
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("varnim.exe started, showed its dialog and closed; without preset.txt it ended with status 1")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

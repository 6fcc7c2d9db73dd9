"""Pages as Debian's headless Chromium shows them, served from a local HTTP
server the way a web server serves them.

    with serve(folder) as base:                 # http://127.0.0.1:PORT/
        dom = dump_dom(base + "page.html")      # the DOM after loading, as text
        seen = look(base + "page.html", [".k", "#L2"], shots / "page.png")
        seen.charset, seen.text, seen.copied    # as decoded, shown, copied
        seen.boxes[".k"][0].ink(seen.image)     # the text color in that box

look() loads the page in a frame that fills a probe page; the probe reads
what the frame's document shows (its encoding, its text, a select-all copy,
where the selected elements lie) and writes it into its own DOM, which
--dump-dom hands over. A screenshot of the same probe, in the same window
size, has those elements at those places.
"""
import argparse
import contextlib
import dataclasses
import http.server
import json
import os
import pathlib
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import zlib

WINDOW = (800, 600)
PROBE_PATH = "/__probe.html"
PROBE = (pathlib.Path(__file__).parent / "probe.html").read_bytes()


@contextlib.contextmanager
def serve(folder, content_type="text/html; charset=utf-8"):
    """Serves `folder` on a free loopback port, its .html files with the
    Content-Type header `content_type`; yields the base URL."""

    class Handler(http.server.SimpleHTTPRequestHandler):
        extensions_map = {".html": content_type, ".css": "text/css; charset=utf-8"}

        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=str(folder), **kwargs)

        def do_GET(self):
            if urllib.parse.urlsplit(self.path).path != PROBE_PATH:
                return super().do_GET()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(PROBE)))
            self.end_headers()
            self.wfile.write(PROBE)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_port}/"
    finally:
        server.shutdown()
        server.server_close()
        thread.join()


def run_chromium(args, timeout=90):
    """Runs a fresh headless Chromium (a profile of its own, nothing fetched
    but the page) with `args`; returns its standard output."""
    with tempfile.TemporaryDirectory(prefix="varnim-chromium-") as profile:
        command = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={profile}", "--hide-scrollbars", "--force-device-scale-factor=1",
                   f"--window-size={WINDOW[0]},{WINDOW[1]}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        process = subprocess.Popen(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise AssertionError(f"chromium {' '.join(args)}: no answer in {timeout} s")
        if process.returncode != 0:
            raise AssertionError(f"chromium {' '.join(args)} ended with {process.returncode}:\n"
                                 + err.decode(errors="replace")[-3000:])
        return out


def dump_dom(url):
    """The page's DOM once loaded, serialized (UTF-8, whatever the page's encoding)."""
    return run_chromium(["--dump-dom", url]).decode()


def screenshot(url, path):
    """A PNG of the window showing `url`, written to `path`; returns its pixels."""
    path = pathlib.Path(path)
    path.unlink(missing_ok=True)
    run_chromium([f"--screenshot={path}", url])
    return read_png(path)


@dataclasses.dataclass
class Box:
    """Where an element lies in the window, in pixels, and its text."""
    left: float
    top: float
    right: float
    bottom: float
    text: str

    def ink(self, image):
        """The color of the text in the box: of its pixels, the one farthest
        from the box's most common color (the background)."""
        pixels = [image.pixel(x, y) for y in range(round(self.top), round(self.bottom))
                  for x in range(round(self.left), round(self.right))]
        if not pixels:
            raise AssertionError(f"box {self} is empty")
        background = max(set(pixels), key=pixels.count)
        return max(pixels, key=lambda p: distance(p, background))

    def ink_pixels(self, image, near, within=60):
        """How many pixels of the box are within `within` of the color `near`."""
        return sum(distance(image.pixel(x, y), near) <= within
                   for y in range(round(self.top), round(self.bottom))
                   for x in range(round(self.left), round(self.right)))


@dataclasses.dataclass
class Look:
    charset: str  # the encoding the page was decoded with
    title: str
    text: str     # the body's text as shown (innerText)
    copied: str   # what a select-all and copy takes
    boxes: dict   # selector -> [Box] of the elements it selects
    image: "Image"


def look(url, selectors, shot_path):
    """What Chromium shows of `url` (served by serve(); the probe comes from
    the same server), with the screenshot kept at `shot_path`."""
    base = urllib.parse.urljoin(url, PROBE_PATH)
    probe = base + "?" + urllib.parse.urlencode({"page": url, "select": json.dumps(list(selectors))})
    dom = dump_dom(probe)
    start = dom.find('<script type="application/json" id="result">')
    if start < 0:
        raise AssertionError(f"the probe wrote no result; its DOM:\n{dom[-3000:]}")
    result = json.loads(dom[dom.index(">", start) + 1:dom.index("</script>", start)])
    if "error" in result:
        raise AssertionError(f"the probe failed: {result['error']}")
    boxes = {s: [Box(**b) for b in found] for s, found in result["boxes"].items()}
    return Look(result["charset"], result["title"], result["text"], result["copied"], boxes,
                screenshot(probe, shot_path))


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


@dataclasses.dataclass
class Image:
    width: int
    height: int
    rows: list  # bytes of RGB triples, top row first

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as Chromium writes them."""
    data = pathlib.Path(path).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    at, compressed, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    width, height, depth, color, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(color)
    if depth != 8 or channels is None or interlace:
        raise AssertionError(f"{path}: PNG of depth {depth}, color type {color}, interlace {interlace} not read here")
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        row = unfilter(line[0], bytearray(line[1:]), previous, channels)
        rows.append(bytes(b for i, b in enumerate(row) if i % channels < 3) if channels == 4 else bytes(row))
        previous = row
    return Image(width, height, rows)


def unfilter(kind, row, previous, step):
    """Undoes one of PNG's five row filters in place."""
    for i in range(len(row)):
        left = row[i - step] if i >= step else 0
        up = previous[i]
        upper_left = previous[i - step] if i >= step else 0
        if kind == 1:
            row[i] = (row[i] + left) & 0xFF
        elif kind == 2:
            row[i] = (row[i] + up) & 0xFF
        elif kind == 3:
            row[i] = (row[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            row[i] = (row[i] + paeth(left, up, upper_left)) & 0xFF
    return row


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def run_tests(doc, scope, *paths):
    """Reads --NAME PATH for each name of `paths` (--cli among them) into
    scope["CONFIG"], then runs the tests of the calling script with the
    arguments left."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in paths:
        parser.add_argument("--" + name, required=True, type=pathlib.Path)
    config, rest = parser.parse_known_args()
    config.cli = config.cli.resolve()
    scope["CONFIG"] = config
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

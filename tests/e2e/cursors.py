"""The pointer as the screen shows it, read through the XFixes extension.

Wine shows the Windows system cursors as the glyphs of X's own cursor font
(IDC_WAIT as "watch", IDC_ARROW as "left_ptr"), so those glyphs, shown on a
window of our own, are what the dialog's cursors are compared with.
"""

import contextlib
import threading
import time

from Xlib import X, display
import Xlib.ext.xfixes  # noqa: F401  (adds the XFixes requests)

GLYPHS = {"left_ptr": 68, "watch": 150}  # X11/cursorfont.h


class Cursors:
    def __init__(self, display_name):
        self.name = display_name
        self.d = self._open(display_name)

    @staticmethod
    def _open(display_name):
        d = display.Display(display_name)
        d.xfixes_query_version()
        return d

    def close(self):
        self.d.close()

    @staticmethod
    def _image(d):
        """(width, height, hot x, hot y, ARGB pixels) of the cursor on screen."""
        c = d.xfixes_get_cursor_image(d.screen().root)
        return (c.width, c.height, c.xhot, c.yhot, tuple(c.cursor_image))

    def image(self):
        return self._image(self.d)

    def glyph(self, name, x, y):
        """The image of the cursor font's glyph `name`, shown under the
        pointer at (x, y) on a window of its own; the pointer stays there."""
        font = self.d.open_font("cursor")
        cursor = font.create_glyph_cursor(font, GLYPHS[name], GLYPHS[name] + 1, (0, 0, 0), (65535, 65535, 65535))
        root = self.d.screen().root
        window = root.create_window(x - 10, y - 10, 20, 20, 0, X.CopyFromParent, override_redirect=True,
                                    cursor=cursor)
        window.map()
        root.warp_pointer(x, y)
        self.d.sync()  # the server has shown the window and moved the pointer
        image = self.image()
        window.destroy()
        cursor.free()
        font.close()
        self.d.sync()
        return image

    @contextlib.contextmanager
    def recording(self, timeout=120):
        """Yields a list that fills with each image the pointer takes on,
        in turn, until the block ends; then with the image it has after.
        A block that takes longer than `timeout` fails."""
        seen = []
        done = threading.Event()
        deadline = time.monotonic() + timeout

        def record():
            d = self._open(self.name)  # a connection of the thread's own
            try:
                while not done.is_set() and time.monotonic() < deadline:
                    image = self._image(d)
                    if not seen or seen[-1] != image:
                        seen.append(image)
                    time.sleep(0.002)
            finally:
                d.close()

        thread = threading.Thread(target=record)
        thread.start()
        try:
            yield seen
        finally:
            done.set()
            thread.join()
            if time.monotonic() >= deadline:
                raise TimeoutError(f"the pointer was recorded for more than {timeout} s")
            image = self.image()
            if seen[-1] != image:
                seen.append(image)


def pam(image):
    """The image as a PAM file (RGB with alpha), for ImageMagick."""
    width, height, _, _, pixels = image
    body = bytearray()
    for argb in pixels:
        alpha = argb >> 24 & 0xFF
        body += bytes((argb >> 16 & 0xFF, argb >> 8 & 0xFF, argb & 0xFF, alpha))
    header = f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    return header.encode() + bytes(body)

"""An X11 drag-and-drop source that drops files the way a file manager does.

It speaks the XDND protocol with a text/uri-list; Wine turns such a drop onto
a window with WS_EX_ACCEPTFILES into WM_DROPFILES.
"""

import time
import urllib.parse

from Xlib import X, Xatom, display
from Xlib.protocol import event

XDND_VERSION = 5


def uri_list(paths):
    """The text/uri-list of the files, in the given order."""
    return "".join("file://" + urllib.parse.quote(str(p)) + "\r\n" for p in paths).encode()


class DropRefused(Exception):
    pass


class XdndSource:
    def __init__(self, display_name):
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.window = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.atom = {name: self.d.intern_atom(name) for name in (
            "XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus",
            "XdndLeave", "XdndDrop", "XdndFinished", "XdndActionCopy", "XdndTypeList",
            "text/uri-list")}

    def close(self):
        self.window.destroy()
        self.d.close()

    def _target_at(self, x, y):
        """The XDND-aware window under the root point, searched from the top."""
        window = self.root
        while True:
            reply = window.translate_coords(self.root, x, y)
            child = reply.child
            if not child or child == X.NONE:
                return None
            aware = child.get_full_property(self.atom["XdndAware"], Xatom.ATOM)
            if aware is not None:
                return child, min(int(aware.value[0]), XDND_VERSION)
            window = child

    def _send(self, target, name, data):
        message = event.ClientMessage(window=target, client_type=self.atom[name],
                                      data=(32, [self.window.id] + data + [0] * (4 - len(data))))
        target.send_event(message, event_mask=X.NoEventMask)
        self.d.flush()

    def _serve(self, data, until, timeout):
        """Answers requests for the data until a client message `until` comes."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.d.pending_events():
                time.sleep(0.005)
                continue
            ev = self.d.next_event()
            if ev.type == X.SelectionRequest:
                self._answer(ev, data)
            elif ev.type == X.ClientMessage and ev.client_type == self.atom[until]:
                return ev
        raise TimeoutError(f"no {until} from the drop target")

    def _answer(self, request, data):
        prop = request.property or request.target
        if request.target == self.atom["text/uri-list"]:
            request.requestor.change_property(prop, request.target, 8, data)
        elif request.target == self.d.intern_atom("TARGETS"):
            request.requestor.change_property(prop, Xatom.ATOM, 32, [self.atom["text/uri-list"]])
        else:
            prop = X.NONE
        notify = event.SelectionNotify(time=request.time, requestor=request.requestor,
                                       selection=request.selection, target=request.target, property=prop)
        request.requestor.send_event(notify)
        self.d.flush()

    def drop(self, paths, x, y, timeout=20.0):
        """Drops the files at the root point (x, y); returns when the target
        says it is finished. Raises DropRefused when it does not accept them."""
        found = self._target_at(x, y)
        if found is None:
            raise DropRefused(f"no XDND-aware window at {x},{y}")
        target, version = found
        data = uri_list(paths)
        self.window.set_selection_owner(self.atom["XdndSelection"], X.CurrentTime)
        self._send(target, "XdndEnter", [version << 24, self.atom["text/uri-list"], 0, 0])
        self._send(target, "XdndPosition", [0, (x << 16) | y, X.CurrentTime, self.atom["XdndActionCopy"]])
        status = self._serve(data, "XdndStatus", timeout)
        if not status.data[1][1] & 1:
            self._send(target, "XdndLeave", [0])
            raise DropRefused("the window refused the drop")
        self._send(target, "XdndDrop", [0, X.CurrentTime])
        self._serve(data, "XdndFinished", timeout)

"""Inkscape effect: the selection (or the whole drawing) into the node file
the Trimline window reads, and the window started to preview and cut it."""
import os
import shutil
import subprocess
import tempfile

import inkex

from trimline_nodefile import DrawingError, node_text, skipped_note


def node_file_path():
    # Where the program looks: CorelTemp.dat in its temporary folder.
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", "CorelTemp.dat")


class CutWithTrimline(inkex.EffectExtension):
    def effect(self):
        chosen = list(self.svg.selection.values()) or None
        try:
            text, skipped = node_text(self.svg, chosen)
        except DrawingError as e:
            raise inkex.AbortExtension(f"Cannot cut: {e}")
        if skipped:
            inkex.errormsg(skipped_note(skipped))
        if not text:
            raise inkex.AbortExtension("Nothing to cut: the drawing holds no paths or shapes.")
        path = node_file_path()
        # Whole or not at all: the window may read it at any moment.
        fd, part = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".CorelTemp-")
        with os.fdopen(fd, "wb") as out:
            out.write(text.encode("ascii"))
        os.replace(part, path)
        program = os.environ.get("TRIMLINE_GUI") or shutil.which("trimline-gui")
        if not program:
            raise inkex.AbortExtension(f"Saved {path}, but the Trimline window program is not installed.")
        subprocess.Popen([program], start_new_session=True, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    CutWithTrimline().run()

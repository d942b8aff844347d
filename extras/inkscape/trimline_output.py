"""Inkscape output: the drawing as a Trimline node file."""
import inkex

from trimline_nodefile import DrawingError, node_text, skipped_note


class TrimlineOutput(inkex.OutputExtension):
    def save(self, stream):
        try:
            text, skipped = node_text(self.svg)
        except DrawingError as e:
            raise inkex.AbortExtension(f"Cannot save a Trimline node file: {e}")
        if skipped:
            inkex.errormsg(skipped_note(skipped))
        stream.write(text.encode("ascii"))


if __name__ == "__main__":
    TrimlineOutput().run()

#!/usr/bin/env python3
"""Each fixture drawing imported by the program and previewed by it, against
rsvg-convert's render of the same drawing: both as outlines at the preview's
scale and placement, thinned to centre lines and widened by two pixels; their
intersection over union must reach 0.97.

    render_match.py TRIMLINE WORKDIR FIXTURE.svg...

Run it inside a network namespace of its own (the program's settings search
for nothing, but if they did, nothing could leave)."""
import math
import os
import re
import subprocess
import sys

W, H, MARGIN = 1000, 700, 10  # the preview picture and its clear margin
MIN_IOU = 0.97

# The outline of every shape, about one pixel wide (WIDTH is one pixel in the
# page's own units); text is what the import leaves out.
OUTLINE_CSS = """
* { fill: none !important; stroke: #000 !important; stroke-width: WIDTH !important;
    stroke-dasharray: none !important; }
text, image { display: none !important; }
"""


def run(*args):
    p = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({p.returncode}): {p.stdout}{p.stderr}")
    return p.stdout


def node_points(path):
    """Every point the preview's scale is made from (anchors, handle ends and
    end points, Y as the preview has it), per the node file's format."""
    pts = []
    with open(path, newline="") as f:
        for line in f.read().replace("\r\n", "\n").split("\n"):
            v = line.split()
            if not v:
                continue
            ax, ay, l1, a1, l2, a2, nx, ny = map(float, v[:8])
            typ = int(float(v[9]))
            if typ == 0:
                pts.append((ax, -ay))
                continue
            c1 = (ax + l1 * math.cos(math.radians(a1)), ay + l1 * math.sin(math.radians(a1)))
            c2 = (nx + l2 * math.cos(math.radians(a2)), ny + l2 * math.sin(math.radians(a2)))
            pts += [(ax, -ay), (c1[0], -c1[1]), (c2[0], -c2[1]), (nx, -ny)]
    return pts


def mask_stats(a, b, work):
    """Fractions of pixels inside both outlines, and inside either: each
    picture's outlines with all they enclose (what a flood from the corner,
    outside the artwork's margin, does not reach)."""
    def mask(src, dst):
        # Lines widened by a pixel first, so that a pixel step between two
        # pieces lets no flood through.
        run("convert", src, "-colorspace", "Gray", "-threshold", "50%", "-negate",
            "-morphology", "Dilate", "Square:1", "-negate", "-type", "TrueColor",
            "-fill", "red", "-draw", "color 0,0 floodfill", "-fill", "black", "+opaque", "red",
            "-fill", "white", "-opaque", "red", "-negate", "-colorspace", "Gray", dst)
    ma, mb = os.path.join(work, "a.png"), os.path.join(work, "b.png")
    mask(a, ma)
    mask(b, mb)
    both = float(run("convert", ma, mb, "-compose", "Multiply", "-composite", "-format", "%[fx:mean]", "info:"))
    either = float(run("convert", ma, mb, "-compose", "Lighten", "-composite", "-format", "%[fx:mean]", "info:"))
    return both, either


def main():
    trimline, work, fixtures = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    css = os.path.join(work, "outline.css")
    failures = 0
    for svg in fixtures:
        name = os.path.splitext(os.path.basename(svg))[0]
        dat = os.path.join(work, name + ".dat")
        ours = os.path.join(work, name + "-preview.png")
        theirs = os.path.join(work, name + "-rsvg.png")
        said = run(trimline, "import", svg, "-o", dat)
        page = re.search(r"page ([0-9.]+) x ([0-9.]+) mm", said)
        page_h_in = float(page.group(2)) / 25.4
        run(trimline, "preview", dat, "--origin", "ll", "--size", f"{W}x{H}", "--png", ours)

        pts = node_points(dat)
        min_x = min(p[0] for p in pts)
        min_y = min(p[1] for p in pts)
        scale = min((W - 2 * MARGIN) / (max(p[0] for p in pts) - min_x),
                    (H - 2 * MARGIN) / (max(p[1] for p in pts) - min_y))
        # A drawing's point (x, y) in inches from its page's top left is the
        # node (x, page height - y), shown at ((x - min_x) s, (y - h - min_y) s).
        # The preview truncates to whole pixels: a one-pixel line centred
        # just past a pixel's left edge inks that pixel, as truncation does.
        left = MARGIN - min_x * scale + 0.01
        top = MARGIN - (page_h_in + min_y) * scale + 0.01
        with open(svg) as f:
            root = re.search(r"<svg[^>]*>", f.read()).group(0)
        box = re.search(r'viewBox="[-0-9.]+[ ,]+[-0-9.]+[ ,]+([0-9.]+)', root)
        units_per_px = float(box.group(1)) / (float(page.group(1)) / 25.4 * scale) if box else 96 / scale
        with open(css, "w") as f:
            f.write(OUTLINE_CSS.replace("WIDTH", repr(units_per_px)))
        run("rsvg-convert", "--stylesheet", css, "-b", "white", "-z", repr(scale / 96),
            "--page-width", f"{W}px", "--page-height", f"{H}px",
            f"--left={left}px", f"--top={top}px", "-o", theirs, svg)
        both, either = mask_stats(ours, theirs, work)
        iou = both / either if either else 0
        ok = iou >= MIN_IOU
        failures += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: intersection over union {iou:.4f} (scale {scale:.2f} px/in)")
    sys.exit(1 if failures else 0)


main()

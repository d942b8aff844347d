"""The outlines of an Inkscape drawing as a Trimline node file.

Each line is one segment: anchor X Y, first handle length and angle, second
handle length and angle, end X Y (inches, Y up from the page's foot, angles
in degrees), node number (1 starts a subpath), type (0 line, 1 curve) and
colour. The pieces follow the program's own "trimline import" exactly (shapes
traced from the same corner, arcs cut into the same cubic pieces), so both
give the same node file for the same drawing."""
import math
import re

import inkex
from inkex.paths import Arc, Curve, Line, Move, Quadratic, Smooth, TepidQuadratic, ZoneClose, Horz, Vert

PX_PER_INCH = 96.0
ARC_TOLERANCE_MM = 0.005
MAX_INCHES = 1e6
UNITS = {"": 1.0, "px": 1.0, "in": 96.0, "mm": 96 / 25.4, "cm": 96 / 2.54, "pt": 96 / 72.0, "pc": 16.0,
         "em": 10.0, "ex": 10.0}
DRAWN = {"svg", "g", "a", "switch", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon"}
NEVER_DRAWN = {"defs", "symbol", "clipPath", "mask", "pattern", "marker"}
SVG_NS = "{http://www.w3.org/2000/svg}"


class DrawingError(Exception):
    pass


def length(text, default=None):
    if text is None:
        return default
    m = re.fullmatch(r"\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*([a-z%]*)\s*", text)
    if not m or m.group(2) == "%" or m.group(2) not in UNITS:
        return default
    return float(m.group(1)) * UNITS[m.group(2)]


def numbers(text):
    return [float(v) for v in re.findall(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?", text or "")]


def multiply(m, n):
    return (m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
            m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
            m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5])


def stretch(m):
    a, b, c, d = m[:4]
    s = a * a + b * b + c * c + d * d
    det = a * d - b * c
    return math.sqrt(max(0.0, (s + math.sqrt(max(0.0, s * s - 4 * det * det))) / 2))


def viewport(elem, size):
    """The transform a viewport element sets up, given its width and height."""
    w, h = size
    x = length(elem.get("x"), 0.0) if elem.getparent() is not None else 0.0
    y = length(elem.get("y"), 0.0) if elem.getparent() is not None else 0.0
    m = (1, 0, 0, 1, x, y)
    box = numbers(elem.get("viewBox"))
    if len(box) != 4 or box[2] <= 0 or box[3] <= 0:
        return m
    vx, vy, vw, vh = box
    par = (elem.get("preserveAspectRatio") or "xMidYMid meet").split()
    align = par[0] if par else "xMidYMid"
    sx, sy = w / vw, h / vh
    if align != "none":
        sx = sy = max(sx, sy) if len(par) > 1 and par[1] == "slice" else min(sx, sy)
    tx, ty = -vx * sx, -vy * sy
    if "xMid" in align:
        tx += (w - vw * sx) / 2
    elif "xMax" in align:
        tx += w - vw * sx
    if "YMid" in align:
        ty += (h - vh * sy) / 2
    elif "YMax" in align:
        ty += h - vh * sy
    return multiply(m, (sx, 0, 0, sy, tx, ty))


def page_size(root):
    """The page in pixels. A drawing sized only by its viewBox is that many
    pixels; a missing width or height is 100 %."""
    box = numbers(root.get("viewBox"))
    has_box = len(box) == 4 and box[2] > 0 and box[3] > 0

    def given(name):
        v = root.get(name)
        return v is not None and v.strip() != "" and "%" not in v

    base = (box[2], box[3]) if has_box and not (given("width") and given("height")) else (500.0, 500.0)

    def dim(name, ref):
        v = (root.get(name) or "").strip()
        if not v:
            return ref
        if v.endswith("%"):
            return ref * float(v[:-1]) / 100
        n = length(v)
        if n is None:
            raise DrawingError(f"the drawing's {name} is no length")
        return n

    w, h = dim("width", base[0]), dim("height", base[1])
    if w <= 0 or h <= 0:
        raise DrawingError("the drawing has no width or height")
    return w, h


class NodeWriter:
    def __init__(self, page_height):
        self.page_height = page_height
        self.lines = []
        self.pending = None
        self.vnum = 0

    def node(self, p):
        n = (p[0] / PX_PER_INCH, (self.page_height - p[1]) / PX_PER_INCH)
        if not all(math.isfinite(v) and abs(v) <= MAX_INCHES for v in n):
            raise DrawingError("a point lies outside any cutter's reach")
        return n

    def move(self, p):
        self.pending = p

    def start(self):
        if self.pending is not None:
            p, self.pending = self.pending, None
            self.vnum = 0
            self.emit(self.node(p), (0, 0), (0, 0), (0, 0), 0)

    def line(self, p):
        self.start()
        self.emit(self.node(p), (0, 0), (0, 0), (0, 0), 0)

    def cubic(self, p0, c1, c2, p3):
        self.start()
        a, b, c, d = self.node(p0), self.node(c1), self.node(c2), self.node(p3)
        self.emit(a, polar(a, b), polar(d, c), d, 1)

    def emit(self, anch, left, right, nxt, typ):
        self.vnum += 1
        fields = [number(v) for v in (*anch, *left, *right, *nxt)]
        self.lines.append(" ".join(fields) + f" {self.vnum} {typ} 0\r\n")


def polar(a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    ln = math.hypot(dx, dy)
    return (ln, math.degrees(math.atan2(dy, dx)) if ln else 0.0)


def number(v):
    if abs(v) < 5e-7:
        v = 0.0
    return "%.6f" % v


def arc_pieces(sweep, radius_mm):
    piece = math.pi / 2
    if radius_mm > 0:
        piece = min(piece, math.pi / 2 * (ARC_TOLERANCE_MM / (radius_mm * 2.7e-4)) ** (1 / 6))
    n = math.ceil(abs(sweep) / piece - 1e-9)
    return int(min(max(n, 1), 4096))


class Tracer:
    """Follows one element's path data as the program's importer does."""

    def __init__(self, out, matrix):
        self.out, self.m = out, matrix
        self.cur = self.start = (0.0, 0.0)
        self.closed = False

    def apply(self, p):
        m = self.m
        return (m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5])

    def reopen(self):
        if self.closed:
            self.closed = False
            self.out.move(self.apply(self.start))

    def move(self, p):
        self.cur = self.start = p
        self.out.move(self.apply(p))
        self.closed = False

    def line(self, p):
        self.reopen()
        self.cur = p
        self.out.line(self.apply(p))

    def cubic(self, c1, c2, p):
        self.reopen()
        self.out.cubic(self.apply(self.cur), self.apply(c1), self.apply(c2), self.apply(p))
        self.cur = p

    def quadratic(self, q, p):
        c = self.cur
        self.cubic((c[0] + 2 / 3 * (q[0] - c[0]), c[1] + 2 / 3 * (q[1] - c[1])),
                   (p[0] + 2 / 3 * (q[0] - p[0]), p[1] + 2 / 3 * (q[1] - p[1])), p)

    def close(self):
        if self.cur != self.start:
            self.line(self.start)
        self.closed = True

    def arc(self, rx, ry, rotation, large, sweep, to):
        self.reopen()
        frm = self.cur
        if frm == to:
            return
        rx, ry = abs(rx), abs(ry)
        if rx == 0 or ry == 0:
            self.line(to)
            return
        phi = math.radians(rotation)
        cp, sp = math.cos(phi), math.sin(phi)
        hx, hy = (frm[0] - to[0]) / 2, (frm[1] - to[1]) / 2
        x1, y1 = cp * hx + sp * hy, -sp * hx + cp * hy
        lam = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry)
        if lam > 1:
            rx *= math.sqrt(lam)
            ry *= math.sqrt(lam)
        num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1
        den = rx * rx * y1 * y1 + ry * ry * x1 * x1
        coef = math.sqrt(max(0.0, num / den)) if den > 0 else 0.0
        if bool(large) == bool(sweep):
            coef = -coef
        cx1, cy1 = coef * rx * y1 / ry, -coef * ry * x1 / rx
        cx = cp * cx1 - sp * cy1 + (frm[0] + to[0]) / 2
        cy = sp * cx1 + cp * cy1 + (frm[1] + to[1]) / 2
        ux, uy = (x1 - cx1) / rx, (y1 - cy1) / ry
        vx, vy = (-x1 - cx1) / rx, (-y1 - cy1) / ry
        theta = math.atan2(uy, ux)
        delta = math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
        if not sweep and delta > 0:
            delta -= 2 * math.pi
        if sweep and delta < 0:
            delta += 2 * math.pi
        radius_mm = max(rx, ry) * stretch(self.m) / PX_PER_INCH * 25.4
        n = arc_pieces(delta, radius_mm)
        d = delta / n
        k = 4 / 3 * math.tan(d / 4)

        def on(ex, ey):
            return (cx + rx * cp * ex - ry * sp * ey, cy + rx * sp * ex + ry * cp * ey)

        for i in range(n):
            a = theta + i * d
            b = a + d
            ca, sa, cb, sb = math.cos(a), math.sin(a), math.cos(b), math.sin(b)
            c1 = on(ca - k * sa, sa + k * ca)
            c2 = on(cb + k * sb, sb - k * cb)
            end = to if i + 1 == n else on(cb, sb)
            self.cubic(c1, c2, end)

    def path_data(self, d):
        last_c2 = last_q = None
        for seg in inkex.Path(d).to_absolute():
            cur = self.cur
            c2 = q = None
            if isinstance(seg, Move):
                self.move((seg.x, seg.y))
            elif isinstance(seg, Line):
                self.line((seg.x, seg.y))
            elif isinstance(seg, Horz):
                self.line((seg.x, cur[1]))
            elif isinstance(seg, Vert):
                self.line((cur[0], seg.y))
            elif isinstance(seg, Curve):
                c2 = (seg.x3, seg.y3)
                self.cubic((seg.x2, seg.y2), c2, (seg.x4, seg.y4))
            elif isinstance(seg, Smooth):
                c1 = (2 * cur[0] - last_c2[0], 2 * cur[1] - last_c2[1]) if last_c2 else cur
                c2 = (seg.x3, seg.y3)
                self.cubic(c1, c2, (seg.x4, seg.y4))
            elif isinstance(seg, Quadratic):
                q = (seg.x2, seg.y2)
                self.quadratic(q, (seg.x3, seg.y3))
            elif isinstance(seg, TepidQuadratic):
                q = (2 * cur[0] - last_q[0], 2 * cur[1] - last_q[1]) if last_q else cur
                self.quadratic(q, (seg.x3, seg.y3))
            elif isinstance(seg, Arc):
                self.arc(seg.rx, seg.ry, seg.x_axis_rotation, seg.large_arc, seg.sweep, (seg.x, seg.y))
            elif isinstance(seg, ZoneClose):
                self.close()
            last_c2, last_q = c2, q

    def shape(self, elem, tag):
        L = lambda name, default=0.0: length(elem.get(name), default)
        if tag == "rect":
            x, y, w, h = L("x"), L("y"), L("width"), L("height")
            rx, ry = L("rx", None), L("ry", None)
            rx = ry if rx is None else rx
            ry = rx if ry is None else ry
            rx, ry = rx or 0.0, ry or 0.0
            if w <= 0 or h <= 0:
                return
            if rx == 0 or ry == 0:
                self.move((x, y))
                self.line((x + w, y))
                self.line((x + w, y + h))
                self.line((x, y + h))
                self.close()
                return
            rx, ry = min(rx, w / 2), min(ry, h / 2)
            self.move((x + rx, y))
            self.line((x + w - rx, y))
            self.arc(rx, ry, 0, False, True, (x + w, y + ry))
            self.line((x + w, y + h - ry))
            self.arc(rx, ry, 0, False, True, (x + w - rx, y + h))
            self.line((x + rx, y + h))
            self.arc(rx, ry, 0, False, True, (x, y + h - ry))
            self.line((x, y + ry))
            self.arc(rx, ry, 0, False, True, (x + rx, y))
            self.close()
        elif tag in ("circle", "ellipse"):
            cx, cy = L("cx"), L("cy")
            rx = L("r") if tag == "circle" else L("rx")
            ry = L("r") if tag == "circle" else L("ry")
            if rx <= 0 or ry <= 0:
                return
            self.move((cx + rx, cy))
            self.arc(rx, ry, 0, False, True, (cx - rx, cy))
            self.arc(rx, ry, 0, False, True, (cx + rx, cy))
            self.close()
        elif tag == "line":
            self.move((L("x1"), L("y1")))
            self.line((L("x2"), L("y2")))
        elif tag in ("polyline", "polygon"):
            v = numbers(elem.get("points"))
            pts = list(zip(v[0::2], v[1::2]))
            if not pts:
                return
            self.move(pts[0])
            for p in pts[1:]:
                self.line(p)
            if tag == "polygon":
                self.close()
        elif tag == "path":
            self.path_data(elem.get("d") or "")


def local(elem):
    tag = elem.tag if isinstance(elem.tag, str) else ""
    return tag[len(SVG_NS):] if tag.startswith(SVG_NS) else None


def own_transform(elem):
    t = inkex.Transform(elem.get("transform"))
    return (t.a, t.b, t.c, t.d, t.e, t.f)


def count_skipped(elem, skipped):
    """What is left out and said so; nothing under a definition counts."""
    tag = local(elem)
    if tag in NEVER_DRAWN:
        return
    if tag in ("text", "flowRoot"):
        skipped["text"] += 1
        return
    if tag in ("image", "use"):
        skipped["image" if tag == "image" else "clone"] += 1
    for child in elem:
        count_skipped(child, skipped)


def walk(elem, matrix, out, size, chosen):
    """Draws elem; only what is chosen (all when chosen is None)."""
    tag = local(elem)
    if tag not in DRAWN:
        return
    m = multiply(matrix, own_transform(elem))
    if tag == "svg":
        w = length(elem.get("width"), size[0])
        h = length(elem.get("height"), size[1])
        m = multiply(m, viewport(elem, (w, h)))
    drawn = chosen is None or elem in chosen
    if tag not in ("svg", "g", "a", "switch"):
        if drawn:
            Tracer(out, m).shape(elem, tag)
        return
    for child in elem:
        walk(child, m, out, size, None if drawn else chosen)


def node_text(svg, chosen=None):
    """The node file's text for the drawing (or only the chosen elements),
    and the count of what was left out by kind."""
    size = page_size(svg)
    out = NodeWriter(size[1])
    skipped = {"text": 0, "image": 0, "clone": 0}
    root = viewport(svg, size)
    chosen_set = None if chosen is None else set(chosen)
    for child in svg:
        count_skipped(child, skipped)
        walk(child, root, out, size, chosen_set)
    return "".join(out.lines), {k: v for k, v in skipped.items() if v}


def skipped_note(skipped):
    hints = {"text": ("text", "texts", " (convert text to paths first)"),
             "image": ("image", "images", " (a cutter follows outlines only)"),
             "clone": ("clone", "clones", " (unlink clones first)")}
    parts = []
    for kind in ("text", "image", "clone"):
        n = skipped.get(kind, 0)
        if n:
            one, many, hint = hints[kind]
            parts.append(f"{n} {one if n == 1 else many}{hint}")
    return "skipped " + ", ".join(parts) if parts else ""

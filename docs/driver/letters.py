#!/usr/bin/env python3
"""Writes the node file of the cut-path pictures: twelve round letters, each an
outline of 24 curve pieces with a counter of 16 inside (the outline written
first), and a short open stroke beside each, scattered over the sheet in
file order that jumps about."""
import math
import random
import sys

def ring(out, cx, cy, r, pieces):
    k = 4 / 3 * math.tan(math.pi / (2 * pieces)) * r
    for i in range(pieces):
        a0, a1 = 2 * math.pi * i / pieces, 2 * math.pi * (i + 1) / pieces
        ax, ay = cx + r * math.cos(a0), cy + r * math.sin(a0)
        ex, ey = cx + r * math.cos(a1), cy + r * math.sin(a1)
        out.append(f"{ax:.4f} {ay:.4f} {k:.4f} {math.degrees(a0) + 90:.3f} "
                   f"{k:.4f} {math.degrees(a1) - 90:.3f} {ex:.4f} {ey:.4f} {i + 1} 1 0")

def main():
    rnd = random.Random(5)
    spots = [(0.6 + 1.3 * (i % 4), 0.6 + 1.3 * (i // 4)) for i in range(12)]
    rnd.shuffle(spots)
    out = []
    for cx, cy in spots:
        ring(out, cx, cy, 0.45, 24)
        ring(out, cx, cy, 0.2, 16)
        for n, (x, y) in enumerate([(cx + 0.5, cy - 0.45), (cx + 0.6, cy - 0.45), (cx + 0.6, cy - 0.3)]):
            out.append(f"{x:.4f} {y:.4f} 0 0 0 0 0 0 {n + 1} 0 0")
    sys.stdout.write("\r\n".join(out) + "\r\n")

main()

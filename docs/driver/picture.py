#!/usr/bin/env python3
"""Turns a cut job (HP-GL) into a picture of the knife's path for hp2xx:
cuts in pen 1, travel with the knife up in pen 2, and a ring in pen 3 where
the knife lifts and plunges again on the spot.
    picture.py JOB.plt > PICTURE.plt"""
import sys

def main():
    text = open(sys.argv[1]).read()
    out = ["IN;"]
    at, down = (0, 0), False
    lifted = None  # where the knife last lifted
    for cmd in text.split(";"):
        cmd = cmd.strip()
        op, args = cmd[:2], cmd[2:]
        if op not in ("PU", "PD"):
            continue
        nums = [int(float(n)) for n in args.split(",") if n]
        pts = list(zip(nums[0::2], nums[1::2]))
        if op == "PU":
            if down:
                lifted = at
            down = False
            for p in pts:
                out.append(f"SP2;PU{at[0]},{at[1]};PD{p[0]},{p[1]};")
                at = p
        else:
            if not down and lifted is not None and abs(lifted[0] - at[0]) <= 1 and abs(lifted[1] - at[1]) <= 1:
                out.append(f"SP3;PU{at[0]},{at[1]};CI30;")
            if pts:
                out.append(f"SP1;PU{at[0]},{at[1]};PD" + ",".join(f"{x},{y}" for x, y in pts) + ";")
                at = pts[-1]
            down = True
    out.append("PU;SP0;")
    sys.stdout.write("".join(out) + "\n")

main()

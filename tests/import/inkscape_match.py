#!/usr/bin/env python3
"""The Inkscape extension against the program's own import, on the same
fixture drawings: Inkscape saves each as a "Trimline node file" (headless,
--export-type), and every point of it must lie within 0.01 mm of the point
"trimline import" wrote. The effect "Cut with Trimline" is run as Inkscape
runs it (the script with the drawing and the selected ids): it writes the
window's node file and starts the window program.

    inkscape_match.py TRIMLINE EXTENSION_DIR WORKDIR FIXTURE.svg...

Run it inside a network namespace of its own."""
import math
import os
import shutil
import subprocess
import sys

TOLERANCE_IN = 0.01 / 25.4


def run(args, env=None):
    p = subprocess.run(args, capture_output=True, text=True, timeout=180, env=env)
    if p.returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed ({p.returncode}): {p.stdout}{p.stderr}")
    return p


def records(path):
    with open(path, newline="") as f:
        return [line.split() for line in f.read().split("\r\n") if line.strip()]


def points(r):
    """Anchor, both handles' ends and end point of one record, in inches."""
    v = [float(x) for x in r[:8]]
    if r[9] == "0":
        return [(v[0], v[1])]
    c1 = (v[0] + v[2] * math.cos(math.radians(v[3])), v[1] + v[2] * math.sin(math.radians(v[3])))
    c2 = (v[6] + v[4] * math.cos(math.radians(v[5])), v[7] + v[4] * math.sin(math.radians(v[5])))
    return [(v[0], v[1]), c1, c2, (v[6], v[7])]


def differences(ours, theirs):
    """What keeps two node files from being the same artwork."""
    a, b = records(ours), records(theirs)
    if len(a) != len(b):
        return [f"{len(a)} records against {len(b)}"]
    found = []
    for i, (ra, rb) in enumerate(zip(a, b), 1):
        if ra[8:] != rb[8:]:
            found.append(f"record {i}: node number, type or colour {ra[8:]} against {rb[8:]}")
        far = max((math.dist(p, q) for p, q in zip(points(ra), points(rb))), default=0)
        if far > TOLERANCE_IN:
            found.append(f"record {i}: a point {far * 25.4:.4f} mm away")
    return found


def main():
    trimline, extensions, work, fixtures = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    shutil.rmtree(work, ignore_errors=True)
    profile = os.path.join(work, "profile")
    os.makedirs(profile)
    os.symlink(os.path.abspath(extensions), os.path.join(profile, "extensions"))
    # Inkscape runs extensions with the python3 it finds first: the system's,
    # which has inkex's modules.
    env = dict(os.environ, PATH="/usr/bin:/bin", HOME=work, INKSCAPE_PROFILE_DIR=profile,
               PYTHONPATH=os.path.abspath(extensions) + ":/usr/share/inkscape/extensions")
    failures = 0

    def verdict(name, found):
        nonlocal failures
        failures += bool(found)
        print(("FAIL " if found else "ok   ") + name + "".join("\n  " + f for f in found[:5]))

    for svg in fixtures:
        name = os.path.splitext(os.path.basename(svg))[0]
        ours, theirs = os.path.join(work, name + ".dat"), os.path.join(work, name + "-inkscape.dat")
        run([trimline, "import", svg, "-o", ours])
        run(["inkscape", "--export-type=dat", f"--export-filename={theirs}", svg], env)
        verdict(f"{name}: Inkscape's node file", differences(ours, theirs) if os.path.exists(theirs) else ["none written"])

    # The effect: the whole drawing, then one chosen shape, into the window's
    # node file; the window program (a stand-in that notes its start) starts.
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    gui = os.path.join(work, "gui.sh")
    started = os.path.join(work, "started")
    with open(gui, "w") as f:
        f.write(f"#!/bin/sh\necho started >>{started}\n")
    os.chmod(gui, 0o755)
    effect_env = dict(env, TMPDIR=tmp, TRIMLINE_GUI=gui)
    node_file = os.path.join(tmp, "CorelTemp.dat")
    cut = os.path.join(extensions, "trimline_cut.py")
    whole = fixtures[0]
    run(["python3", cut, whole], effect_env)
    found = differences(os.path.join(work, os.path.splitext(os.path.basename(whole))[0] + ".dat"), node_file)
    verdict("Cut with Trimline: the whole drawing", found)

    two = os.path.join(work, "two.svg")
    with open(two, "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">'
                '<rect id="left" x="5" y="5" width="40" height="40"/>'
                '<g id="right" transform="translate(55,5)"><circle cx="20" cy="20" r="20"/></g></svg>')
    run(["python3", cut, "--id=right", two], effect_env)
    rows = records(node_file)
    chosen = [r for r in rows if r[8] == "1"]
    xs = [float(r[0]) * 25.4 for r in rows]
    verdict("Cut with Trimline: the selection only",
            [] if len(chosen) == 1 and min(xs) > 54.99 else [f"{len(chosen)} subpaths from x = {min(xs):.2f} mm"])
    with open(started) as f:
        verdict("Cut with Trimline starts the window program", [] if f.read().count("started") == 2 else ["not twice"])
    sys.exit(1 if failures else 0)


main()

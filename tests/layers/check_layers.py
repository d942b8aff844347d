#!/usr/bin/env python3
"""Checks that the code keeps its layers.

Each folder of src/ and apps/ belongs to one layer, and a layer may use only
the layers below it: an #include "..." or a target_link_libraries entry that
reaches a layer of the same rank or higher fails, and so does a circle of
includes between files or of links between libraries. Every failure names the
file and line.

With built libraries named (TARGET=FILE), it also reads their symbols: a
library that calls a function or uses an object defined only in a library
that is not below it fails too, so a declaration written by hand cannot hide
an upward call from the include check.

Usage: check_layers.py [source root [TARGET=LIBRARY ...]]
       (root default: two folders up from here)
"""
import os
import re
import subprocess
import sys

# Bottom to top; layers of one rank sit beside each other and use neither.
RANKS = [
    ["base"],
    ["platform"],
    ["support"],
    ["ui"],
    ["comms", "settings"],
    ["driver", "pipeline", "import"],
    ["app"],
    ["apps"],
]
RANK = {layer: r for r, layers in enumerate(RANKS) for layer in layers}

# Backend folders of a layer: the layer's own code never includes them, and
# the backends of the two builds never include each other.
BACKENDS = {
    "platform": {"posix": "posix", "win32": "win32"},
    "ui": {"qt": "posix", "win32": "win32", "headless": None},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def unit_of(rel):
    """(layer, backend folder or None) of a path relative to the root."""
    parts = rel.split("/")
    if parts[0] == "apps":
        return "apps", None
    if parts[0] != "src" or len(parts) < 3:
        return None, None
    layer = parts[1]
    backend = parts[2] if len(parts) > 3 and parts[2] in BACKENDS.get(layer, {}) else None
    return layer, backend


def source_files(root):
    for top in ("src", "apps"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, rel, target):
    """The file an #include names: beside the includer first, then under src/ or apps/."""
    for base in (os.path.dirname(rel), "src", "apps"):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check_edge(kind, where, source_unit, target_unit, target_name):
    """The fault of one use (an include or a link), or None."""
    (a, a_backend), (b, b_backend) = source_unit, target_unit
    if a is None or b is None:
        return None
    if a not in RANK:
        return f"{where}: {kind} from folder '{a}', which has no layer"
    if b not in RANK:
        return f"{where}: {kind} of {target_name} in folder '{b}', which has no layer"
    if a != b:
        if RANK[b] >= RANK[a]:
            way = "up" if RANK[b] > RANK[a] else "sideways"
            return f"{where}: {a} {kind} {target_name} of layer {b}, which is not below it ({way})"
        return None
    if b_backend and not a_backend:
        return f"{where}: {a}'s own code {kind} {target_name} of its {b_backend} backend"
    if a_backend and b_backend and a_backend != b_backend:
        builds = BACKENDS[a]
        if builds[a_backend] and builds[b_backend] and builds[a_backend] != builds[b_backend]:
            return f"{where}: the {a_backend} backend {kind} {target_name} of the {b_backend} backend"
    return None


def circles(graph):
    """Strongly connected groups of more than one node (or a node on itself)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        # Iterative Tarjan: include chains can be deeper than Python's recursion.
        work = [(v, iter(sorted(graph.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                if len(group) > 1 or node in graph.get(node, ()):
                    out.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def describe_circle(group, lines):
    members = set(group)
    hops = [f"    {lines[(a, b)]}" for a in group for b in group
            if a in members and (a, b) in lines]
    return "\n".join(hops)


def check_includes(root):
    faults, graph, lines = [], {}, {}
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                target = resolve(root, rel, m.group(1))
                where = f"{rel}:{number}"
                if target is None:
                    faults.append(f"{where}: includes \"{m.group(1)}\", which is not in the tree")
                    continue
                graph.setdefault(rel, set()).add(target)
                lines.setdefault((rel, target), f"{where} includes {target}")
                fault = check_edge("includes", where, unit_of(rel), unit_of(target), target)
                if fault:
                    faults.append(fault)
    for group in circles(graph):
        faults.append("include circle between " + ", ".join(group) + ":\n" +
                      describe_circle(group, lines))
    return faults


def cmake_commands(text):
    """(name, arguments, line) of each command call, comments left out."""
    text = re.sub(r"#[^\n]*", lambda m: " " * len(m.group(0)), text)
    for m in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*\(([^()]*)\)", text):
        yield m.group(1).lower(), m.group(2).split(), text.count("\n", 0, m.start()) + 1


def check_links(root):
    """Faults of the link lines, and the layer of each target they make."""
    faults, owner, uses = [], {}, []
    for top in ("src", "apps"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            if "CMakeLists.txt" not in files:
                continue
            rel = os.path.relpath(os.path.join(folder, "CMakeLists.txt"), root).replace(os.sep, "/")
            with open(os.path.join(root, rel), encoding="utf-8") as f:
                text = f.read()
            for name, args, line in cmake_commands(text):
                if not args:
                    continue
                if name in ("add_library", "add_executable", "trimline_library"):
                    owner[args[0]] = unit_of(rel)
                if name == "trimline_library":
                    uses += [(args[0], dep, f"{rel}:{line}") for dep in args[2:]]
                elif name == "target_link_libraries":
                    uses += [(args[0], dep, f"{rel}:{line}") for dep in args[1:]
                             if dep not in ("PUBLIC", "PRIVATE", "INTERFACE")]
    graph, lines = {}, {}
    for target, dep, where in uses:
        # Only the project's own libraries have layers; system and Qt ones do not.
        if target not in owner or dep not in owner:
            continue
        graph.setdefault(target, set()).add(dep)
        lines.setdefault((target, dep), f"{where} {target} links {dep}")
        fault = check_edge("links", f"{where} ({target})", owner[target], owner[dep], dep)
        if fault:
            faults.append(fault)
    for group in circles(graph):
        faults.append("link circle between " + ", ".join(group) + ":\n" +
                      describe_circle(group, lines))
    return faults, owner


def symbols(path):
    """(defined, used) of a static library: symbol -> the member that defines or uses it."""
    out = subprocess.run(["nm", "-A", path], capture_output=True, text=True, check=True).stdout
    defined, used = {}, {}
    for line in out.splitlines():
        where, _, rest = line.rpartition(": ") if ": " in line else line.rpartition(":")
        fields = rest.split()
        if len(fields) < 2:
            continue
        kind, name = fields[-2], fields[-1]
        member = where.split(":")[-1]
        if kind == "U":
            used.setdefault(name, member)
        elif kind in "TDBR":  # weak and inline copies belong to no one layer
            defined.setdefault(name, member)
    return defined, used


def demangle(name):
    try:
        return subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
    except OSError:
        return name


def check_symbols(libraries, owner):
    faults, defined_in, tables = [], {}, {}
    for target, path in libraries:
        tables[target] = symbols(path)
        for name in tables[target][0]:
            defined_in.setdefault(name, []).append(target)
    for target, _ in libraries:
        for name, member in sorted(tables[target][1].items()):
            where = defined_in.get(name, [])
            if not where or target in where:
                continue
            found = [check_edge("uses", f"{target} ({member})", owner.get(target, (None, None)),
                                owner.get(other, (None, None)), f"{demangle(name)} of {other}")
                     for other in where]
            if all(found):
                faults.append(found[0])
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", ".."))
    libraries = [tuple(a.split("=", 1)) for a in sys.argv[2:]]
    link_faults, owner = check_links(root)
    faults = check_includes(root) + link_faults + check_symbols(libraries, owner)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} use(s) against the layer order", file=sys.stderr)
        return 1
    print("layers kept: " + " < ".join("/".join(r) for r in RANKS))
    return 0


if __name__ == "__main__":
    sys.exit(main())

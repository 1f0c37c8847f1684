#!/usr/bin/env python3
"""Checks the direction of the #include lines under src/.

Every source folder belongs to a layer; a file may include files of its own
layer or of a lower one, never of a higher one. Inside a layer made of
several folders the folders may include each other, but the graph of those
includes must have no cycle. Prints one line per fault, naming the file, the
line and the include, and exits with 1 when there is any.
"""

import argparse
import re
import sys
from pathlib import Path

# Lowest first. Files directly in src/ (the process entry) form the top layer.
LAYERS = [
    ["base"],
    ["net"],
    ["store"],
    ["shell", "money", "sample", "mflink", "customers", "advisor", "sales", "knowledge", "updater", "datastore"],
    ["dispatch"],
    ["app"],
    ["platform/gtk", "platform/headless", "platform/linux", "platform"],
    [""],
]

# Headers written into the build folder; they include nothing of ours.
GENERATED = {"build_stamp.hpp", "version.hpp", "bridge_js.hpp"}

# Known faults allowed for the time being, each as (file, include): reason.
# The check fails when one of them is gone, so the list only shrinks. None
# today.
PENDING = {}

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".hh", ".ipp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


def folder_of(rel):
    """The layer folder of a path relative to src/ ("platform/gtk", "app", "")."""
    parts = rel.parts[:-1]
    if not parts:
        return ""
    if parts[0] == "platform" and len(parts) > 1:
        return "platform/" + parts[1]
    return parts[0]


def layer_index():
    return {folder: i for i, layer in enumerate(LAYERS) for folder in layer}


def show(folder):
    return folder or "src/ (top level)"


def includes_of(src, path):
    """(line number, include text, target relative to src or None, quoted) per include."""
    rel_dir = path.parent
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        quoted, name = m.group(1) == '"', m.group(2)
        target = None
        for base in ([rel_dir] if quoted else []) + [src]:
            candidate = (base / name).resolve()
            if candidate.is_file() and candidate.is_relative_to(src):
                target = candidate.relative_to(src)
                break
        yield number, name, target, quoted


def find_cycle(nodes, edges):
    """One cycle of the folder graph as a list of folders (first == last), or None."""
    state = {n: 0 for n in nodes}  # 0 unseen, 1 on the path, 2 done
    path = []

    def visit(n):
        state[n] = 1
        path.append(n)
        for m in sorted(edges.get(n, ())):
            if state[m] == 1:
                return path[path.index(m):] + [m]
            if state[m] == 0:
                found = visit(m)
                if found:
                    return found
        path.pop()
        state[n] = 2
        return None

    for n in sorted(nodes):
        if state[n] == 0:
            found = visit(n)
            if found:
                return found
    return None


def check(src, pending=None):
    """The fault lines for the tree under `src` (an empty list when it is clean)."""
    pending = PENDING if pending is None else pending
    src = src.resolve()
    index = layer_index()
    faults = []
    seen_pending = set()
    # (from folder, to folder) -> the first include that makes the edge
    edges_by_layer = {}
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        rel = path.relative_to(src)
        folder = folder_of(rel)
        if folder not in index:
            faults.append(f"src/{rel}: folder {show(folder)} has no layer; add it to LAYERS in {Path(__file__).name}")
            continue
        for number, name, target, quoted in includes_of(src, path):
            where = f"src/{rel}:{number}: #include \"{name}\""
            if target is None:
                if quoted and name not in GENERATED:
                    faults.append(f"{where} names no file under src/")
                continue
            to = folder_of(target)
            if to not in index:
                continue  # reported once for the file itself
            key = (str(rel), name)
            if index[to] > index[folder]:
                if key in pending:
                    seen_pending.add(key)
                    continue
                faults.append(f"{where}: {show(folder)} (layer {index[folder]}) includes the higher layer "
                              f"{show(to)} (layer {index[to]})")
            elif index[to] == index[folder] and to != folder:
                edges_by_layer.setdefault(index[folder], {}).setdefault((folder, to), where)
    for layer, edges in sorted(edges_by_layer.items()):
        graph = {}
        for (a, b) in edges:
            graph.setdefault(a, set()).add(b)
        cycle = find_cycle(LAYERS[layer], graph)
        if cycle:
            steps = "; ".join(edges[(a, b)] for a, b in zip(cycle, cycle[1:]))
            faults.append(f"folder cycle {' -> '.join(show(f) for f in cycle)}: {steps}")
    for key in sorted(set(pending) - seen_pending):
        faults.append(f"src/{key[0]}: the pending exception for #include \"{key[1]}\" is no longer needed; "
                      f"remove it from PENDING")
    return faults


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", type=Path, default=Path(__file__).resolve().parents[2] / "src")
    args = parser.parse_args(argv)
    faults = check(args.src)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

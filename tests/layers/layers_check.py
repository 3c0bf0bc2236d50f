#!/usr/bin/env python3
# Holds the source tree to the layers ARCHITECTURE.md draws: every #include "..." points to the
# including file's own layer or a lower one, and no two parts of the program need each other; and
# every folder of sources has its line in the map's codemap.
"""Usage: layers_check.py [ROOT]   (ROOT: the project's top folder; default: two folders up)

The layer table is the `layers` block of ROOT/ARCHITECTURE.md, top layer first. Each line names
folders (every file below them) or file patterns (fnmatch); the longest matching name places a
file. A part is a header with the source of the same name beside it (mixer.h, mixer.cpp); a file
without such a twin is a part of its own. Parts that include each other's headers, directly or
round a longer loop, are a circle. Every folder that holds sources is named in the `## Codemap`
section as `FOLDER/`, its whole path in backquotes.
Exit 0 when the tree keeps to the map; 1 with one line per fault otherwise.
"""
import fnmatch
import os
import re
import sys

SOURCE_FOLDERS = ("assets", "geometry", "platform", "player", "shell", "show", "texture", "tools")
SUFFIXES = (".h", ".cpp", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_layers(root):
    """The `layers` block of ARCHITECTURE.md: a list of name lists, top layer first."""
    path = os.path.join(root, "ARCHITECTURE.md")
    layers, inside = [], False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() == "```layers":
                inside = True
            elif inside and line.strip() == "```":
                return layers
            elif inside and line.strip():
                layers.append(line.split())
    raise SystemExit(f"{path}: no ```layers block")


def read_codemap(root):
    """The text of ARCHITECTURE.md's `## Codemap` section; empty when it has none."""
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        m = re.search(r"^## Codemap\n(.*?)(?=^## |\Z)", f.read(), re.M | re.S)
    return m.group(1) if m else ""


def place(path, layers):
    """Index of the layer whose longest name matches `path`, or None."""
    best, best_len = None, -1
    for index, names in enumerate(layers):
        for name in names:
            hit = path.startswith(name.rstrip("/") + "/") or fnmatch.fnmatchcase(path, name)
            if hit and len(name) > best_len:
                best, best_len = index, len(name)
    return best


def source_files(root):
    for top in SOURCE_FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    """(line number, included path from the root) for every quoted include of `path`."""
    found = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((number, m.group(1)))
    return found


def circles(graph):
    """Strongly connected sets of more than one node (Tarjan), each sorted."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                result.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return result


def generated_headers(root):
    """Headers the build writes (configure_file into the build folder), by name: made from the
    top of the tree's own files, they depend on nothing and may be included from any layer."""
    names = set()
    for folder, _, names_here in os.walk(root):
        if os.path.relpath(folder, root).split(os.sep)[0] in ("build", ".git"):
            continue
        if "CMakeLists.txt" in names_here:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
                for out in re.findall(r"configure_file\(\s*\S+\s+(\S+?\.h)\b", f.read()):
                    names.add(os.path.basename(out))
    return names


def check(root):
    layers = read_layers(root)
    files = list(source_files(root))
    made = generated_headers(root)
    faults = []
    edges = {}  # file -> [(line, included file)]
    for path in files:
        if place(path, layers) is None:
            faults.append(f"{path}: on no layer of ARCHITECTURE.md")
        edges[path] = []
        for number, name in includes(root, path):
            if name in made:
                continue
            if not os.path.isfile(os.path.join(root, name)):
                faults.append(f"{path}:{number}: includes {name}, which is not a file of the tree")
                continue
            edges[path].append((number, name))

    codemap = read_codemap(root)
    for folder in sorted({os.path.dirname(path) for path in files}):
        if f"`{folder}/`" not in codemap:
            faults.append(f"{folder}/: a folder of sources that the codemap of ARCHITECTURE.md does not name")

    graph = {}
    why = {}  # (part, part) -> first include that joins them
    for path in files:
        here = place(path, layers)
        for number, name in edges[path]:
            there = place(name, layers)
            if here is not None and there is not None and there < here:
                faults.append(f"{path}:{number}: includes {name}, a layer above it")
            a, b = os.path.splitext(path)[0], os.path.splitext(name)[0]
            if a != b:
                graph.setdefault(a, set()).add(b)
                why.setdefault((a, b), f"{path}:{number} includes {name}")
    for group in circles(graph):
        links = [why[(a, b)] for a in group for b in sorted(graph.get(a, ())) if b in group]
        faults.append("circle between " + ", ".join(group) + ": " + "; ".join(links))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    print(f"{len(faults)} fault(s)" if faults else "the includes keep to the layers and the codemap names every folder")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

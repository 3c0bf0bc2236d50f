#!/usr/bin/env python3
# The layer check on small trees, each built to keep to its layers or to break them in one way.
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers_check  # noqa: E402

LAYERS = """A short map.

```layers
tools
show
player/output.*
player
platform
```

## Codemap

- `tools/`, `show/`, `player/`, `platform/`, `texture/`: each folder the cases below use.
"""

# name, files of the tree (path: text), the start of every fault expected (none: the tree is clean)
CASES = [
    ("downward and sideways includes", {
        "show/scene.cpp": '#include "show/scene.h"\n#include "player/output.h"\n#include "platform/p.h"\n',
        "show/scene.h": "",
        "player/output.h": '#include "player/song.h"\n',
        "player/output.cpp": '#include "player/output.h"\n',
        "player/song.h": "",
        "platform/p.h": "",
    }, []),
    ("an include up a folder", {
        "player/song.h": "",
        "player/song.cpp": '#include "player/song.h"\n#include "show/scene.h"\n',
        "show/scene.h": "",
    }, ["player/song.cpp:2: includes show/scene.h, a layer above it"]),
    ("the longer name places the file", {
        "player/song.cpp": '#include "player/output.h"\n',
        "player/output.h": "",
    }, ["player/song.cpp:1: includes player/output.h, a layer above it"]),
    ("a circle of twins on one layer", {
        "show/a.h": "", "show/a.cpp": '#include "show/a.h"\n#include "show/b.h"\n',
        "show/b.h": "", "show/b.cpp": '#include "show/b.h"\n#include "show/c.h"\n',
        "show/c.h": '#include "show/a.h"\n',
    }, ["circle between show/a, show/b, show/c"]),
    ("a source with no header of its name is a part of its own", {
        "show/a.h": "", "show/a.cpp": '#include "show/a.h"\n#include "show/b.h"\n',
        "show/b.h": "", "show/b_more.cpp": '#include "show/a.h"\n',
    }, []),
    ("a folder the map does not name", {
        "texture/t.h": "",
    }, ["texture/t.h: on no layer"]),
    ("folders of sources the codemap leaves out, however deep", {
        "show/scene.h": "",
        "show/parts/wheel.h": "",
        "player/extra/deep/x.h": "",
    }, ["player/extra/deep/: a folder of sources", "show/parts/: a folder of sources"]),
    ("an include of a file that is not there", {
        "show/scene.cpp": '#include "show/gone.h"\n',
    }, ["show/scene.cpp:1: includes show/gone.h, which is not a file"]),
]


class LayersCheckTest(unittest.TestCase):
    def test_cases(self):
        for name, files, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
                    f.write(LAYERS)
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                faults = layers_check.check(root)
                self.assertEqual(len(faults), len(expected), faults)
                for fault, start in zip(sorted(faults), sorted(expected)):
                    self.assertTrue(fault.startswith(start), (fault, start))

    def test_map_without_layers_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "ARCHITECTURE.md"), "w") as f:
                f.write("no table here\n")
            with self.assertRaises(SystemExit):
                layers_check.check(root)


if __name__ == "__main__":
    unittest.main()

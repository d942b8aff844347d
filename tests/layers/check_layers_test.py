#!/usr/bin/env python3
"""The layer check against small trees, each with one fault (or none)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# Every case starts from this tree, which keeps its layers.
BASE = {
    "src/base/Types.h": "#pragma once\n",
    "src/platform/Platform.h": '#pragma once\n#include "base/Types.h"\n',
    "src/platform/posix/Files.cpp": '#include "platform/Platform.h"\n',
    "src/support/Log.h": '#pragma once\n#include "platform/Platform.h"\n',
    "src/support/Log.cpp": '#include "support/Log.h"\n',
    "src/ui/Application.h": '#pragma once\n#include "support/Log.h"\n',
    "src/comms/Port.cpp": '#include "ui/Application.h"\n',
    "src/settings/Option.h": '#pragma once\n#include "support/Log.h"\n',
    "src/app/Main.cpp": '#include "comms/Port.cpp"\n#include "settings/Option.h"\n',
    "apps/gui/main.cpp": '#include "Local.h"\n#include "app/Main.cpp"\n',
    "apps/gui/Local.h": "#pragma once\n",
    "src/support/CMakeLists.txt": "trimline_library(tl_support ${DIR} tl_platform_seam)\n",
    "src/platform/CMakeLists.txt": "trimline_library(tl_platform_seam ${DIR})\n",
    "src/ui/CMakeLists.txt": "add_library(tl_ui STATIC x.cpp)\n"
                             "target_link_libraries(tl_ui PUBLIC tl_support Threads::Threads)\n",
}

CASES = [
    # name, files changed or added, texts the report must hold (none: passes)
    ("layers kept", {}, []),
    ("upward include", {"src/support/Log.cpp": '#include "support/Log.h"\n#include "ui/Application.h"\n'},
     ["src/support/Log.cpp:2: support includes src/ui/Application.h of layer ui", "(up)"]),
    ("sideways include", {"src/settings/Option.h": '#pragma once\n#include "comms/Port.cpp"\n'},
     ["src/settings/Option.h:2: settings includes src/comms/Port.cpp", "(sideways)"]),
    ("layer code includes its backend", {"src/platform/Platform.h": '#include "platform/posix/Files.cpp"\n'},
     ["src/platform/Platform.h:1: platform's own code includes src/platform/posix/Files.cpp"]),
    ("backends of two builds", {"src/platform/win32/Files.cpp": '#include "platform/posix/Files.cpp"\n'},
     ["src/platform/win32/Files.cpp:1: the win32 backend includes"]),
    ("include circle", {"src/ui/Timer.h": '#include "ui/Clock.h"\n', "src/ui/Clock.h": '\n#include "ui/Timer.h"\n'},
     ["include circle between src/ui/Clock.h, src/ui/Timer.h", "src/ui/Clock.h:2 includes src/ui/Timer.h",
      "src/ui/Timer.h:1 includes src/ui/Clock.h"]),
    ("include of a missing file", {"src/comms/Port.cpp": '#include "comms/Gone.h"\n'},
     ["src/comms/Port.cpp:1: includes \"comms/Gone.h\", which is not in the tree"]),
    ("folder without a layer", {"src/extra/X.cpp": '#include "support/Log.h"\n'},
     ["src/extra/X.cpp:1: includes from folder 'extra', which has no layer"]),
    ("upward link", {"src/platform/CMakeLists.txt": "trimline_library(tl_platform_seam ${DIR})\n\n"
                                                    "target_link_libraries(tl_platform_seam PUBLIC tl_support)\n"},
     ["src/platform/CMakeLists.txt:3 (tl_platform_seam): platform links tl_support of layer support",
      "link circle between tl_platform_seam, tl_support"]),
]


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class LayerCheck(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name):
                code, report = run_check({**BASE, **changes})
                if not expected:
                    self.assertEqual((code, report.startswith("layers kept")), (0, True), report)
                    continue
                self.assertEqual(code, 1, report)
                for text in expected:
                    self.assertIn(text, report)


if __name__ == "__main__":
    unittest.main()

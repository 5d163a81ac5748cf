#!/usr/bin/env python3
"""The layer check on small trees: a clean one passes, each kind of breach fails and is named."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])

CASES = [
    # name, {file: include}, expected exit status, text the report must name
    ("downward includes pass", {"ui/main_window/A.cpp": "shell/main_window/B.h",
                                "shell/main_window/B.h": "shell/ports/Alert.h",
                                "engine/C.cpp": "model/D.h", "model/D.h": "app/base/E.h",
                                "ui/kit/F.cpp": "shell/ports/Alert.h",
                                "inputs/G.cpp": "sacn_service/H.h"}, 0, ""),
    ("a third-party header is not ours", {"protocols/osc/A.cpp": "osc/OscTypes.h"}, 0, ""),
    ("model reaching up to the windows", {"model/Parameter.cpp": "ui/kit/ColorAssets.h"}, 1,
     'src/model/Parameter.cpp:1: includes "ui/kit/ColorAssets.h": ui is above model'),
    ("a protocol reaching the engine", {"protocols/sacn/A.h": "engine/Network.h"}, 1,
     "engine is above protocols"),
    ("one window into another", {"shell/monitoring/A.h": "shell/main_window/WindowRouter.h"}, 1,
     "shell/monitoring may share only ports/ and kit/ with other windows, not shell/main_window"),
    ("a widget into another window's controller", {"ui/monitoring/A.cpp": "shell/settings/B.h"}, 1,
     "not shell/settings"),
]


def run(files):
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        for name, include in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(f'#include "{include}"\n')
        return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


failures = 0
for name, files, status, text in CASES:
    result = run(files)
    if result.returncode != status or text not in result.stdout:
        failures += 1
        print(f"FAIL {name}: status {result.returncode}, output:\n{result.stdout}{result.stderr}")
    else:
        print(f"ok   {name}")
sys.exit(1 if failures else 0)

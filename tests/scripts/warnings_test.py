#!/usr/bin/env python3
"""Warnings stop the build: one real compile command of each of src/, tests/, bench/ and fuzz/,
run on a probe in place of its source, fails on a shadowed name and passes without it."""
import json
import pathlib
import re
import shlex
import subprocess
import sys
import tempfile

BUILD = pathlib.Path(sys.argv[1]).resolve()
SOURCE = pathlib.Path(sys.argv[2]).resolve()
FOLDERS = ["src", "tests", "bench", "fuzz"]

SHADOWING = """int probe(int value) {
    int result = value;
    {
        int value = result + 1;
        result = value;
    }
    return result;
}
"""
CLEAN = """int probe(int value) {
    int result = value;
    {
        int next = result + 1;
        result = next;
    }
    return result;
}
"""
# GCC: [-Werror=shadow]; clang: [-Werror,-Wshadow].
SHADOW_ERROR = re.compile(r"error: .*\[-Werror(=|,-W)shadow\]")


def folder_of(entry):
    """The folder of ours a command compiles for: by its source, or, for a generated file
    (a unity source), by where in the build folder it lies."""
    file = (pathlib.Path(entry["directory"]) / entry["file"]).resolve()
    for root in (BUILD, SOURCE):  # the build folder may lie inside the source tree
        try:
            parts = file.relative_to(root).parts
        except ValueError:
            continue
        return parts[0] if parts else None
    return None


def probe_command(entry, probe, output):
    """The command with the probe for its source and the object and dependency files elsewhere."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    source = (pathlib.Path(entry["directory"]) / entry["file"]).resolve()
    command, skip, replaced = [], False, False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD"):
            continue
        if not arg.startswith("-") and (pathlib.Path(entry["directory"]) / arg).resolve() == source:
            command.append(str(probe))
            replaced = True
            continue
        command.append(arg)
    return (command + ["-o", str(output)]) if replaced else None


def compile_probe(entry, text, folder):
    probe = folder / "probe.cpp"
    probe.write_text(text)
    command = probe_command(entry, probe, folder / "probe.o")
    if command is None:
        return None
    return subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)


entries = json.loads((BUILD / "compile_commands.json").read_text())
failures = 0
for name in FOLDERS:
    chosen = next((entry for entry in entries if folder_of(entry) == name), None)
    if chosen is None:
        # bench/ is left out of a sanitizer build, tests/ and bench/ out of a fuzz build.
        print(f"skip {name}: no compile command in {BUILD}")
        continue
    with tempfile.TemporaryDirectory() as temporary:
        folder = pathlib.Path(temporary)
        warned = compile_probe(chosen, SHADOWING, folder)
        clean = compile_probe(chosen, CLEAN, folder)
    if warned is None:
        failures += 1
        print(f"FAIL {name}: the source {chosen['file']} is not an argument of its command")
    elif warned.returncode == 0 or not SHADOW_ERROR.search(warned.stderr):
        failures += 1
        print(f"FAIL {name}: a shadowed name did not fail {chosen['file']}'s command "
              f"(status {warned.returncode}):\n{warned.stderr}")
    elif clean.returncode != 0 or "warning:" in clean.stderr:
        failures += 1
        print(f"FAIL {name}: the probe without the shadowed name did not compile clean "
              f"(status {clean.returncode}):\n{clean.stderr}")
    else:
        print(f"ok   {name}: {chosen['file']}")
sys.exit(1 if failures else 0)

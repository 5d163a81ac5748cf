#!/usr/bin/env python3
"""The unity clash check: on small made-up targets each kind of shared file-local name fails
and is named while names that cannot meet pass; then the real build folder passes, or the test
is skipped when that folder builds no unity batches (a sanitizer build)."""
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(sys.argv[1])
BUILD = pathlib.Path(sys.argv[2])
SKIPPED = 77

CASES = [
    # name, first source, second source, expected exit status, name the report must give
    ("distinct helpers pass", "namespace { int parseRoot(); }", "namespace { int parseLayer(); }", 0, ""),
    ("an unnamed-namespace helper in both", "namespace p { namespace {\nint text(int v) { return v; }\n} }",
     "namespace p { namespace {\nint text(const char* v) { return *v; }\n} }", 1, "text"),
    ("a static function in both", "static int twice(int v) { return 2 * v; }",
     "static int twice(int v) { return v + v; }", 1, "twice"),
    ("a namespace-scope constant in both", "namespace p {\nconstexpr int kLimit = 4;\n}",
     "namespace p {\nconst int kLimit = 5;\n}", 1, "kLimit"),
    ("a type defined in both", "namespace p {\nstruct Fixture { int a; };\n}",
     "namespace p {\nstruct Fixture { double b; };\n}", 1, "Fixture"),
    ("a macro in both", "#define WIDTH 3", "#define WIDTH 4", 1, "WIDTH"),
    ("an unscoped enum's values in both", "namespace {\nenum Column { typeColumn };\n}",
     "namespace {\nenum Field { typeColumn = 2 };\n}", 1, "typeColumn"),
    ("scoped enums' values pass", "namespace {\nenum class A { first };\n}",
     "namespace {\nenum class B { first };\n}", 0, ""),
    ("a using-declaration meeting a local helper", "namespace p {\nusing test::conversion;\n}",
     "namespace p { namespace {\nint conversion() { return 1; }\n} }", 1, "conversion"),
    ("one using-declaration in both passes", "namespace p {\nusing test::conversion;\n}",
     "namespace p {\nusing test::conversion;\n}", 0, ""),
    ("members and locals of one name pass",
     "namespace p {\nstruct A { int size(); };\nint A::size() { int n = 1; return n; }\n}",
     "namespace p {\nstruct B { int size(); };\nint B::size() { int n = 2; return n; }\n}", 0, ""),
]


def run(first, second, batched=("A.cpp", "B.cpp")):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "A.cpp").write_text(first + "\n")
        (root / "B.cpp").write_text(second + "\n")
        entries = []
        if batched:
            unity = root / "CMakeFiles/t.dir/Unity/unity_0_cxx.cxx"
            unity.parent.mkdir(parents=True)
            unity.write_text("".join(f'#include "{root / name}"\n' for name in batched))
            entries.append({"directory": str(root), "file": str(unity),
                            "command": f"c++ -o CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o -c {unity}"})
        for name in {"A.cpp", "B.cpp"} - set(batched):
            entries.append({"directory": str(root), "file": str(root / name),
                            "command": f"c++ -o CMakeFiles/t.dir/{name}.o -c {root / name}"})
        (root / "compile_commands.json").write_text(json.dumps(entries))
        return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


if not shutil.which("ctags"):
    print("universal-ctags is not installed")
    sys.exit(SKIPPED)
failures = 0


def expect(name, result, status, text):
    global failures
    if result.returncode != status or text not in result.stdout:
        failures += 1
        print(f"FAIL {name}: status {result.returncode}, output:\n{result.stdout}{result.stderr}")
    else:
        print(f"ok   {name}")


for name, first, second, status, text in CASES:
    expect(name, run(first, second), status, text)
expect("a source compiled alone meets no other",
       run("static int twice(int v) { return 2 * v; }", "static int twice(int v) { return v + v; }",
           batched=("A.cpp",)), 0, "")
expect("a folder without unity batches is skipped, saying why",
       run("static int twice(int v) { return 2 * v; }", "static int twice(int v) { return v + v; }",
           batched=()), SKIPPED, "no unity batches")
build = subprocess.run([sys.executable, str(CHECK), str(BUILD)], capture_output=True, text=True)
if build.returncode == SKIPPED and not failures:
    # A sanitizer folder: the check cannot judge it, and says so.
    print(build.stdout, end="")
    sys.exit(SKIPPED)
expect("the build's batches share no file-local name", build, 0, "")
sys.exit(1 if failures else 0)

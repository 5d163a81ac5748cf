#!/usr/bin/env python3
"""The Debian package of the built tree and the files it installs.

Usage: package_test.py STEP BUILD_DIR PACKAGE_DIR VERSION SOURCE_DIR, STEP one of
  package   makes the package with CPack from the program already built, into PACKAGE_DIR
  unpacked  unpacks it with dpkg-deb and runs the unpacked program's --version
  lintian   lintian finds no error in it
  desktop   desktop-file-validate accepts the desktop entry
  icon      the icon renders
A step whose tool is not installed exits 77, which the suite counts as skipped."""
import configparser
import gzip
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
STEP, VERSION = sys.argv[1], sys.argv[4]
BUILD, PACKAGES, SOURCE = pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[5])


def needs(*tools):
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (./scripts/setup installs it)")
        sys.exit(SKIPPED)


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    print(done.stdout, end="")
    print(done.stderr, end="", file=sys.stderr)
    return done


def the_package():
    found = sorted(PACKAGES.glob("pelomar_*.deb"))
    if len(found) != 1:
        sys.exit(f"expected one package in {PACKAGES}, found {[p.name for p in found]}")
    return found[0]


def package():
    needs("cpack", "dpkg-deb", "dpkg-shlibdeps")
    shutil.rmtree(PACKAGES, ignore_errors=True)
    # Only installs what the build made; CPack builds nothing itself.
    done = run("cpack", "-G", "DEB", "--config", str(BUILD / "CPackConfig.cmake"), "-B", str(PACKAGES))
    if done.returncode != 0:
        sys.exit("cpack failed")
    print(the_package())


def unpacked():
    needs("dpkg-deb")
    deb = the_package()
    problems = []
    depends = run("dpkg-deb", "-f", str(deb), "Depends").stdout
    # Worked out from the linked libraries, so the Qt and C runtimes must be among them.
    for runtime in ("libc6", "libqt6widgets6", "libstdc++6"):
        if runtime not in depends:
            problems.append(f"Depends lacks {runtime}: {depends.strip()!r}")
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        if run("dpkg-deb", "-x", str(deb), str(root)).returncode != 0:
            sys.exit("dpkg-deb -x failed")
        usr = root / "usr"
        # No display, and a home of its own: --version answers without either.
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder,
                       "QT_QPA_PLATFORM": "offscreen"}
        version = run(str(usr / "bin" / "pelomar"), "--version", env=environment, timeout=60)
        if version.returncode != 0 or version.stdout != f"Pelomar {VERSION}\n":
            problems.append(f"--version gave {version.returncode}, {version.stdout!r}")

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(usr / "share" / "applications" / "pelomar.desktop")
        desktop = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
        # The menu starts what the package installed, with the icon it installed.
        if not (usr / "bin" / desktop.get("Exec", "").split(" ")[0]).is_file():
            problems.append(f"the desktop entry runs {desktop.get('Exec')!r}, which the package lacks")
        icon = usr / "share" / "icons" / "hicolor" / "scalable" / "apps" / f"{desktop.get('Icon', '')}.svg"
        if not icon.is_file():
            problems.append(f"the desktop entry's icon {desktop.get('Icon')!r} is not in hicolor/scalable/apps")

        manual = usr / "share" / "man" / "man1" / "pelomar.1.gz"
        text = gzip.decompress(manual.read_bytes()).decode() if manual.is_file() else ""
        for expected in (".TH PELOMAR \"1\"", "\\-\\-version", "com.ostvale.Pelomar"):
            if expected not in text:
                problems.append(f"the manual page lacks {expected!r}")
        for document in ("copyright", "changelog.Debian.gz"):
            if not (usr / "share" / "doc" / "pelomar" / document).is_file():
                problems.append(f"usr/share/doc/pelomar/{document} is missing")
    for problem in problems:
        print(problem, file=sys.stderr)
    sys.exit(1 if problems else 0)


def lintian():
    needs("lintian")
    done = run("lintian", "--fail-on", "error", "--info", str(the_package()))
    sys.exit(done.returncode)


def desktop():
    needs("desktop-file-validate")
    done = run("desktop-file-validate", str(SOURCE / "packaging" / "pelomar.desktop"))
    # It fails only on errors; its warnings are faults too, its hints are not.
    sys.exit(1 if done.returncode != 0 or ": warning: " in done.stdout + done.stderr else 0)


def icon():
    needs("rsvg-convert")
    with tempfile.TemporaryDirectory() as folder:
        png = pathlib.Path(folder) / "icon.png"
        done = run("rsvg-convert", "--width", "48", "--height", "48", "-o", str(png),
                   str(SOURCE / "packaging" / "pelomar.svg"))
        ok = done.returncode == 0 and png.is_file() and png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    sys.exit(0 if ok else 1)


{"package": package, "unpacked": unpacked, "lintian": lintian, "desktop": desktop, "icon": icon}[STEP]()

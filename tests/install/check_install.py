#!/usr/bin/env python3
"""Installs the build into a temporary DESTDIR and checks exactly what lands there:
the program, the desktop entry (accepted by desktop-file-validate) and the hicolor icons."""
import configparser
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

BUNDLE_ID = "com.orrinvaleworks.pastorium"
SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


def main(build_dir, prefix):
    with tempfile.TemporaryDirectory() as destdir:
        env = dict(os.environ, DESTDIR=destdir)
        # A named component keeps its own manifest: a real install's install_manifest.txt stays as it is.
        subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix, "--component", "Unspecified"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        root = pathlib.Path(destdir + prefix)
        installed = sorted(str(p.relative_to(root)) for p in pathlib.Path(destdir).rglob("*") if p.is_file())
        expected = sorted(["bin/pastorium", f"share/applications/{BUNDLE_ID}.desktop"] +
                          [f"share/icons/hicolor/{s}x{s}/apps/{BUNDLE_ID}.png" for s in SIZES])
        assert installed == expected, f"installed {installed}, expected {expected}"
        assert os.access(root / "bin/pastorium", os.X_OK)

        entry_path = root / f"share/applications/{BUNDLE_ID}.desktop"
        subprocess.run(["desktop-file-validate", str(entry_path)], check=True)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path)
        main_group = dict(entry["Desktop Entry"])
        assert main_group == {
            "Type": "Application", "Name": "Pastorium",
            "Comment": "Pastorium - a minimalist local clipboard manager",
            "Exec": f"{prefix}/bin/pastorium", "Icon": BUNDLE_ID, "Categories": "Utility;",
            "StartupWMClass": "Pastorium", "Terminal": "false"}, main_group

        for size in SIZES:
            header = (root / f"share/icons/hicolor/{size}x{size}/apps/{BUNDLE_ID}.png").read_bytes()[:24]
            assert header[:8] == b"\x89PNG\r\n\x1a\n", size
            assert struct.unpack(">II", header[16:24]) == (size, size), size


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

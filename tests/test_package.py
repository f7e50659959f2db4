"""The packages that cpack makes from a build: on Linux the .deb, checked by
lintian, unpacked into a scratch root and run from there with piped input; for
the Windows build the zip, whose program must need no DLL beside it."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from tovren_env import BIN, WINDOWS, plain_env, project_version

BUILD_DIR = os.path.dirname(os.path.abspath(BIN))
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# The import table of a program that runs on any Windows without extra files.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll"}


def make_package(out_dir):
    """Runs cpack for the build; returns the one package file it made."""
    result = subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                             "-B", out_dir], capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise AssertionError(f"cpack failed:\n{result.stdout}\n{result.stderr}")
    made = [p for p in glob.glob(os.path.join(out_dir, "*")) if os.path.isfile(p)]
    if len(made) != 1:
        raise AssertionError(f"cpack made {made}, not one package")
    return made[0]


@unittest.skipIf(os.environ.get("TOVREN_SANITIZE"), "packages are made from the plain builds")
class Package(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(os.path.join(BUILD_DIR, "CPackConfig.cmake")):
            self.fail(f"{BUILD_DIR} has no CPackConfig.cmake: is cmake/packaging.cmake included?")
        self.scratch = tempfile.mkdtemp(prefix="tovren-package-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    @unittest.skipIf(WINDOWS, "the Debian package is made by the Linux build")
    def test_deb_installs_the_program_and_its_manual(self):
        package = make_package(os.path.join(self.scratch, "out"))
        self.assertEqual(os.path.basename(package), f"tovren_{project_version()}_amd64.deb")
        fields = subprocess.run(["dpkg-deb", "-f", package, "Package", "Architecture", "Depends"],
                                capture_output=True, text=True, check=True).stdout
        self.assertIn("Package: tovren", fields)
        self.assertIn("Architecture: amd64", fields)
        self.assertRegex(fields, r"Depends:.*\blibtbb12\b")
        self.assertRegex(fields, r"Depends:.*\blibedit2\b")

        # Warnings too: each one lintian knows today is a fault of ours.
        lint = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0",
                               package], capture_output=True, text=True, timeout=600)
        self.assertEqual(lint.returncode, 0, f"lintian:\n{lint.stdout}{lint.stderr}")

        root = os.path.join(self.scratch, "root")
        subprocess.run(["dpkg", "-x", package, root], check=True)
        docs = os.path.join(root, "usr/share/doc/tovren")
        with gzip.open(os.path.join(docs, "changelog.gz"), "rt") as changelog:
            self.assertTrue(changelog.readline().startswith(f"tovren ({project_version()}) "),
                            "the changelog's newest entry is not this version")
        with open(os.path.join(docs, "copyright"), encoding="utf-8") as copyright_file:
            self.assertIn("Copyright: 2026 The Tovren developers", copyright_file.read())
        with gzip.open(os.path.join(root, "usr/share/man/man1/tovren.1.gz"), "rt") as page:
            manual = page.read()
        for needed in (".SH OPTIONS", ".SH ONE-SHOT FORM", ".SH LINE EDITING",
                       ".SH KEYBOARD COMMANDS", ".SH END OF INPUT", ".SH EXIT STATUS",
                       ".B CLICOLOR_FORCE", ".B NO_COLOR", ".B CLICOLOR\n"):
            self.assertIn(needed, manual)

        tree = os.path.join(self.scratch, "tree")
        os.makedirs(os.path.join(tree, "Báo cáo"))
        open(os.path.join(tree, "Báo cáo", "ghi chú.txt"), "wb").close()
        open(os.path.join(tree, "other.txt"), "wb").close()
        out = subprocess.run([os.path.join(root, "usr/bin/tovren")],
                             input=os.fsencode(tree) + b"\nbao cao\n", capture_output=True,
                             env=plain_env(), timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        text = out.stdout.decode()
        self.assertIn(f"\n{os.path.join(tree, 'Báo cáo')}\n", text)
        self.assertIn("Total file: 1 |", text)

    @unittest.skipUnless(WINDOWS, "the zip is made by the Windows build")
    def test_zip_holds_a_program_that_needs_only_system_dlls(self):
        package = make_package(os.path.join(self.scratch, "out"))
        name = f"tovren-{project_version()}-win64"
        self.assertEqual(os.path.basename(package), name + ".zip")
        with zipfile.ZipFile(package) as archive:
            members = archive.namelist()
            self.assertIn(f"{name}/bin/tovren.exe", members)
            self.assertIn(f"{name}/README.md", members)
            with open(os.path.join(SOURCE_DIR, "LICENSE"), "rb") as licence:
                self.assertEqual(archive.read(f"{name}/LICENSE"), licence.read())
            # The statically linked oneTBB's own licence travels with it.
            self.assertIn(b"Apache License", archive.read(f"{name}/LICENSE-oneTBB.txt"))
            archive.extract(f"{name}/bin/tovren.exe", self.scratch)
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                               os.path.join(self.scratch, name, "bin", "tovren.exe")],
                              capture_output=True, text=True, check=True).stdout
        imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imports, "no import table found")
        self.assertLessEqual(imports, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main()

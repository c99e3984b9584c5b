"""varnok as installed: `cmake --install` into a temporary prefix, and the
Debian package that cpack makes, unpacked with dpkg-deb into a temporary
folder (never installed on this machine). Each tree is looked at as a user
finds it: the files in their places, varnok's --version and usage box, a
whole load of the installed firmware against the installed hc11sim, and man
pages that groff renders without a warning."""

import filecmp
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import FIRMWARE, Board, Term

BUILD = os.environ["VARNOK_BUILD_DIR"]
VERSION = os.environ["VARNOK_VERSION"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
USAGE = "│ Usage: VARNOK /dVARNOK.S19 /aLED.S19 /x8.0 [/c1] [/b9600] [/?]               │"
LOAD_WAIT = 60


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120, **kwargs)


def firmware_files():
    """The firmware a user gets: every program, source, include file and
    linker script of the source tree's firmware folder."""
    return sorted(os.path.basename(f) for pattern in ("*.S19", "*.ASC", "*.INC", "*.ld")
                  for f in glob.glob(os.path.join(FIRMWARE, pattern)))


def expected_files():
    return sorted(["bin/varnok", "bin/hc11sim", "share/man/man1/varnok.1", "share/man/man1/hc11sim.1"] +
                  ["share/varnok/firmware/" + f for f in firmware_files()])


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names)


class Installed:
    """The checks of one installed tree; `root` is its prefix."""

    root = None

    def program(self, name):
        return os.path.join(self.root, "bin", name)

    def firmware(self, name):
        return os.path.join(self.root, "share", "varnok", "firmware", name)

    def test_files_in_place(self):
        self.assertEqual(files_under(self.root), expected_files())
        for name in ("varnok", "hc11sim"):
            self.assertTrue(os.access(self.program(name), os.X_OK), name)
        for name in firmware_files():
            self.assertTrue(filecmp.cmp(self.firmware(name), os.path.join(FIRMWARE, name), shallow=False), name)

    def test_version_and_usage_box(self):
        got = run([self.program("varnok"), "--version"])
        self.assertEqual((got.stdout, got.stderr), ("varnok %s\n" % VERSION, ""))
        # Without a terminal the run goes on a byte stream: one byte past the
        # credits, then the usage box as the screen last showed it.
        got = run([self.program("varnok"), "/?"], input="x")
        self.assertIn(USAGE, got.stdout.splitlines())

    def test_whole_load_of_the_installed_firmware(self):
        work = tempfile.mkdtemp(prefix="varnok-installed-")
        self.addCleanup(shutil.rmtree, work, True)
        with Board("8.0", program=self.program("hc11sim"), auto_normal=1500) as board, \
                Term(["/d" + self.firmware("VK_8MHZ.S19"), "/a" + self.firmware("HELLO.S19"), "/x8.0", "/c1",
                      "/b9600"], env={"VARNOK_COM1": board.path}, cwd=work, program=self.program("varnok")) as t:
            t.past_credits()
            t.wait_for("greets again.", timeout=LOAD_WAIT)
            t.type("abc")
            t.wait_for("ABC")
            t.keys("Escape")
            self.assertEqual(t.wait_exit(), 0)

    def test_man_pages_render_without_warnings(self):
        for page in ("varnok", "hc11sim"):
            with self.subTest(page=page):
                got = run(["groff", "-man", "-Tutf8", "-ww", os.path.join(self.root, "share/man/man1", page + ".1")])
                self.assertEqual(got.stderr, "")
                self.assertIn("varnok %s" % VERSION, got.stdout)
        # Every option hc11sim's own usage names is in its page.
        usage = run([self.program("hc11sim"), "--help"]).stdout
        page = run(["groff", "-man", "-Tascii", "-P-cbou", os.path.join(self.root, "share/man/man1/hc11sim.1")]).stdout
        documented = {word.strip("[],") for word in page.split()}
        for word in usage.split():
            option = word.strip("[]")
            if option.startswith("--"):
                self.assertTrue(option in documented, "%s is not in hc11sim(1)" % option)


class Prefix(Installed, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="varnok-prefix-")
        cls.root = os.path.join(cls.dir, "usr-local")
        run([CMAKE, "--install", BUILD, "--prefix", cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)


class DebPackage(Installed, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="varnok-deb-")
        run([CPACK, "-G", "DEB", "-B", cls.dir, "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        debs = glob.glob(os.path.join(cls.dir, "*.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %r" % debs)
        cls.deb = debs[0]
        run(["dpkg-deb", "-x", cls.deb, os.path.join(cls.dir, "root")])
        cls.root = os.path.join(cls.dir, "root", "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_contents_and_control(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout.splitlines()
        # Mode, owner, size, date, time, path; directories end in "/".
        files = sorted(line.split()[5][len("./usr/"):] for line in listing if not line.split()[5].endswith("/"))
        self.assertEqual(files, expected_files())
        self.assertTrue(all(line.split()[1] == "root/root" for line in listing))
        field = lambda name: run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()
        self.assertEqual((field("Package"), field("Version")), ("varnok", VERSION))
        self.assertIn("libncursesw6", field("Depends"))


if __name__ == "__main__":
    unittest.main()

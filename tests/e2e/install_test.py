"""varnok as installed: `cmake --install` into a temporary prefix, and the
Debian package that cpack makes, unpacked with dpkg-deb into a temporary
folder (never installed on this machine). Each tree is looked at as a user
finds it: the files in their places, varnok's --version and usage box, a
whole load of the installed firmware against the installed hc11sim, gzipped
man pages that `man -l` renders without a groff warning, the licence and the
changelog; and the package as lintian sees it."""

import filecmp
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import FIRMWARE, Board, Term

BUILD = os.environ["VARNOK_BUILD_DIR"]
VERSION = os.environ["VARNOK_VERSION"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")
USAGE = "│ Usage: VARNOK /dVARNOK.S19 /aLED.S19 /x8.0 [/c1] [/b9600] [/?]               │"
LOAD_WAIT = 60
DOC = "share/doc/varnok/"
GZIPPED = ["share/man/man1/varnok.1.gz", "share/man/man1/hc11sim.1.gz", DOC + "changelog.gz"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120, **kwargs)


def need_program(test, program, package):
    """Skips `test` unless `program` is installed; as root it installs
    `package` with apt-get first, as scripts/deps.sh does."""
    if shutil.which(program):
        return
    if os.geteuid() != 0:
        test.skipTest("%s is not installed (apt-get install %s, or run this test as root to have it installed)"
                      % (program, package))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    wait_for_lock = ["-o", "DPkg::Lock::Timeout=120"]
    subprocess.run(["apt-get", "update", "-qq"] + wait_for_lock, check=True, env=env, timeout=300)
    subprocess.run(["apt-get", "install", "-y", "-qq"] + wait_for_lock + [package], check=True,
                   stdout=subprocess.DEVNULL, env=env, timeout=600)


def man_page(path, locale):
    """The page as `man -l` shows it, every groff warning on; returns
    (text, warnings)."""
    env = dict(os.environ, LC_ALL=locale, MANWIDTH="80", MANPAGER="cat", PAGER="cat")
    got = run(["man", "--warnings=w", "-l", path], env=env)
    return got.stdout, got.stderr


def paragraphs(text):
    """Debian control-style paragraphs (a copyright file) as dicts of field
    to value, a continued value's lines joined with newlines."""
    result = []
    for block in text.strip("\n").split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        result.append(fields)
    return result


def firmware_files():
    """The firmware a user gets: every program, source, include file and
    linker script of the source tree's firmware folder."""
    return sorted(os.path.basename(f) for pattern in ("*.S19", "*.ASC", "*.INC", "*.ld")
                  for f in glob.glob(os.path.join(FIRMWARE, pattern)))


def expected_files():
    return sorted(["bin/varnok", "bin/hc11sim", DOC + "copyright"] + GZIPPED +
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

    def man_page(self, name):
        return os.path.join(self.root, "share", "man", "man1", name + ".1.gz")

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
        need_program(self, "man", "man-db")
        for page in ("varnok", "hc11sim"):
            with self.subTest(page=page):
                text, warnings = man_page(self.man_page(page), "C.UTF-8")
                self.assertEqual(warnings, "")
                self.assertIn("varnok %s" % VERSION, text)
        # Every option hc11sim's own usage names is in its page.
        usage = run([self.program("hc11sim"), "--help"]).stdout
        documented = {word.strip("[],") for word in man_page(self.man_page("hc11sim"), "C")[0].split()}
        for word in usage.split():
            option = word.strip("[]")
            if option.startswith("--"):
                self.assertTrue(option in documented, "%s is not in hc11sim(1)" % option)

    def test_man_pages_name_this_trees_firmware_folder(self):
        # As the tree is installed: the package's under /usr, not the
        # build's configured /usr/local.
        for page in ("varnok", "hc11sim"):
            with self.subTest(page=page):
                with gzip.open(self.man_page(page), "rt") as f:
                    text = f.read()
                self.assertIn("/d%s/VK_8MHZ.S19" % self.firmware_folder, text)
                self.assertNotIn("@VARNOK_FIRMWARE_DIR@", text)
                if self.firmware_folder.startswith("/usr/share/"):
                    self.assertNotIn("/usr/local", text)

    def test_gzip_headers_hold_no_name_or_time(self):
        # gzip -9n: no FNAME (or any other) flag, a zero MTIME, and the
        # "best compression" extra flag; the same bytes from every build.
        for name in GZIPPED:
            with self.subTest(file=name):
                with open(os.path.join(self.root, name), "rb") as f:
                    data = f.read()
                magic, method, flags, mtime, extra = data[:2], data[2], data[3], data[4:8], data[8]
                self.assertEqual((magic, method), (b"\x1f\x8b", 8))
                self.assertEqual((flags, mtime, extra), (0, bytes(4), 2))
                self.assertTrue(gzip.decompress(data))

    def test_copyright_is_the_licence(self):
        with open(LICENSE) as f:
            licence = f.read()
        holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.M).group(1)
        text = licence[licence.index("Permission "):].strip()
        with open(os.path.join(self.root, DOC + "copyright")) as f:
            header, files, expat = paragraphs(f.read())
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "varnok")
        self.assertEqual((files["Files"], files["Copyright"], files["License"]), ("*", holder, "Expat"))
        # The licence paragraph: its name, then the text, "." for a blank line.
        name, _, body = expat["License"].partition("\n")
        self.assertEqual(name, "Expat")
        self.assertEqual(re.sub(r"^\.$", "", body, flags=re.M), text)

    def test_changelog_newest_entry_is_this_version(self):
        with gzip.open(os.path.join(self.root, DOC + "changelog.gz"), "rt") as f:
            changelog = f.read()
        # dpkg's own parser, which warns on anything not in Debian's format.
        got = run(["dpkg-parsechangelog", "-l", "-", "-S", "Version"], input=changelog)
        self.assertEqual((got.stdout, got.stderr), (VERSION + "\n", ""))

class Prefix(Installed, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="varnok-prefix-")
        cls.root = os.path.join(cls.dir, "usr-local")
        cls.firmware_folder = os.path.join(cls.root, "share", "varnok", "firmware")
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
        cls.firmware_folder = "/usr/share/varnok/firmware"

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
        self.assertRegex(field("Maintainer"), r"^[^<>@]+ <[^<>@\s]+@[^<>@\s]+\.[^<>@\s]+>$")

    def test_lintian_finds_nothing(self):
        need_program(self, "lintian", "lintian")
        got = subprocess.run(["lintian", self.deb], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=300)
        # Errors and warnings; informational tags (the build's hardening
        # flags, a .comment section) are not shown by default.
        tags = [line for line in got.stdout.splitlines() if line.startswith(("E:", "W:"))]
        self.assertEqual(tags, [])
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)


if __name__ == "__main__":
    unittest.main()

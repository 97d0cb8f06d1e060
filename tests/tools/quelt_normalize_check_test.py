#!/usr/bin/env python3
"""quelt-normalize --check: each problem of an overlay configuration file as
"file:line: problem" (or "file: problem" for the whole file), exactly, with
status 1; "no problem found" and status 0 for a sound file. As root, also
the sections against the overlay mounted at their MergeDir, in a root of
its own (own_root.sh) where the file stands at the library's path.

usage: quelt_normalize_check_test.py <quelt-normalize>
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = None
OWN_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_root.sh")

# W is a directory of the test, where no overlay is mounted; /quelt-none is
# nowhere.
HEAD = """[General]
Deploy = d1
Mode = normal
[Overlay]
StageSystem = W
PathPre = <stage>
"""
SECTION = """[opt.tools-N]
LowerDir = W
UpperDir = W
MergeDir = W
"""
NO_OVERLAY = "MergeDir: no overlay is mounted at 'W'"
STOPS = "; the library stops here"
CR_LF = " (it ends in a carriage return: the file has CR LF line ends)"

# (name, file, expected lines with F for the file's name)
CASES = [
    ("CR LF line ends", (HEAD + SECTION).replace("\n", "\r\n"), [
        "F: no [General] section",
        "F: no [Overlay] section",
        "F:1: a key-value line before any section header" + CR_LF + STOPS,
    ] + [f"F:{n}: a key-value line before any section header" + CR_LF for n in range(2, 11)]),
    ("a byte order mark", "\ufeff" + HEAD + SECTION, [
        "F: no [General] section",
        "F:1: a key-value line before any section header (it begins with a UTF-8 byte order "
        "mark, which the library reads as part of the line)" + STOPS,
    ] + [f"F:{n}: a key-value line before any section header" for n in (2, 3)]),
    ("no [Overlay]", "[General]\nMode = normal\n" + SECTION,
     ["F: no [Overlay] section", "F:6: " + NO_OVERLAY]),
    ("a line without =", HEAD + SECTION + "LowerDir /x\n",
     ["F:10: " + NO_OVERLAY, "F:11: a line without '=' that is no section header" + STOPS]),
    ("an unclosed [ and an empty key", HEAD + "[opt.more-N\n= x\n" + SECTION, [
        "F:7: a '[' without its ']', or a line without '='" + STOPS,
        "F:8: a key-value line without a key before its '='",
        "F:12: " + NO_OVERLAY,
    ]),
    ("an empty section name", HEAD + "[]\n" + SECTION,
     ["F:7: a section header with an empty name" + STOPS, "F:11: " + NO_OVERLAY]),
    ("empty", "", ["F: no [General] section", "F: no [Overlay] section"]),
    ("an unknown variable, a relative and a missing layer",
     HEAD + "[opt.tools-N]\nLowerDir = <Stage>/x : rel : /quelt-none\nMergeDir = W\n", [
         "F:8: LowerDir: <Stage> is no variable (there are <stage>, <Deploy> and <PathPre>); "
         "it stays in the value as it is",
         "F:8: LowerDir: '<Stage>/x' is a relative directory",
         "F:8: LowerDir: 'rel' is a relative directory",
         "F:8: LowerDir: '/quelt-none': No such file or directory",
         "F:9: " + NO_OVERLAY,
     ]),
    ("variables that refer to each other",
     HEAD.replace("StageSystem = W", "StageSystem = <PathPre>") + SECTION, [
         f"F:{n}: {key}: <PathPre> stays in the value as it is: the variables refer to each "
         "other, and a reference is expanded once" for n, key in [(5, "StageSystem"),
                                                                  (6, "PathPre")]
     ] + ["F:10: " + NO_OVERLAY]),
    ("values that come to nothing",
     HEAD.replace("Deploy = d1\n", "") + "[opt.tools-N]\nLowerDir = <Deploy>\nUpperDir = , :\n"
     "MergeDir = W\n", [
         "F:7: LowerDir: the value expands to nothing",
         "F:8: UpperDir: the value holds separators only",
         "F:9: " + NO_OVERLAY,
     ]),
    ("PathPre that comes to nothing", HEAD.replace("StageSystem = W\n", "") + SECTION,
     ["F:5: PathPre: the value expands to nothing", "F:9: " + NO_OVERLAY]),
    ("no section for the mode", HEAD.replace("normal", "maintenance") + SECTION,
     ["F:3: Mode 'maintenance' selects the sections whose names end in -M, and there is none"]),
    ("no Mode", HEAD.replace("Mode = normal\n", "") + SECTION.replace("W", "/quelt-none"),
     ["F:1: [General] has no Mode, or an empty one: no overlay mapping is applied"]),
    ("a section without MergeDir", HEAD + "[srv.data-N]\nLowerDir = W\n",
     ["F:7: [srv.data-N] has no MergeDir: its layers are not applied"]),
    ("directories with an empty or a '.' component",
     HEAD.replace("PathPre = <stage>", "PathPre = <stage>/") +
     "[opt.tools-N]\nLowerDir = <PathPre>/x : W/./ : W//\nMergeDir = W/.\n", [
         "F:8: LowerDir: 'W//x' has an empty, '.' or '..' component; the library takes it as "
         "written, so no path written plainly maps through it",
         "F:8: LowerDir: 'W//x': No such file or directory",
         "F:8: LowerDir: 'W/./' has an empty, '.' or '..' component; the library takes it as "
         "written, so no path written plainly maps through it",
         "F:9: MergeDir: 'W/.' has an empty, '.' or '..' component; the library takes it as "
         "written, and so do its answers",
     ]),
]


def check(*args, env=None):
    return subprocess.run([TOOL, "--check", *args], capture_output=True, timeout=30, env=env)


class Check(unittest.TestCase):
    def test_each_problem_with_its_line(self):
        with tempfile.TemporaryDirectory() as work:
            for name, text, expected in CASES:
                with self.subTest(name):
                    path = os.path.join(work, "system-ovl.conf")
                    with open(path, "w", newline="", encoding="utf-8") as out:
                        out.write(text.replace("W", work))
                    result = check(path)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(result.stdout.decode().splitlines(),
                                     [line.replace("F", path, 1).replace("'W", f"'{work}")
                                      for line in expected])
                    self.assertEqual(result.stderr, b"")

    def test_a_file_that_cannot_be_read(self):
        self.assertEqual(check("/quelt-none").stdout,
                         b"/quelt-none: No such file or directory\n")
        self.assertEqual(check("/tmp").stdout, b"/tmp: Is a directory\n")
        self.assertEqual(check("/tmp").returncode, 3)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root")
    def test_the_sections_against_the_overlay_mounted_at_their_merge_dir(self):
        config = HEAD.replace("StageSystem = W", "StageSystem = /layers") + \
            "[opt.tools-N]\nLowerDir = <PathPre>/a:<PathPre>/b\nUpperDir = <PathPre>/u\n" \
            "MergeDir = /layers/merged\n"
        mount = ('mkdir -p "$ROOT/layers/a" "$ROOT/layers/b" "$ROOT/layers/u" "$ROOT/layers/w" '
                 '"$ROOT/layers/merged" && chroot "$ROOT" mount -t overlay overlay -o '
                 '"%s,upperdir=/layers/u,workdir=/layers/w" /layers/merged')
        with tempfile.NamedTemporaryFile("w", suffix=".conf") as out:
            out.write(config)
            out.flush()
            for lower, status, expected in [
                ("lowerdir=/layers/a:/layers/b", 0, [f"{CONFIG}: no problem found"]),
                ("lowerdir=/layers/b:/layers/a", 1, [
                    f"{CONFIG}:8: LowerDir '/layers/a:/layers/b', but the overlay at "
                    "'/layers/merged' has lowerdir=/layers/b:/layers/a"]),
                # One option for each layer, as the new mount API shows them.
                ("lowerdir+=/layers/a,lowerdir+=/layers/b", 0, [f"{CONFIG}: no problem found"]),
            ]:
                with self.subTest(lower):
                    result = subprocess.run(
                        [OWN_ROOT, "--config", out.name, "--bind", os.path.dirname(TOOL),
                         "--before", mount % lower, "--", TOOL, "--check"],
                        capture_output=True, timeout=60)
                    if b"mount:" in result.stderr and not result.stdout:
                        self.skipTest(f"this kernel does not mount an overlay with {lower}")
                    self.assertEqual(result.stdout.decode().splitlines(), expected,
                                     result.stderr)
                    self.assertEqual(result.returncode, status)
            result = subprocess.run(
                [OWN_ROOT, "--config", out.name, "--bind", os.path.dirname(TOOL),
                 "--before", 'mkdir -p "$ROOT/layers/a" "$ROOT/layers/b" "$ROOT/layers/u" '
                             '"$ROOT/layers/merged"', "--", TOOL, "--check"],
                capture_output=True, timeout=60)
            self.assertEqual(result.stdout.decode().splitlines(), [
                f"{CONFIG}:10: MergeDir: no overlay is mounted at '/layers/merged'"])


CONFIG = "/ostree/pkgs/system-ovl.conf"

if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""quelt-normalize --check: each problem of an overlay configuration file as
"file:line: severity: problem" (or "file: severity: problem" for the whole
file), exactly, then a summary line; status 1 with an error, 0 with
warnings alone or "no problem found", 3 when the file or the mount table
cannot be read; the same as JSON lines. As root, also the sections against
the overlay mounted at their MergeDir, in a root of its own (own_root.sh)
where the file stands at the library's path.

usage: quelt_normalize_check_test.py <quelt-normalize>
"""
import json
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
NO_OVERLAY = "error: MergeDir: no overlay is mounted at 'W'"
PARSE = " (with a parse error the library applies none of the file's overlay mappings)"

# (name, file, expected lines with F for the file's name, the summary last)
CASES = [
    ("CR LF line ends", (HEAD + SECTION).replace("\n", "\r\n"), [
        "F: parse error: CR LF line ends: convert the file",
        "F: 1 parse error" + PARSE,
    ]),
    ("a byte order mark", "\ufeff" + HEAD + SECTION, [
        "F: error: no [General] section",
        "F:1: parse error: a key-value line before any section header (it begins with a UTF-8 "
        "byte order mark, which the library reads as part of the line)",
    ] + [f"F:{n}: parse error: a key-value line before any section header" for n in (2, 3)] + [
        "F: 3 parse errors, 1 error" + PARSE]),
    ("a header that ends in a carriage return", HEAD + "[opt.tools-N]\r\n", [
        "F:3: error: Mode 'normal' selects the sections whose names end in -N, and there is none",
        "F:7: parse error: a line without '=' that is not a section header (it ends in a carriage "
        "return: the file has CR LF line ends)",
        "F: 1 parse error, 1 error" + PARSE]),
    ("no [Overlay]", "[General]\nMode = normal\n" + SECTION,
     ["F: error: no [Overlay] section", "F:6: " + NO_OVERLAY, "F: 2 errors"]),
    ("a line without =", HEAD + SECTION + "LowerDir /x\n", [
        "F:10: " + NO_OVERLAY, "F:11: parse error: a line without '=' that is not a section header",
        "F: 1 parse error, 1 error" + PARSE]),
    ("an unclosed [ and an empty key", HEAD + "[opt.more-N\n= x\n" + SECTION, [
        "F:7: parse error: a '[' without its ']', or a line without '='",
        "F:8: parse error: a key-value line without a key before its '='",
        "F:12: " + NO_OVERLAY,
        "F: 2 parse errors, 1 error" + PARSE,
    ]),
    ("an empty section name", HEAD + "[]\n" + SECTION, [
        "F:7: parse error: a section header with an empty name", "F:11: " + NO_OVERLAY,
        "F: 1 parse error, 1 error" + PARSE]),
    ("empty", "", ["F: error: no [General] section", "F: error: no [Overlay] section",
                   "F: 2 errors"]),
    ("an unknown variable, a relative and a missing layer",
     HEAD + "[opt.tools-N]\nLowerDir = <Stage>/x : rel : /quelt-none\nMergeDir = W\n", [
         "F:8: warning: LowerDir: <Stage> is not a variable (there are <stage>, <Deploy> and "
         "<PathPre>); it stays in the value as it is",
         "F:8: error: LowerDir: '<Stage>/x' is a relative directory",
         "F:8: error: LowerDir: 'rel' is a relative directory",
         "F:8: error: LowerDir: '/quelt-none': No such file or directory",
         "F:9: " + NO_OVERLAY,
         "F: 4 errors, 1 warning",
     ]),
    ("variables that refer to each other",
     HEAD.replace("StageSystem = W", "StageSystem = <PathPre>") + SECTION, [
         f"F:{n}: warning: {key}: <PathPre> stays in the value as it is: the variables refer to "
         "each other, and a reference is expanded once" for n, key in [(5, "StageSystem"),
                                                                      (6, "PathPre")]
     ] + ["F:10: " + NO_OVERLAY, "F: 1 error, 2 warnings"]),
    ("values that come to nothing",
     HEAD.replace("Deploy = d1\n", "") + "[opt.tools-N]\nLowerDir = <Deploy>\nUpperDir = , :\n"
     "MergeDir = W\n", [
         "F:7: error: LowerDir: the value expands to nothing",
         "F:8: error: UpperDir: the value holds separators only",
         "F:9: " + NO_OVERLAY,
         "F: 3 errors",
     ]),
    ("PathPre that comes to nothing", HEAD.replace("StageSystem = W\n", "") + SECTION,
     ["F:5: error: PathPre: the value expands to nothing", "F:9: " + NO_OVERLAY, "F: 2 errors"]),
    ("no section for the mode", HEAD.replace("normal", "maintenance") + SECTION, [
        "F:3: error: Mode 'maintenance' selects the sections whose names end in -M, and there "
        "is none", "F: 1 error"]),
    ("no Mode", HEAD.replace("Mode = normal\n", "") + SECTION.replace("W", "/quelt-none"), [
        "F:1: error: [General] has no Mode, or an empty one: no overlay mapping is applied",
        "F: 1 error"]),
    ("a section without MergeDir", HEAD + "[srv.data-N]\nLowerDir = W\n",
     ["F:7: error: [srv.data-N] has no MergeDir: its layers are not applied", "F: 1 error"]),
    # The trailing '/' of PathPre is said where it is set, not again for
    # each directory that follows <PathPre> with a '/'.
    ("directories with an empty or a '.' component",
     HEAD.replace("PathPre = <stage>", "PathPre = <stage>/") +
     "[opt.tools-N]\nLowerDir = <PathPre>/x : W/./ : W//\nMergeDir = W/.\n", [
         "F:6: warning: PathPre: 'W/' ends in '/': a path that writes <PathPre>/ gets an empty "
         "component",
         "F:8: error: LowerDir: 'W//x': No such file or directory",
         "F:8: warning: LowerDir: 'W/./' has an empty, '.' or '..' component; the library takes "
         "it as written, so no path written plainly maps through it",
         "F:9: warning: MergeDir: 'W/.' has an empty, '.' or '..' component; the library takes "
         "it as written, and so do its answers",
         "F:9: error: MergeDir: no overlay is mounted at 'W/.'",
         "F: 2 errors, 3 warnings",
     ]),
    # StageSystem's '/' reaches PathPre: said once, at StageSystem.
    ("a trailing '/' where the variable is set",
     HEAD.replace("StageSystem = W", "StageSystem = W/") +
     "[opt.tools-N]\nLowerDir = <PathPre>/\nMergeDir = /quelt-none\n", [
         "F:5: warning: StageSystem: 'W/' ends in '/': a path that writes <stage>/ gets an empty "
         "component",
         "F:9: error: MergeDir: '/quelt-none': No such file or directory",
         "F: 1 error, 1 warning",
     ]),
    ("keys the library does not read, set twice, and a section opened twice",
     HEAD + "[opt.tools-N]\nLowerdir = W\nWorkdir = W\nMergeDir = /quelt-none\nUpperDir = W\n"
     "[opt.tools-N]\nMergeDir = W\n", [
         "F:8: warning: 'Lowerdir' is not a key the library reads (it reads LowerDir): the line is "
         "ignored",
         "F:9: warning: 'Workdir' is not a key the library reads: the line is ignored",
         "F:12: warning: [opt.tools-N] again (first on line 7): the library adds its keys to that "
         "section, and of a key set in both it takes the last value",
         "F:13: warning: MergeDir set again (first on line 10): the library takes this value",
         "F:13: " + NO_OVERLAY,
         "F: 1 error, 4 warnings",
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

    def test_json_has_the_same_problems_and_the_summary(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "system-ovl.conf")
            with open(path, "w") as out:
                out.write(HEAD.replace("W", work) + "[opt.tools-N]\nlowerdir = x\nMergeDir\n")
            result = check("--json-lines", path)
            unread = check("--json-lines", work)
        problem = {"type": "problem", "file": path, "file_bytes": None}
        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], [
            {"type": "schema", "schema": 2},
            dict(problem, line=7, severity="error",
                 message="[opt.tools-N] has no MergeDir: its layers are not applied"),
            dict(problem, line=8, severity="warning",
                 message="'lowerdir' is not a key the library reads (it reads LowerDir): the line "
                         "is ignored"),
            dict(problem, line=9, severity="parse error",
                 message="a line without '=' that is not a section header"),
            {"type": "summary", "file": path, "file_bytes": None, "parse_errors": 1, "errors": 1,
             "warnings": 1, "exists": True},
        ])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(json.loads(unread.stdout.splitlines()[1]),
                         {"type": "problem", "file": work, "file_bytes": None, "line": None,
                          "severity": "error",
                          "message": "Is a directory"})
        self.assertEqual(unread.returncode, 3)

    def test_a_file_that_cannot_be_read(self):
        # A FILE named that is not there is a fault of the input (1); one
        # that is there and cannot be read leaves the check undone (3).
        missing = check("/quelt-none")
        self.assertEqual((missing.returncode, missing.stdout),
                         (1, b"/quelt-none: No such file or directory\n"))
        self.assertEqual(check("/tmp").stdout, b"/tmp: Is a directory\n")
        self.assertEqual(check("/tmp").returncode, 3)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root")
    def test_no_configuration_at_the_librarys_path_is_no_fault(self):
        for args, status, expected in [
            ([], 0, [f"{CONFIG}: no such file: this system has no overlay configuration, and "
                     "the library applies no overlay mapping"]),
            (["--json-lines"], 0, [
                '{"type":"schema","schema":2}',
                f'{{"type":"summary","file":"{CONFIG}","file_bytes":null,"parse_errors":0,'
                '"errors":0,"warnings":0,"exists":false}']),
        ]:
            with self.subTest(args):
                result = subprocess.run([OWN_ROOT, "--bind", os.path.dirname(TOOL), "--", TOOL,
                                         "--check", *args], capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stdout.decode().splitlines()),
                                 (status, expected), result.stderr)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"), "needs root")
    def test_the_sections_against_the_overlay_mounted_at_their_merge_dir(self):
        config = HEAD.replace("StageSystem = W", "StageSystem = /layers") + \
            "[opt.tools-N]\nLowerDir = <PathPre>/a:<PathPre>/b\nUpperDir = <PathPre>/u\n" \
            "MergeDir = /layers/merged\n"
        dirs = 'mkdir -p "$ROOT/layers/a" "$ROOT/layers/b" "$ROOT/layers/u" "$ROOT/layers/w" ' \
               '"$ROOT/layers/merged"'
        mount = dirs + ' && chroot "$ROOT" mount -t overlay overlay -o ' \
                       '"%s,upperdir=/layers/u,workdir=/layers/w" /layers/merged'
        sound = f"{CONFIG}: no problem found"

        def run(text, before, *options):
            with tempfile.NamedTemporaryFile("w", suffix=".conf") as out:
                out.write(text)
                out.flush()
                return subprocess.run(
                    [OWN_ROOT, "--config", out.name, "--bind", os.path.dirname(TOOL),
                     *options, "--before", before, "--", TOOL, "--check"],
                    capture_output=True, timeout=60)

        for name, text, before, options, status, expected in [
            ("the same layers", config, mount % "lowerdir=/layers/a:/layers/b", (), 0, [sound]),
            ("other layers", config, mount % "lowerdir=/layers/b:/layers/a", (), 1, [
                f"{CONFIG}:8: error: LowerDir '/layers/a:/layers/b', but the overlay at "
                "'/layers/merged' has lowerdir=/layers/b:/layers/a", f"{CONFIG}: 1 error"]),
            # One option for each layer, as the new mount API shows them.
            ("lowerdir+=", config, mount % "lowerdir+=/layers/a,lowerdir+=/layers/b", (), 0,
             [sound]),
            ("warnings alone", config + "Workdir = /layers/w\n",
             mount % "lowerdir=/layers/a:/layers/b", (), 0, [
                 f"{CONFIG}:11: warning: 'Workdir' is not a key the library reads: the line is "
                 "ignored", f"{CONFIG}: 1 warning"]),
            ("no overlay", config, dirs, (), 1, [
                f"{CONFIG}:10: error: MergeDir: no overlay is mounted at '/layers/merged'",
                f"{CONFIG}: 1 error"]),
            ("no mount table", config, dirs, ("--no-proc",), 3, [
                "/proc/self/mountinfo: error: No such file or directory; the sections are not "
                "compared with the overlays mounted", f"{CONFIG}: 1 error"]),
        ]:
            with self.subTest(name):
                result = run(text, before, *options)
                if b"mount:" in result.stderr and not result.stdout:
                    self.skipTest(f"this kernel does not mount the overlay of {name}")
                self.assertEqual(result.stdout.decode().splitlines(), expected, result.stderr)
                self.assertEqual(result.returncode, status)


CONFIG = "/ostree/pkgs/system-ovl.conf"

if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

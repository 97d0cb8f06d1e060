#!/usr/bin/env python3
"""quelt-normalize when what it reads is broken: no /proc, an overlay
configuration that is malformed, empty, a directory or unreadable for the
user. The paths are still answered (without /proc refused), but the run
says in one line what went wrong, with --json in a record too, and ends
with status 3; a missing configuration is no fault. Each
case runs in a root of its own (own_root.sh) with the configuration at the
library's built-in path.

Needs root; exits 77 (skipped) without it.

usage: quelt_normalize_inputs_test.py <quelt-normalize>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = None
SKIPPED = 77
OWN_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_root.sh")
CONFIG = "/ostree/pkgs/system-ovl.conf"
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]

GOOD = """[General]
Deploy = d1
Mode = normal
[Overlay]
StageSystem = /system-root
PathPre = <stage>/layers/<Deploy>
[opt.tools-N]
LowerDir = <PathPre>/tools-base
UpperDir = <PathPre>/tools-upper
MergeDir = /opt/tools
"""
# The overlay that GOOD lists, mounted in the root before its command runs:
# layers map only while their overlay is there.
TOOLS_OVERLAY = ('d=/system-root/layers/d1 && '
                 'mkdir -p "$ROOT$d/tools-base" "$ROOT$d/tools-upper" "$ROOT$d/work" "$ROOT/opt/tools" && '
                 'chroot "$ROOT" mount -t overlay overlay -o '
                 '"lowerdir=$d/tools-base,upperdir=$d/tools-upper,workdir=$d/work" /opt/tools')
# A library record on standard error: time, level, module, function:line.
RECORD = re.compile(r"^\d{4}-\d\d-\d\dT[\d:.]+Z L(\d) m3 (\w+):\d+ (.*)$")


def in_own_root(args, config=None, config_dir=False, mode="0644", proc=True, user=(),
                before=None, stdin=None, env=None):
    options = ["--bind", os.path.dirname(TOOL)]
    if before:
        options += ["--before", before]
    if not proc:
        options.append("--no-proc")
    if config_dir:
        options.append("--config-dir")
    with tempfile.TemporaryDirectory() as work:
        if config is not None:
            path = os.path.join(work, "system-ovl.conf")
            with open(path, "wb") as out:
                out.write(config.encode() if isinstance(config, str) else config)
            options += ["--config", path, "--mode", mode]
        environment = dict(os.environ)
        environment.pop("QUELT_LOG_LEVEL", None)
        environment.update(env or {})
        return subprocess.run([OWN_ROOT, *options, "--", *user, TOOL, *args],
                              capture_output=True, env=environment, timeout=60, input=stdin)


# A remark of a sanitizer's runtime, which a sanitizer build makes without
# /proc.
SANITIZER = re.compile(r"^==\d+==")


def all_lines(stderr):
    """Standard error without the remarks of a sanitizer's runtime."""
    return [line for line in stderr.decode().splitlines() if not SANITIZER.match(line)]


def own_lines(stderr):
    """The program's own lines of standard error, without the library's
    records."""
    return [line for line in stderr.decode().splitlines()
            if not RECORD.match(line) and not SANITIZER.match(line)]


class BrokenInputs(unittest.TestCase):
    # Paths are refused, not answered as if no mount were there; the table
    # goes on without the mounts.
    def test_without_proc_paths_are_refused_and_the_status_is_3(self):
        unread = ("quelt-normalize: /proc/self/mountinfo: No such file or directory; "
                  "bind mount mappings not applied")
        refused = "quelt-normalize: refused {}: the mount table could not be read"
        cases = [
            (["/var/tmp/x", "/y"], [refused.format("/var/tmp/x"), refused.format("/y"), unread]),
            (["--table"], [unread, "quelt-normalize: no mappings: no bind mount and no usable "
                           "overlay configuration"]),
            (["--explain", "/y"], [refused.format("/y"), unread]),
        ]
        for args, lines in cases:
            result = in_own_root(args, proc=False)
            self.assertEqual(result.returncode, 3, args)
            # Said once: the library's record of it only with --verbose.
            self.assertEqual(all_lines(result.stderr), lines, args)
            verbose = in_own_root(["--verbose", *args], proc=False)
            self.assertEqual(own_lines(verbose.stderr), lines, args)
            self.assertIn("Unable to parse /proc/self/mountinfo", verbose.stderr.decode())
        self.assertEqual(in_own_root(["/var/tmp/x", "/y"], proc=False).stdout, b"\n\n")

    def test_a_configuration_that_cannot_serve_is_named_once_with_its_reason(self):
        where = "; overlay mappings not applied (quelt-normalize --check shows where)"
        cases = [
            ("CR LF line ends", GOOD.replace("\n", "\r\n"), {},
             "It was found that there was no section before the key-value pair" + where),
            ("no [Overlay]", "[General]\nMode = normal\n", {},
             "Lack of necessary sections (General or Overlay)" + where),
            ("a line without =", GOOD + "LowerDir /x\n", {},
             "Invalid key-value pairs were found" + where),
            ("an unclosed [", GOOD + "[opt.more-N\n", {}, "Invalid key-value pairs were found" + where),
            ("empty", "", {}, "Lack of necessary sections (General or Overlay)" + where),
            ("a directory", None, {"config_dir": True},
             "Is a directory; overlay mappings not applied"),
            ("unreadable for nobody", GOOD, {"mode": "0600", "user": NOBODY},
             "Permission denied; overlay mappings not applied"),
        ]
        for name, config, extra, diagnosis in cases:
            with self.subTest(name):
                result = in_own_root(["/system-root/layers/d1/tools-base/x", "/a", "/b"],
                                     config=config, **extra)
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertEqual(result.stdout,
                                 b"/system-root/layers/d1/tools-base/x\n/a\n/b\n")
                self.assertEqual(all_lines(result.stderr),
                                 [f"quelt-normalize: {CONFIG}: {diagnosis}"])

    def test_json_says_which_mappings_are_missing_and_why(self):
        cases = [
            ("without /proc", {"proc": False}, {
                "type": "missing", "mappings": "bind mount", "file": "/proc/self/mountinfo",
                "file_bytes": None,
                "reason": "No such file or directory",
                "message": "/proc/self/mountinfo: No such file or directory; bind mount "
                           "mappings not applied"},
             {"reason": "mount-table", "message": "the mount table could not be read"}),
            ("an unreadable configuration", {"config": GOOD, "mode": "0600", "user": NOBODY}, {
                "type": "missing", "mappings": "overlay", "file": CONFIG, "file_bytes": None,
                "reason": "Permission denied",
                "message": f"{CONFIG}: Permission denied; overlay mappings not applied"}, None),
        ]
        for name, extra, missing, refused in cases:
            with self.subTest(name):
                result = in_own_root(["--json-lines", "/a", "/b"], **extra)
                self.assertEqual(result.returncode, 3, result.stderr)
                records = [json.loads(line) for line in result.stdout.splitlines()]
                self.assertEqual([r["type"] for r in records],
                                 ["schema", "path", "path", "missing"])
                self.assertEqual(records[3], missing)
                self.assertEqual([r["refused"] for r in records[1:3]], [refused, refused])

    def test_a_good_or_missing_configuration_is_no_fault(self):
        result = in_own_root(["/system-root/layers/d1/tools-base/x"], config=GOOD, user=NOBODY,
                             before=TOOLS_OVERLAY)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"/opt/tools/x\n", b""))
        result = in_own_root(["/system-root/layers/d1/tools-base/x"])
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, b"/system-root/layers/d1/tools-base/x\n", b""))


class LibraryLog(unittest.TestCase):
    def records(self, stderr):
        return [m.groups() for m in map(RECORD.match, stderr.decode().splitlines()) if m]

    def test_each_record_is_shown_with_verbose_and_once_at_its_level(self):
        # Three batches, each reading the file anew and logging its fault,
        # which the program says in a line of its own: without --verbose
        # not again as a record. A record that the program does not say
        # (a missing file, at level 2) is shown once a run.
        paths = "".join(f"/p{i}\n" for i in range(2500)).encode()
        fault = ("3", "parseConfig", "Invalid key-value pairs were found")
        for args, expected in [([], 0), (["--verbose"], 3)]:
            with self.subTest(args):
                result = in_own_root(args, config=GOOD + "LowerDir /x\n", stdin=paths)
                self.assertEqual(result.returncode, 3, result.stderr)
                count = self.records(result.stderr).count(fault)
                self.assertEqual(count, 0) if expected == 0 else \
                    self.assertGreaterEqual(count, expected)
        missing = ("2", "parseConfig", f"open file {CONFIG} failed: No such file or directory.")
        result = in_own_root([], env={"QUELT_LOG_LEVEL": "2"}, stdin=paths)
        self.assertEqual(self.records(result.stderr).count(missing), 1, result.stderr)

    def test_v_says_why_an_open_failed(self):
        open_failed = f"open file {CONFIG} failed: "
        for name, extra, why in [
            ("missing", {}, "No such file or directory"),
            ("unreadable for nobody", {"config": GOOD, "mode": "0600", "user": NOBODY},
             "Permission denied"),
        ]:
            with self.subTest(name):
                result = in_own_root(["--verbose", "/a"], **extra)
                self.assertIn(("2", "parseConfig", open_failed + why + "."),
                              self.records(result.stderr))


class HandWrittenConfiguration(unittest.TestCase):
    def test_trailing_slashes_keep_the_layers_in_the_order_the_overlay_looks(self):
        # The file is in both layers: the overlay shows the upper one.
        config = GOOD.replace("tools-base", "a/").replace("tools-upper", "u//") \
            .replace("MergeDir = /opt/tools", "MergeDir = /merged/")
        mount = ('mkdir -p "$ROOT/system-root/layers/d1" && cd "$ROOT/system-root/layers/d1" && '
                 'mkdir a u w "$ROOT/merged" && echo a >a/f && echo u >u/f && '
                 'chroot "$ROOT" mount -t overlay overlay -o "lowerdir=/system-root/layers/d1/a,'
                 'upperdir=/system-root/layers/d1/u,workdir=/system-root/layers/d1/w" /merged')
        for args, expected in [
            (["--reverse", "/merged/f"],
             b"/system-root/layers/d1/u/f\t/system-root/layers/d1/u/f\t"
             b"/system-root/layers/d1/a/f\n"),
            (["--check"], f"{CONFIG}: no problem found\n".encode()),
        ]:
            with self.subTest(args[0]):
                result = in_own_root(args, config=config, before=mount)
                self.assertEqual((result.returncode, result.stdout), (0, expected),
                                 result.stderr)
        result = in_own_root(["--reverse", "--json-lines", "/merged/f"], config=config, before=mount)
        places = json.loads(result.stdout.splitlines()[1])["places"]
        self.assertEqual([(p["layer"], p["lower"], p["holds"]) for p in places],
                         [("upper", None, True), ("lower", 1, False)])


class JsonMembers(unittest.TestCase):
    # A place of a mount's content (/data/x shown at /shown), a mount point
    # kept as it is below it, and the overlay layers of the configuration.
    LAYOUT = (TOOLS_OVERLAY + ' && mkdir -p "$ROOT/data/x/own" "$ROOT/shown" && '
              'mount --bind "$ROOT/data/x" "$ROOT/shown" && '
              'mount -t tmpfs quelt-own "$ROOT/data/x/own"')

    def records(self, *variants):
        """The mapping records of --json-lines --table with each list of
        options, all in one root (its mounts' device numbers differ from one
        root to the next)."""
        script = "; echo; ".join(
            '"$0" --json-lines --table ' + " ".join(variant) for variant in variants)
        result = in_own_root([], config=GOOD, before=self.LAYOUT,
                             user=["/bin/sh", "-c", script])
        self.assertEqual(result.returncode, 0, result.stderr)
        runs = result.stdout.decode().split("\n\n")
        return [[json.loads(line) for line in run.splitlines()[1:]] for run in runs]

    # -o picks the members of the records, as findmnt's -J -o its columns.
    def test_o_picks_the_members_of_the_mapping_records(self):
        whole, every, picked, layered = self.records(
            [], ["-o", "from,to,origin,section,section-path,maj:min,fsroot"],
            ["-o", "TO,from,to"], ["-o", "+LAYER"])
        self.assertEqual({r["origin"] for r in whole}, {"bind-mount", "kept", "overlay"})
        self.assertEqual([list(r.items()) for r in every], [list(r.items()) for r in whole])
        self.assertEqual([list(r.items()) for r in picked],
                         [[("type", "mapping"), ("to", r["to"]), ("to_bytes", None),
                           ("from", r["from"]), ("from_bytes", None)] for r in whole])
        self.assertEqual([{k: v for k, v in r.items() if k not in ("layer", "lower")}
                          for r in layered], whole)
        self.assertEqual([(r["origin"], r["from"].rsplit("/", 1)[1], r["layer"], r["lower"])
                          for r in layered if r["origin"] != "kept"],
                         [("overlay", "tools-upper", "upper", None),
                          ("overlay", "tools-base", "lower", 1),
                          ("bind-mount", "x", None, None)])
        document = in_own_root(["-J", "--table", "-o", "origin"], config=GOOD,
                               before=self.LAYOUT)
        self.assertEqual(json.loads(document.stdout)["records"],
                         [{"type": "mapping", "origin": r["origin"]} for r in whole])


class OtherNamespaces(unittest.TestCase):
    # -N answers as another process would: in its mount namespace, below its
    # root, with the overlay configuration that it sees there.
    def test_task_answers_in_the_namespace_and_root_of_the_process(self):
        with tempfile.TemporaryDirectory() as work:
            config = os.path.join(work, "system-ovl.conf")
            with open(config, "w") as out:
                out.write(GOOD)
            child = subprocess.Popen([OWN_ROOT, "--config", config, "--before", TOOLS_OVERLAY,
                                      "--", "/bin/sh", "-c",
                                      "echo $$; exec sleep 60"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            try:
                pid = child.stdout.readline().decode().strip()
                path = "/system-root/layers/d1/tools-base/x"
                for args, expected in [
                    ([path], b"/opt/tools/x\n"),
                    (["--table", "-r", "-n", "-o", "from,to,origin,section,layer"],
                     b"/system-root/layers/d1/tools-upper /opt/tools overlay opt.tools-N upper\n"
                     b"/system-root/layers/d1/tools-base /opt/tools overlay opt.tools-N lower:1\n"),
                    (["--check"], f"{CONFIG}: no problem found\n".encode()),
                ]:
                    with self.subTest(args[0]):
                        result = subprocess.run([TOOL, "-N", pid, *args], capture_output=True,
                                                timeout=60)
                        self.assertIn(expected, result.stdout, result.stderr)
                # Here, without -N, the process's configuration is not seen.
                self.assertEqual(subprocess.run([TOOL, path], capture_output=True,
                                                timeout=60).stdout, path.encode() + b"\n")
            finally:
                if pid:
                    os.kill(int(pid), 15)
                child.wait(timeout=60)
                child.stdout.close()
        result = subprocess.run([TOOL, "-N", "999999999", "/x"], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertEqual(result.stderr, b"quelt-normalize: -N 999999999: cannot read "
                         b"/proc/999999999/mountinfo: No such file or directory\n")

    @staticmethod
    def process_in_own_root(work, user=(), proc=True):
        """A process in a root of its own, with a place of a mount's content
        (/data/x shown at /shown), a mount point kept as it is below it, a
        tmpfs over a directory below that place's mount point, /srv a link
        to var/srv (which this machine's /srv is not), and GOOD as its
        configuration; (Popen, pid)."""
        config = os.path.join(work, "system-ovl.conf")
        with open(config, "w") as out:
            out.write(GOOD)
        layout = (TOOLS_OVERLAY + ' && mkdir -p "$ROOT/var/srv" && ln -s var/srv "$ROOT/srv" && '
                  'mkdir -p "$ROOT/data/x/own" "$ROOT/data/x/home" "$ROOT/shown" && '
                  'mount --bind "$ROOT/data/x" "$ROOT/shown" && '
                  'mount -t tmpfs quelt-own "$ROOT/data/x/own" && '
                  'mount -t tmpfs quelt-home "$ROOT/shown/home"')
        child = subprocess.Popen([OWN_ROOT, "--config", config, "--bind", os.path.dirname(TOOL),
                                  "--before", layout, *([] if proc else ["--no-proc"]), "--",
                                  *user, "/bin/sh", "-c", "echo $$; exec sleep 60"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return child, child.stdout.readline().decode().strip()

    @staticmethod
    def end(child, pid):
        if pid:
            os.kill(int(pid), 15)
        child.wait(timeout=60)
        child.stdout.close()

    # Read from here, the process's mount table and configuration give the
    # answers that the library gives inside it (nsenter runs the program
    # there), also to a user who may read them but not enter it.
    def test_task_read_from_here_answers_as_the_process_itself(self):
        paths = ["/system-root/layers/d1/tools-base/x", "/data/x/f", "/data/x/own/g",
                 "/data/x/home/h", "/tmproot/y", "rel", "/var/tmp/z", "/var/srv/w"]
        with tempfile.TemporaryDirectory() as work:
            child, pid = self.process_in_own_root(work, user=NOBODY)
            try:
                for args in [paths, ["--explain", *paths], ["--json-lines", "--explain", *paths],
                             ["--table"], ["--json-lines", "--table", "-o", "+layer"]]:
                    with self.subTest(args[0]):
                        inside = subprocess.run(["nsenter", "-t", pid, "-m", "-r", TOOL, *args],
                                                capture_output=True, timeout=60)
                        here = subprocess.run([*NOBODY, TOOL, "-N", pid, *args],
                                              capture_output=True, timeout=60)
                        self.assertEqual((inside.returncode, inside.stderr), (0, b""))
                        self.assertEqual((here.returncode, here.stdout, here.stderr),
                                         (0, inside.stdout, b""))
                # What looks at its files enters it, which needs root.
                result = subprocess.run([*NOBODY, TOOL, "-N", pid, "--reverse", "/shown/f"],
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f"quelt-normalize: -N {pid}: cannot enter its mount namespace: "
                                 "Operation not permitted (--reverse looks at its files, so the "
                                 "program enters it, which needs root)\n")
            finally:
                self.end(child, pid)

    # A root without /proc: inside it the library cannot read the mount
    # table, so the program enters it to answer as the process would.
    def test_task_without_proc_is_entered(self):
        with tempfile.TemporaryDirectory() as work:
            child, pid = self.process_in_own_root(work, proc=False)
            try:
                result = subprocess.run([*NOBODY, TOOL, "-N", pid, "/data/x/f"],
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"(its root has no /proc, so the library cannot read its mount "
                              b"table there, so the program enters it, which needs root)",
                              result.stderr)
                result = subprocess.run([TOOL, "-N", pid, "/data/x/f"], capture_output=True,
                                        timeout=60)
                self.assertEqual((result.returncode, result.stdout), (3, b"\n"), result.stderr)
            finally:
                self.end(child, pid)

    # -N PID --poll ends when the process ends.
    def test_task_poll_ends_with_the_process(self):
        with tempfile.TemporaryDirectory() as work:
            child, pid = self.process_in_own_root(work)
            try:
                poll = subprocess.Popen([TOOL, "-N", pid, "--poll", "-n", "-r", "-o", "to"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                first = poll.stdout.readline()
            finally:
                self.end(child, pid)
            out, err = poll.communicate(timeout=30)
        self.assertEqual(first, b"/opt/tools\n")
        self.assertEqual((poll.returncode, err),
                         (0, f"quelt-normalize: -N {pid}: the process has ended\n".encode()))

    # --poll shows the rows that each change takes away and adds: a bind
    # mount made and unmade, then a configuration written.
    def test_poll_shows_each_change_as_a_difference(self):
        # It watches as a process of the same root would, and ends with it.
        script = ('sleep 60 & watched=$!; '
                  '"$0" -N $watched --poll -r -o from,to,origin,section & sleep 0.6; '
                  'mkdir /tmp/a /tmp/b && mount -t tmpfs quelt-poll /tmp/a && mkdir /tmp/a/s && '
                  'mount --bind /tmp/a/s /tmp/b && sleep 0.6 && umount /tmp/b && sleep 0.6 && '
                  'printf "%s" "$1" >/ostree/pkgs/system-ovl.conf; sleep 0.6; kill $watched; '
                  'wait')
        result = in_own_root([GOOD], user=["/bin/sh", "-c", script], before=TOOLS_OVERLAY)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        binds = [line for line in lines if "/tmp/b" in line]
        self.assertEqual(len(binds), 2, lines)
        self.assertTrue(binds[0].startswith("+ ") and binds[1].startswith("- "), binds)
        self.assertEqual(binds[0][2:], binds[1][2:])
        self.assertIn("bind-mount", binds[0])
        self.assertEqual(lines[-2:],
                         ["+ /system-root/layers/d1/tools-upper /opt/tools overlay opt.tools-N",
                          "+ /system-root/layers/d1/tools-base /opt/tools overlay opt.tools-N"])


class OwnRoot(unittest.TestCase):
    # The root of its own lives in $TMPDIR while its command runs and is
    # gone after it, whether the command succeeds, fails or the root
    # cannot be laid out.
    def test_it_leaves_tmpdir_as_it_found_it(self):
        with tempfile.TemporaryDirectory() as tmpdir:
            env = dict(os.environ, TMPDIR=tmpdir)
            for name, command, status in [
                ("success", ["--", "/bin/true"], 0),
                ("failure", ["--", "/bin/sh", "-c", "exit 7"], 7),
                ("a failing --before", ["--before", "exit 5", "--", "/bin/true"], 5),
            ]:
                with self.subTest(name):
                    result = subprocess.run([OWN_ROOT, *command], env=env, capture_output=True,
                                            timeout=60)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertEqual(os.listdir(tmpdir), [])


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("setpriv") is None \
            or subprocess.run(["unshare", "-m", "true"]).returncode != 0:
        print("skipped: needs root, unshare and setpriv")
        sys.exit(SKIPPED)
    unittest.main()

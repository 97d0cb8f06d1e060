#!/usr/bin/env python3
"""quelt-normalize --demo end to end: the mappings and explanations it shows
inside its throwaway layout (the right mapping, with the right origin, and
steps that end in the library's answer), and a teardown that leaves no
directory, mount or loop device behind, also when a signal interrupts it.

Needs root and loop devices; exits 77 (skipped) without them.

usage: quelt_normalize_demo_test.py <quelt-normalize>
"""
import base64
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

TOOL = None
SKIPPED = 77

DEPLOY = "/sysroot/ostree/deploy/os/deploy/abc.0"
VAR = "/sysroot/ostree/deploy/os/var"
LAYERS = "/sysroot/layers/d1"
# The section is named as its header writes it, and as the library reads it.
OVERLAY = {"type": "mapping", "origin": "overlay", "section": "opt.tools-N",
           "section_path": "opt/tools-N", "device": None, "root": None,
           "from_bytes": None, "to_bytes": None, "root_bytes": None}
# A place of a mount's content; its device is the disk's or, for the other
# mounts, one of their own (DISK and OTHER stand for them until
# with_devices puts in the numbers).
DISK, OTHER = "disk", "other"


def bind(source, to, device, root):
    return {"type": "mapping", "from": source, "to": to, "origin": "bind-mount",
            "section": None, "section_path": None, "device": device, "root": root,
            "from_bytes": None, "to_bytes": None, "root_bytes": None}


def kept(place):
    return {"type": "mapping", "from": place, "to": place, "origin": "kept",
            "section": None, "section_path": None, "device": None, "root": None,
            "from_bytes": None, "to_bytes": None, "root_bytes": None}


# The layout's mappings, as the library builds them inside it, longest
# from-prefix first: the places of the disk's directories below /sysroot.
# The propagated copies below the deployment of every mount below / need
# no entry of their own: the deployment's mapping takes them to the mount
# they copy. The deployment's own sysroot directory, which /sysroot covers
# at /, stays as it is.
TABLE = sorted([
    kept(DEPLOY + "/sysroot"),
    bind(DEPLOY, "/", DISK, "/ostree/deploy/os/deploy/abc.0"),
    dict(OVERLAY, **{"from": LAYERS + "/tools-base", "to": "/opt/tools"}),
    dict(OVERLAY, **{"from": LAYERS + "/tools-extra", "to": "/opt/tools"}),
    dict(OVERLAY, **{"from": LAYERS + "/tools-upper", "to": "/opt/tools"}),
    bind(VAR, "/var", DISK, "/ostree/deploy/os/var"),
    bind("/sysroot/data/share", "/mnt/share", DISK, "/data/share"),
], key=lambda e: (-len(e["from"]), e["from"]))


def disk_device(text):
    """The disk's device number, of the loop device the demonstration names."""
    found = re.search(r"ext4 image on (/dev/loop\d+)", text)
    assert found, "the demonstration names no loop device:\n" + text
    number = os.stat(found.group(1)).st_rdev
    return f"{os.major(number)}:{os.minor(number)}"


def with_devices(expected, got, disk):
    """The expected table with the disk's number for DISK and, for OTHER,
    the number got for that from-prefix: one of its own, other than the
    disk's."""
    given = {e["from"]: e["device"] for e in got}
    table = []
    for entry in expected:
        device = entry["device"]
        if device == OTHER:
            device = given.get(entry["from"])
            assert device and re.fullmatch(r"\d+:\d+", device) and device != disk, entry
        table.append(dict(entry, device=disk if device == DISK else device))
    return table


def table_text(table):
    """The table as --table writes it: a header row, aligned columns."""
    rows = [["FROM", "TO", "ORIGIN", "SECTION", "MAJ:MIN", "FSROOT"]] + [
        [e["from"], e["to"], e["origin"], e["section"] or "", e["device"] or "", e["root"] or ""]
        for e in table]
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return "".join(" ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip()
                   + "\n" for row in rows)


def text_devices(text):
    """The from-prefix and device of each row of the mount table in the
    text of --table."""
    return [{"from": row.split()[0], "device": row.split()[-2]}
            for row in text.splitlines() if " bind-mount " in row]


def without_device(mapping):
    return mapping and {k: v for k, v in mapping.items() if k != "device"}

# The demonstration's own paths: (path, result, from-prefix of the mapping).
DEMO_PATHS = [
    (DEPLOY + "/etc/passwd", "/etc/passwd", DEPLOY),
    (VAR + "/log/messages", "/var/log/messages", VAR),
    ("/tmproot/ostree/deploy/os/var/lib/demo/state", "/var/lib/demo/state", VAR),
    # /tmp is a tmpfs of its own: no fold.
    (VAR + "/tmp/build.log", "/var/tmp/build.log", VAR),
    (LAYERS + "/tools-base/bin/tool", "/opt/tools/bin/tool", LAYERS + "/tools-base"),
    (LAYERS + "/tools-upper/etc/tool.conf", "/opt/tools/etc/tool.conf",
     LAYERS + "/tools-upper"),
    ("/sysroot/data/share/readme", "/mnt/share/readme", "/sysroot/data/share"),
    # A propagated copy of /mnt/share below the deployment.
    (DEPLOY + "/mnt/share/readme", "/mnt/share/readme", DEPLOY),
    ("/proc/self/status", "/proc/self/status", None),
    ("/etc/hosts", "/etc/hosts", None),
    ("etc/hosts", "etc/hosts", None),
]


def run(*args, stdin=b""):
    env = dict(os.environ)
    env.pop("QUELT_LOG_LEVEL", None)
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, env=env, timeout=60)


def demo_top(text):
    found = re.search(r"\(below (/tmp/quelt-demo-[^)]+)\)", text)
    assert found, "the demonstration names no directory:\n" + text
    return found.group(1)


def leftovers(top):
    """What a demonstration below top left behind."""
    left = []
    if os.path.exists(top):
        left.append(top)
    with open("/proc/self/mountinfo") as mounts:
        left += [line for line in mounts if top in line]
    for name in os.listdir("/sys/block"):
        try:
            with open(f"/sys/block/{name}/loop/backing_file") as backing:
                if backing.read().startswith(top + "/"):
                    left.append("/dev/" + name)
        except OSError:
            pass
    return left


def objects(stdout):
    """The JSON lines after the one line that names the schema."""
    lines = [json.loads(line) for line in stdout.decode("utf-8").splitlines()]
    assert lines[0] == {"type": "schema", "schema": 2}, lines[:1]
    assert all(o["type"] != "schema" for o in lines[1:])
    return lines[1:]


def matches(entry, path):
    """The engine's rule: the from-prefix begins the path at a separator."""
    prefix = entry["from"]
    return path == prefix or path.startswith(prefix + "/") or (
        prefix.endswith("/") and path.startswith(prefix))


def replay(explained, table):
    """The path at the end of the explained steps, checking on the way that
    the mapping named is the first of the table that matches."""
    path = explained["path"]
    if explained["kept"]:
        return path
    if explained["tmproot"]:
        assert path.startswith("/tmproot"), path
        path = "/sysroot" + path[len("/tmproot"):]
    first = next((e for e in table if matches(e, path)), None)
    assert without_device(explained["mapping"]) == without_device(first), (explained, first)
    if first:
        rest = path[len(first["from"]):]
        path = rest if first["to"] == "/" and rest.startswith("/") else first["to"] + rest
    if explained["var_fold"]:
        assert path.startswith(explained["var_fold"]), (path, explained)
        path = path[len("/var"):]
    return path


class Demo(unittest.TestCase):
    def assert_torn_down(self, text):
        top = demo_top(text)
        # The loop device detaches itself a moment after its last mount.
        for _ in range(100):
            if not leftovers(top):
                break
            time.sleep(0.02)
        self.assertEqual(leftovers(top), [])

    def test_shows_the_library_at_work_and_leaves_nothing_behind(self):
        result = run("--demo")
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        disk = disk_device(out)
        self.assertIn(table_text(with_devices(TABLE, text_devices(out), disk)), out)
        for line in [
            "  /sysroot      ext4 image on /dev/loop",
            f"{VAR}/tmp/build.log\n"
            f"  mapping:  {VAR} -> /var  (bind mount of {disk} [/ostree/deploy/os/var])\n"
            "  result:   /var/tmp/build.log\n",
            "/tmproot/ostree/deploy/os/var/lib/demo/state\n"
            f"  tmproot:  read as {VAR}/lib/demo/state\n",
            f"{LAYERS}/tools-base/bin/tool\n"
            f"  mapping:  {LAYERS}/tools-base -> /opt/tools  "
            "(overlay section [opt.tools-N], read as opt/tools-N)\n"
            "  result:   /opt/tools/bin/tool\n",
            "/etc/hosts\n  mapping:  none applies\n  result:   /etc/hosts\n",
            "The disk's mount is shared, as on a booted system",
            "/sysroot/data/share/readme\n"
            f"  mapping:  /sysroot/data/share -> /mnt/share  (bind mount of {disk} [/data/share])\n"
            "  result:   /mnt/share/readme\n",
            f"{DEPLOY}/mnt/share/readme\n"
            f"  mapping:  {DEPLOY} -> /  (bind mount of {disk} [/ostree/deploy/os/deploy/abc.0])\n"
            "  result:   /mnt/share/readme\n",
            "/proc/self/status\n  mapping:  none applies\n  result:   /proc/self/status\n",
        ]:
            self.assertIn(line, out)
        self.assertRegex(out, r"\nTorn down: its mounts, its loop device and "
                              r"/tmp/quelt-demo-\S+ are gone\.\n$")
        self.assert_torn_down(out)

    def test_json_names_each_mapping_with_its_origin_and_steps_that_end_in_the_answer(self):
        result = run("--demo", "--json-lines")
        self.assertEqual(result.returncode, 0, result.stderr)
        got = objects(result.stdout)  # the remarks went to standard error
        table = [o for o in got if o["type"] == "mapping"]
        explained = [o for o in got if o["type"] == "path"]
        self.assertEqual(len(table) + len(explained), len(got))
        expected = with_devices(TABLE, table, disk_device(result.stderr.decode()))
        self.assertEqual(sorted(table, key=lambda e: e["from"]),
                         sorted(expected, key=lambda e: e["from"]))
        lengths = [len(e["from"]) for e in table]
        self.assertEqual(lengths, sorted(lengths, reverse=True))
        self.assertEqual([o["path"] for o in explained], [p for p, _, _ in DEMO_PATHS])
        for o, (path, answer, prefix) in zip(explained, DEMO_PATHS):
            self.assertEqual(o["result"], answer, path)
            self.assertEqual(o["mapping"] and o["mapping"]["from"], prefix, path)
            self.assertEqual(replay(o, table), o["result"], path)
        self.assert_torn_down(result.stderr.decode())

    def test_every_json_record_of_a_kind_has_the_same_members(self):
        # The demonstration's own paths, one refused and one that is no
        # UTF-8, whose bytes come back in base64 beside the text.
        latin1 = LAYERS.encode() + b"/tools-base/caf\xe9"
        for args in [(), (VAR + "/a/../b", latin1, "/etc/hosts")]:
            with self.subTest(args=args):
                result = run("--demo", "--json", *args)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                document = json.loads(result.stdout.decode("utf-8"))
                self.assertEqual(document["schema"], 2)
                members = {}
                for o in document["records"]:
                    members.setdefault(o["type"], set()).add(tuple(sorted(o)))
                self.assertEqual(sorted(members), ["mapping", "path"])
                for kind, shapes in members.items():
                    self.assertEqual(len(shapes), 1, (kind, shapes))
                for o in document["records"]:
                    for key in [k for k in o if k + "_bytes" in o]:
                        text = o[key] and o[key].encode("utf-8", "surrogateescape")
                        try:
                            text.decode("utf-8") if text else None
                            self.assertIsNone(o[key + "_bytes"], o)
                        except UnicodeDecodeError:
                            self.assertEqual(base64.b64decode(o[key + "_bytes"]), text)
                if args:
                    paths = [o for o in document["records"] if o["type"] == "path"]
                    self.assertEqual(paths[1]["path_bytes"],
                                     base64.b64encode(latin1).decode())
                    self.assertEqual(base64.b64decode(paths[1]["result_bytes"]),
                                     b"/opt/tools/caf\xe9")
                self.assert_torn_down(result.stderr.decode())

    def test_given_paths_and_standard_input_inside_the_layout(self):
        paths = [LAYERS + "/tools-extra/share/doc/tool/README", VAR + "/opt/x/../y",
                 "/tmproot/layers/d1/tools-upper", VAR + "/mnt/media/usb"]
        # /mnt is no link to /var/mnt there: no fold.
        expected = ["/opt/tools/share/doc/tool/README", None, "/opt/tools", "/var/mnt/media/usb"]
        by_argument = run("--demo", "--json-lines", "--explain", *paths)
        by_stdin = run("--demo", "--json-lines", "--explain", "-0", "-",
                       stdin="\0".join(paths).encode())
        for result in (by_argument, by_stdin):
            self.assertEqual(result.returncode, 1, result.stderr)  # one path refused
            got = objects(result.stdout)
            self.assertEqual([o.get("result") for o in got], expected)
            self.assertEqual(got[1]["refused"]["reason"], "dot-component")
            self.assertEqual(got[2]["mapping"]["section"], "opt.tools-N")
            self.assertIsNone(got[3]["var_fold"])
            for o in got:
                if o["result"] is not None:
                    self.assertEqual(replay(o, TABLE), o["result"])
            self.assert_torn_down(result.stderr.decode())

    def test_reverse_names_every_place_and_the_layer_that_holds_the_file(self):
        # (path, the place that holds it, its layer, its place among the lowers)
        cases = [
            ("/opt/tools/etc/tool.conf", LAYERS + "/tools-upper/etc/tool.conf", "upper", None),
            ("/opt/tools/bin/tool", LAYERS + "/tools-base/bin/tool", "lower", 1),
            ("/opt/tools/share/doc", LAYERS + "/tools-extra/share/doc", "lower", 2),
            ("/var/log/messages", VAR + "/log/messages", None, None),
            ("/opt/tools/quelt-none", None, None, None),
        ]
        result = run("--demo", "--json-lines", "--reverse", *[c[0] for c in cases], "rel/x")
        self.assertEqual(result.returncode, 1, result.stderr)  # rel/x is refused
        got = objects(result.stdout)
        self.assertEqual([o["type"] for o in got], ["reverse"] * (len(cases) + 1))
        self.assertEqual(got[-1]["refused"]["reason"], "relative")
        for o, (path, holder, layer, lower) in zip(got, cases):
            self.assertEqual(o["path"], path)
            held = [p for p in o["places"] if p["holds"]]
            self.assertEqual([p["stored"] for p in held], [holder] if holder else [], path)
            if held:
                self.assertEqual((held[0]["layer"], held[0]["lower"]), (layer, lower))
            for place in o["places"]:  # each place maps onto the path
                # A place below a /var alias reaches the path by the fold.
                folded = place["stored"].endswith("/var" + path)
                steps = {"path": place["stored"], "kept": None, "tmproot": None,
                         "mapping": place["mapping"],
                         "var_fold": "/var" + path[:path.index("/", 1) + 1] if folded else None}
                self.assertEqual(replay(steps, TABLE), path)
        overlay = [p["layer"] for p in got[0]["places"] if p["layer"]]
        self.assertEqual(overlay, ["upper", "lower", "lower"])  # the order overlayfs looks
        # The place of /var's content on the disk, then its propagated copy.
        self.assertEqual([p["stored"] for p in got[3]["places"]][:2],
                         [VAR + "/log/messages", DEPLOY + "/var/log/messages"])
        explained = run("--demo", "--reverse", "--explain", "/opt/tools/bin/tool")
        self.assertIn("  lower 1:  " + LAYERS + "/tools-base/bin/tool  (holds it)\n"
                      "            from " + LAYERS + "/tools-base -> /opt/tools  "
                      "(overlay section [opt.tools-N], read as opt/tools-N)\n",
                      explained.stdout.decode())
        self.assertIn("  held by:  " + LAYERS + "/tools-base/bin/tool\n", explained.stdout.decode())
        self.assert_torn_down(explained.stdout.decode())

    def test_table_alone(self):
        result = run("--demo", "--table")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn(table_text(with_devices(TABLE, text_devices(out), disk_device(out))), out)
        self.assertNotIn("result:", out)
        self.assert_torn_down(out)

    def interrupted_while_waiting_for_input(self, signum):
        demo = subprocess.Popen([TOOL, "--demo", "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out = b""
        deadline = time.monotonic() + 30
        # The layout is up once the demonstration describes it; then it
        # waits for the paths on standard input, which never come.
        while b"system-ovl.conf" not in out and time.monotonic() < deadline:
            if select.select([demo.stdout], [], [], 1)[0]:
                chunk = os.read(demo.stdout.fileno(), 4096)
                if not chunk:
                    break
                out += chunk
        self.assertIn(b"system-ovl.conf", out)
        top = demo_top(out.decode())
        self.assertTrue(os.path.isdir(top))
        demo.send_signal(signum)
        rest, err = demo.communicate(timeout=30)
        demo.stdin.close()
        self.assertEqual(demo.returncode, -signum)
        self.assertIn(b"interrupted; the demonstration is torn down", err)
        self.assert_torn_down((out + rest).decode())

    def assert_no_new_demo_left(self, before, why):
        """Every demonstration directory made since before is gone again."""
        new = set(n for n in os.listdir("/tmp") if n.startswith("quelt-demo-")) - before
        for name in new:
            for _ in range(100):
                if not leftovers("/tmp/" + name):
                    break
                time.sleep(0.02)
            self.assertEqual(leftovers("/tmp/" + name), [], why)

    def test_sigterm_tears_the_layout_down(self):
        self.interrupted_while_waiting_for_input(signal.SIGTERM)

    def test_sigint_tears_the_layout_down(self):
        self.interrupted_while_waiting_for_input(signal.SIGINT)

    def test_a_signal_at_any_moment_leaves_nothing_behind(self):
        for delay in (0.0, 0.002, 0.005, 0.01, 0.02, 0.04):
            before = set(n for n in os.listdir("/tmp") if n.startswith("quelt-demo-"))
            demo = subprocess.Popen([TOOL, "--demo"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
            time.sleep(delay)
            demo.send_signal(signal.SIGTERM)
            out, err = demo.communicate(timeout=30)
            self.assertIn(demo.returncode, (0, -signal.SIGTERM), err)
            self.assert_no_new_demo_left(before, (delay, out, err))
            if b"(below " in out:
                self.assert_torn_down(out.decode())

    def test_a_reader_that_goes_away_leaves_nothing_behind(self):
        # As `quelt-normalize --demo | head -1`, at each point of the run; the
        # program ends silently by SIGPIPE after its teardown.
        for args, lines in [(["--demo"], 1), (["--demo"], 20), (["--demo", "--json-lines"], 1),
                            (["--demo"], 0)]:
            with self.subTest(args=args, lines=lines):
                before = set(n for n in os.listdir("/tmp") if n.startswith("quelt-demo-"))
                with subprocess.Popen([TOOL, *args], stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE) as demo:
                    read = [demo.stdout.readline() for _ in range(lines)]
                    demo.stdout.close()
                    err = demo.stderr.read().decode()
                    demo.wait(timeout=30)
                self.assertEqual(demo.returncode, -signal.SIGPIPE, err)
                self.assertNotIn("quelt-normalize:", err)
                self.assert_no_new_demo_left(before, (read, err))

    def test_output_that_cannot_be_written_gives_status_1(self):
        for args in (["--demo"], ["--demo", "--json-lines"]):
            before = set(n for n in os.listdir("/tmp") if n.startswith("quelt-demo-"))
            with open("/dev/full", "wb") as full:
                result = subprocess.run([TOOL, *args], stdout=full, stderr=subprocess.PIPE,
                                        timeout=60)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn(b"quelt-normalize: cannot write to standard output: "
                          b"No space left on device\n", result.stderr)
            self.assertEqual(result.stderr.count(b"cannot write"), 1, result.stderr)
            self.assert_no_new_demo_left(before, result.stderr)

    def test_says_plainly_that_it_needs_root(self):
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            self.skipTest("no setpriv to drop root")
        result = subprocess.run([setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                 TOOL, "--demo"], capture_output=True)
        if result.returncode == 127 or b"Permission denied" in result.stderr:
            self.skipTest("the program cannot run as nobody here")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertTrue(result.stderr.startswith(b"quelt-normalize: --demo needs root"),
                        result.stderr)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    if os.geteuid() != 0 or not os.path.exists("/dev/loop-control") \
            or shutil.which("mkfs.ext4") is None:
        print("skipped: needs root, loop devices and mkfs.ext4")
        sys.exit(SKIPPED)
    unittest.main()

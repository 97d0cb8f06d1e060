#!/usr/bin/env python3
"""quelt-normalize --json-lines, parsed back: a first line that names the
schema, then one object per path or per mapping, each of the shape the
schema gives its type, every line valid UTF-8 and valid JSON, and the exact
bytes of any path recovered with the "surrogateescape" error handler;
--json, the same objects in one document.

usage: quelt_normalize_json_test.py <quelt-normalize>
"""
import base64
import json
import os
import subprocess
import sys
import unittest

TOOL = None


def run(*args, stdin=b""):
    env = dict(os.environ)
    env.pop("QUELT_LOG_LEVEL", None)
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, env=env)


STRING, NULL, OBJECT, BOOL = str, type(None), dict, bool
REASON = {"reason": (STRING,), "message": (STRING,)}
BYTES = (STRING, NULL)  # the base64 of a path that is no UTF-8, beside its text
MAPPING = {"type": (STRING,), "from": (STRING,), "to": (STRING,), "origin": (STRING,),
           "section": (STRING, NULL), "section_path": (STRING, NULL), "device": (STRING, NULL),
           "root": (STRING, NULL), "from_bytes": BYTES, "to_bytes": BYTES, "root_bytes": BYTES}
PLACE = {"stored": (STRING,), "stored_bytes": BYTES, "mapping": (MAPPING, NULL),
         "layer": (STRING, NULL),
         "lower": (int, NULL), "exists": (BOOL,), "holds": (BOOL,)}
# Schema 2, as quelt-normalize(1) gives it: the keys of each type of object
# and the JSON types of their values; a nested object stands for its keys.
SCHEMA = {
    "schema": {"type": (STRING,), "schema": (int,)},
    "path": {"type": (STRING,), "path": (STRING,), "result": (STRING, NULL),
             "refused": (REASON, NULL), "path_bytes": BYTES, "result_bytes": BYTES},
    "explained path": {"type": (STRING,), "path": (STRING,), "result": (STRING, NULL),
                       "refused": (REASON, NULL), "kept": (REASON, NULL),
                       "tmproot": (STRING, NULL), "mapping": (MAPPING, NULL),
                       "covered": (list,), "var_fold": (STRING, NULL), "path_bytes": BYTES,
                       "result_bytes": BYTES, "tmproot_bytes": BYTES},
    "mapping": MAPPING,
    "reverse": {"type": (STRING,), "path": (STRING,), "refused": (REASON, NULL),
                "places": (list,), "path_bytes": BYTES},
}
REASONS = {"empty", "nul-byte", "dot-component", "too-long", "relative", "root", "library",
           "batch"}


def conforms(value, allowed):
    for kind in allowed:
        if isinstance(kind, dict):
            if isinstance(value, dict) and set(value) == set(kind) and all(
                    conforms(value[k], kind[k]) for k in kind):
                return True
        elif kind is int:
            if isinstance(value, int) and not isinstance(value, bool):
                return True
        elif kind is bool:
            if isinstance(value, bool):
                return True
        elif isinstance(value, kind):
            return True
    return False


def check_shape(o):
    kind = o.get("type")
    if kind == "path" and "kept" in o:
        kind = "explained path"
    assert kind in SCHEMA, o
    keys = SCHEMA[kind]
    assert set(o) == set(keys), (sorted(o), sorted(keys))
    for key, allowed in keys.items():
        assert conforms(o[key], allowed), (key, o)
    for place in o.get("places", []):
        assert conforms(place, (PLACE,)), place
    for key in ("refused", "kept"):
        if isinstance(o.get(key), dict):
            assert o[key]["reason"] in REASONS, o
    if kind.endswith("path"):
        assert (o["result"] is None) != (o["refused"] is None), o


def objects(stdout):
    """The JSON lines of stdout after the schema line, each checked against
    the schema; each must be strict UTF-8."""
    text = stdout.decode("utf-8")  # raises on a byte that is no UTF-8
    assert text.endswith("\n"), repr(text[-20:])
    lines = [json.loads(line) for line in text.splitlines()]
    assert lines[0] == {"type": "schema", "schema": 2}, lines[0]
    for o in lines:
        check_shape(o)
    return lines[1:]


def raw(text):
    """The bytes a JSON string stands for."""
    return text.encode("utf-8", "surrogateescape")


# Paths whose answer is the path itself on a live system without odd mounts
# below /quelt-none, each byte sequence a case of its own.
BYTE_CASES = [
    b"relative/x",
    b"/quelt-none/plain",
    "/quelt-none/caf\u00e9/\u65e5\u672c/\U0001f600".encode(),  # 2, 3 and 4 bytes
    b"/quelt-none/quote\"back\\slash",
    b"/quelt-none/ctl\x01\x1f\x7f\ttab",
    b"/quelt-none/latin1-\xe9",  # a lead byte without its continuation
    b"/quelt-none/lone-\x80-\xbf",  # continuation bytes alone
    b"/quelt-none/overlong-\xc0\xaf-\xe0\x80\xaf",
    b"/quelt-none/surrogate-\xed\xa0\x80",  # UTF-8 of U+D800 is no UTF-8
    b"/quelt-none/too-high-\xf4\x90\x80\x80",
    b"/quelt-none/cut-\xe2\x82",
    b"/quelt-none/\xff\xfe",
]


class JsonLines(unittest.TestCase):
    def test_arguments_come_back_byte_for_byte(self):
        result = run("--json-lines", *BYTE_CASES)
        self.assertEqual(result.returncode, 0, result.stderr)
        got = objects(result.stdout)
        self.assertEqual([raw(o["path"]) for o in got], BYTE_CASES)
        self.assertEqual([raw(o["result"]) for o in got], BYTE_CASES)
        for o in got:
            self.assertEqual(o["type"], "path")
        # Beside the text, the base64 of the bytes where they are no UTF-8,
        # for readers (jq) that turn the lone surrogates into U+FFFD.
        for o, path in zip(got, BYTE_CASES):
            try:
                path.decode("utf-8")
                expected = None
            except UnicodeDecodeError:
                expected = base64.b64encode(path).decode()
            self.assertEqual((o["path_bytes"], o["result_bytes"]), (expected, expected), path)

    def test_well_formed_text_stays_text_and_only_bad_bytes_are_escaped(self):
        line = run("--json-lines", BYTE_CASES[2], BYTE_CASES[5]).stdout.decode()
        self.assertIn("caf\u00e9/\u65e5\u672c/\U0001f600", line)  # written as it is
        self.assertIn("latin1-\\udce9", line)
        self.assertNotIn("\\u00e9", line)

    def test_newlines_and_bad_bytes_on_standard_input_with_null(self):
        paths = [b"/quelt-none/new\nline", b"/quelt-none/\xc3", b"/quelt-none/x/../y", b"b"]
        result = run("-0", "--json-lines", stdin=b"\0".join(paths) + b"\0")
        self.assertEqual(result.returncode, 1)
        got = objects(result.stdout)
        self.assertEqual([raw(o["path"]) for o in got], paths)
        self.assertEqual(raw(got[0]["result"]), paths[0])
        self.assertEqual(got[2], {"type": "path", "path": "/quelt-none/x/../y", "result": None,
                                  "path_bytes": None, "result_bytes": None,
                                  "refused": {"reason": "dot-component",
                                              "message": 'it has a "." or ".." component'}})
        self.assertEqual(result.stderr.decode(),
                         'quelt-normalize: path 3: refused /quelt-none/x/../y: '
                         'it has a "." or ".." component\n')

    def test_refusals_keep_their_place_with_a_code_and_the_words(self):
        long = "/" + "x" * 4095
        for explain in ((), ("--explain",)):
            result = run("--json-lines", *explain, "a", "", "/x/./y", long, "b")
            self.assertEqual(result.returncode, 1)
            got = objects(result.stdout)
            self.assertEqual([o["path"] for o in got], ["a", "", "/x/./y", long, "b"])
            self.assertEqual([o["result"] for o in got], ["a", None, None, None, "b"])
            self.assertEqual([o["refused"] and o["refused"]["reason"] for o in got],
                             [None, "empty", "dot-component", "too-long", None])
            self.assertEqual(got[1]["refused"]["message"], "it is empty")
        result = run("--json-lines", stdin=b"/a\0b\n")
        self.assertEqual(objects(result.stdout)[0]["refused"]["reason"], "nul-byte")

    def test_explanations_end_in_the_answer_of_the_plain_run(self):
        paths = ["/tmproot/quelt-none/x", "/var/tmp/quelt-none", "rel/x", "/", "/etc/hosts"]
        plain = run(*paths)
        explained = run("--json-lines", "--explain", *paths)
        self.assertEqual(explained.returncode, 0, explained.stderr)
        got = objects(explained.stdout)
        self.assertEqual([o["path"] for o in got], paths)
        self.assertEqual([o["result"] for o in got], plain.stdout.decode().splitlines())
        self.assertEqual(got[0]["tmproot"], "/sysroot/quelt-none/x")
        self.assertIsNone(got[1]["var_fold"])  # the test machine's /tmp is no link
        self.assertEqual(got[2]["kept"], {"reason": "relative", "message": "relative path"})
        self.assertEqual(got[3]["kept"], {"reason": "root", "message": "root path"})
        self.assertIsNone(got[4]["kept"])

    def test_table_objects_longest_from_prefix_first(self):
        result = run("--json-lines", "--table")
        got = objects(result.stdout)
        # 1, as findmnt when it finds nothing, where there is no mapping.
        self.assertEqual(result.returncode, 0 if got else 1, result.stderr)
        for o in got:
            self.assertEqual(o["type"], "mapping")
            self.assertIn(o["origin"], ("bind-mount", "kept", "overlay"))
            self.assertEqual(o["section"] is None, o["origin"] != "overlay")
            # A place of a mount's content names its file system and root.
            if o["origin"] == "bind-mount":
                self.assertRegex(o["device"], r"^\d+:\d+$")
                self.assertTrue(o["root"].startswith("/"), o)
            else:
                self.assertEqual((o["device"], o["root"]), (None, None))
            if o["origin"] == "kept":
                self.assertEqual(o["from"], o["to"])
        lengths = [len(raw(o["from"])) for o in got]
        self.assertEqual(lengths, sorted(lengths, reverse=True))


    def test_reverse_of_paths_that_no_mapping_gives(self):
        # /quelt-none is under no mount point of its own: the root mapping,
        # if there is one, gives it, else it is stored under its own name.
        result = run("--json-lines", "--reverse", "/quelt-none/x", "rel", "/a/../b")
        self.assertEqual(result.returncode, 1)
        got = objects(result.stdout)
        self.assertEqual([o["type"] for o in got], ["reverse"] * 3)
        self.assertTrue(got[0]["places"])
        self.assertFalse(any(p["holds"] or p["exists"] for p in got[0]["places"]))
        self.assertEqual([o["refused"] and o["refused"]["reason"] for o in got],
                         [None, "relative", "dot-component"])
        self.assertEqual(got[1]["places"], [])


class JsonDocument(unittest.TestCase):
    # --json is one document that holds the objects --json-lines writes, in
    # the same order; -n leaves out the schema line of --json-lines alone.
    def test_holds_the_objects_of_the_lines(self):
        for args in [BYTE_CASES, ["--explain", "a", "", "/var/tmp/x"], ["--table"],
                     ["--reverse", "/quelt-none/x", "rel"]]:
            with self.subTest(args=args[:2]):
                lines = run("--json-lines", *args)
                document = run("--json", *args)
                self.assertEqual(document.returncode, lines.returncode, document.stderr)
                whole = json.loads(document.stdout.decode("utf-8"))
                self.assertEqual(list(whole), ["schema", "records"])
                self.assertEqual(whole["schema"], 2)
                for o in whole["records"]:
                    check_shape(o)
                self.assertEqual(whole["records"], objects(lines.stdout))
                self.assertEqual(run("-J", *args).stdout, document.stdout)
                headless = run("--json-lines", "-n", *args)
                self.assertEqual(headless.stdout.splitlines(), lines.stdout.splitlines()[1:])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()

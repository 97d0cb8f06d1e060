#!/usr/bin/env python3
"""quelt-normalize --json, parsed back: one object per path or per mapping,
every line valid UTF-8 and valid JSON, and the exact bytes of any path
recovered with the "surrogateescape" error handler.

usage: quelt_normalize_json_test.py <quelt-normalize>
"""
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


def objects(stdout):
    """The JSON lines of stdout; each must be strict UTF-8."""
    text = stdout.decode("utf-8")  # raises on a byte that is no UTF-8
    assert text == "" or text.endswith("\n"), repr(text[-20:])
    return [json.loads(line) for line in text.splitlines()]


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
        result = run("--json", *BYTE_CASES)
        self.assertEqual(result.returncode, 0, result.stderr)
        got = objects(result.stdout)
        self.assertEqual([raw(o["path"]) for o in got], BYTE_CASES)
        self.assertEqual([raw(o["result"]) for o in got], BYTE_CASES)
        for o in got:
            self.assertEqual(set(o), {"path", "result"})

    def test_well_formed_text_stays_text_and_only_bad_bytes_are_escaped(self):
        line = run("--json", BYTE_CASES[2], BYTE_CASES[5]).stdout.decode()
        self.assertIn("caf\u00e9/\u65e5\u672c/\U0001f600", line)  # written as it is
        self.assertIn("latin1-\\udce9", line)
        self.assertNotIn("\\u00e9", line)

    def test_newlines_and_bad_bytes_on_standard_input_with_null(self):
        paths = [b"/quelt-none/new\nline", b"/quelt-none/\xc3", b"/quelt-none/x/../y", b"b"]
        result = run("-0", "--json", stdin=b"\0".join(paths) + b"\0")
        self.assertEqual(result.returncode, 1)
        got = objects(result.stdout)
        self.assertEqual([raw(o["path"]) for o in got], paths)
        self.assertEqual(raw(got[0]["result"]), paths[0])
        self.assertEqual(got[2], {"path": "/quelt-none/x/../y",
                                  "refused": 'it has a "." or ".." component'})
        self.assertEqual(result.stderr.decode(),
                         'quelt-normalize: path 3: refused /quelt-none/x/../y: '
                         'it has a "." or ".." component\n')

    def test_refusals_keep_their_place(self):
        result = run("--json", "a", "", "/x/./y", "b")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(objects(result.stdout), [
            {"path": "a", "result": "a"},
            {"path": "", "refused": "it is empty"},
            {"path": "/x/./y", "refused": 'it has a "." or ".." component'},
            {"path": "b", "result": "b"},
        ])

    def test_explanations_end_in_the_answer_of_the_plain_run(self):
        paths = ["/tmproot/quelt-none/x", "/var/tmp/quelt-none", "rel/x", "/", "/etc/hosts"]
        plain = run(*paths)
        explained = run("--json", "--explain", *paths)
        self.assertEqual(explained.returncode, 0, explained.stderr)
        got = objects(explained.stdout)
        self.assertEqual([o["path"] for o in got], paths)
        self.assertEqual([o["result"] for o in got], plain.stdout.decode().splitlines())
        for o in got:
            self.assertEqual(set(o), {"path", "result", "kept", "tmproot", "mapping",
                                      "var_fold"})
        self.assertEqual(got[0]["tmproot"], "/sysroot/quelt-none/x")
        self.assertEqual(got[1]["var_fold"], "/var/tmp/")
        self.assertEqual(got[2]["kept"], "relative path")
        self.assertEqual(got[3]["kept"], "root path")
        self.assertIsNone(got[4]["kept"])

    def test_table_objects_longest_from_prefix_first(self):
        result = run("--json", "--table")
        self.assertEqual(result.returncode, 0, result.stderr)
        got = objects(result.stdout)
        for o in got:
            self.assertEqual(set(o), {"from", "to", "origin", "section"})
            self.assertIn(o["origin"], ("bind mount", "overlay"))
            self.assertEqual(o["section"] is None, o["origin"] == "bind mount")
        lengths = [len(raw(o["from"])) for o in got]
        self.assertEqual(lengths, sorted(lengths, reverse=True))


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()

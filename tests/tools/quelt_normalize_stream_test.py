#!/usr/bin/env python3
"""quelt-normalize as a co-process: each path written to it is answered
while the input stays open, one record for each, a refused one too, as soon
as no more input is waiting; a long input in full flow is still answered in
batches of what is there.

usage: quelt_normalize_stream_test.py <quelt-normalize>
"""
import json
import os
import re
import select
import subprocess
import sys
import time
import unittest

TOOL = None
# Far more than the program may wait for a pause in its input.
PATIENCE = 5.0


class CoProcess:
    def __init__(self, *args):
        env = dict(os.environ)
        env.pop("QUELT_LOG_LEVEL", None)
        self.process = subprocess.Popen([TOOL, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.pending = b""

    def ask(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def answer(self, end=b"\n"):
        """The next record, as soon as it comes; fails after PATIENCE."""
        deadline = time.monotonic() + PATIENCE
        while end not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise AssertionError(f"no answer within {PATIENCE} s: {self.pending!r}")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"output ended: {self.pending!r}")
            self.pending += chunk
        record, self.pending = self.pending.split(end, 1)
        return record

    def close(self):
        self.process.stdin.close()
        with self.process:
            rest = self.process.stdout.read()
            err = self.process.stderr.read()
        return self.process.returncode, self.pending + rest, err


class Streaming(unittest.TestCase):
    def test_each_line_is_answered_while_the_input_stays_open(self):
        tool = CoProcess()
        for path, expected in [(b"/var/tmp/a", b"/var/tmp/a"), (b"/a/../b", b""),
                               (b"/var/opt/c", b"/var/opt/c")]:
            started = time.monotonic()
            tool.ask(path + b"\n")
            self.assertEqual(tool.answer(), expected)
            self.assertLess(time.monotonic() - started, PATIENCE)
        status, rest, err = tool.close()
        self.assertEqual((status, rest), (1, b""))
        self.assertEqual(err, b'quelt-normalize: line 2: refused /a/../b: '
                              b'it has a "." or ".." component\n')

    def test_an_answer_comes_as_soon_as_no_more_input_waits(self):
        # One path at a time, each written once the one before is answered:
        # a program that waited for more input after each path (20 ms, say)
        # would take 2 s for the hundred; the library's call budget (100 at
        # once) lets all go at once.
        tool = CoProcess()
        started = time.monotonic()
        for i in range(100):
            tool.ask(b"/var/tmp/%d\n" % i)
            self.assertEqual(tool.answer(), b"/var/tmp/%d" % i)
        elapsed = time.monotonic() - started
        self.assertEqual(tool.close()[:2], (0, b""))
        self.assertLess(elapsed, 1.5)

    def test_a_batch_is_what_waits_at_once(self):
        # Paths written together go as one batch (the library logs each
        # batch's size at level 1).
        tool = CoProcess("--verbose", "--verbose")
        tool.ask(b"/var/tmp/a\n")
        self.assertEqual(tool.answer(), b"/var/tmp/a")
        tool.ask(b"/var/tmp/b\n/var/tmp/c\n/var/tmp/d\n")
        self.assertEqual([tool.answer() for _ in range(3)], [b"/var/tmp/b", b"/var/tmp/c", b"/var/tmp/d"])
        status, rest, err = tool.close()
        self.assertEqual((status, rest), (0, b""))
        sizes = re.findall(rb"start batch path normalize, total count: (\d+)$", err, re.M)
        self.assertEqual(sizes[0], b"1")
        self.assertEqual(sum(map(int, sizes)), 4)

    def test_with_null_and_json_too(self):
        tool = CoProcess("-0")
        tool.ask(b"/var/mnt/x\0")
        self.assertEqual(tool.answer(b"\0"), b"/var/mnt/x")
        tool.ask(b"\0")
        self.assertEqual(tool.answer(b"\0"), b"")
        self.assertEqual(tool.close()[0], 1)
        tool = CoProcess("--json-lines", "--explain")
        self.assertEqual(json.loads(tool.answer()), {"type": "schema", "schema": 2})
        tool.ask(b"/var/srv/y\n")
        # the test machine's /srv is no link to /var/srv: no fold
        self.assertIsNone(json.loads(tool.answer())["var_fold"])
        self.assertEqual(tool.close()[:2], (0, b""))

    def test_a_pause_in_a_pipe_answers_what_came_before_it(self):
        started = time.monotonic()
        writer = subprocess.Popen(["sh", "-c", "echo /var/tmp/a; sleep 1; echo /var/tmp/b"],
                                  stdout=subprocess.PIPE)
        with writer, subprocess.Popen([TOOL], stdin=writer.stdout,
                                      stdout=subprocess.PIPE) as normalize:
            writer.stdout.close()
            first = normalize.stdout.readline()
            elapsed = time.monotonic() - started
            self.assertEqual(first, b"/var/tmp/a\n")
            self.assertLess(elapsed, 0.8)  # before the second path was written
            self.assertEqual(normalize.stdout.read(), b"/var/tmp/b\n")
        self.assertEqual(normalize.returncode, 0)

    def test_input_that_never_pauses_is_still_answered_while_it_flows(self):
        # As tail -f of a busy log: a path every 5 ms for 2 s.
        writer = subprocess.Popen(["sh", "-c", "i=0; while [ $i -lt 400 ]; do "
                                   "echo /var/tmp/$i; i=$((i+1)); sleep 0.005; done"],
                                  stdout=subprocess.PIPE)
        started = time.monotonic()
        with writer, subprocess.Popen([TOOL], stdin=writer.stdout,
                                      stdout=subprocess.PIPE) as normalize:
            writer.stdout.close()
            first = normalize.stdout.readline()
            self.assertEqual(first, b"/var/tmp/0\n")
            self.assertLess(time.monotonic() - started, 1.0)
            self.assertIsNone(writer.poll(), "the writer ended before the first answer")
            rest = normalize.stdout.read()
        self.assertEqual(first + rest, b"".join(b"/var/tmp/%d\n" % i for i in range(400)))
        self.assertEqual(normalize.returncode, 0)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""Every example of the manual pages quelt-normalize(1) and quelt_core(3),
run as a reader would run it: each command of the first page (a line that
begins with "$ " or "# " in a block of literal lines) in a root of its own
laid out as the page's image-based system is, its output compared with the
lines the page gives below it (device numbers aside, which are the page's
system's); the C program of the second page built with the command and the
CMake lines the page gives, against the library installed from this build,
and run in that root.

A command whose page gives no output must succeed; one whose output shows a
refusal ends with status 1. A command with --poll watches the process of -N
until the test ends that process.

Needs root; exits 77 (skipped) without it.

usage: man_examples_test.py <quelt-normalize> <build dir> <source dir> [<sanitizer>]

With a sanitizer named (the build's), the library page's program is left
out: built as the page says, it would load the sanitizer's runtime too late.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = BUILD = SOURCE = None
SANITIZER = ""
SKIPPED = 77
OWN_ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_root.sh")

# Examples whose behaviour this build does not have yet, with why.
PENDING = {}

CONFIG = """[General]
Deploy = d1
Mode = normal
[Overlay]
StageSystem = /sysroot
PathPre = <stage>/layers/<Deploy>
[opt.tools-N]
LowerDir = <PathPre>/tools-base : <PathPre>/tools-extra
UpperDir = <PathPre>/tools-upper
MergeDir = /opt/tools
"""
# The pages' system: the disk at /sysroot (a tmpfs here), the deployment's
# var bound at /var, an overlay at /opt/tools of the layers CONFIG lists, a
# tmpfs on the disk below the deployment's var (a mount that shows its
# content nowhere else) and one over /var/home.
LAYOUT = r'''
mkdir -p "$ROOT/sysroot" "$ROOT/var" "$ROOT/opt/tools"
mount -t tmpfs quelt-disk "$ROOT/sysroot"
var=$ROOT/sysroot/ostree/deploy/os/var
layers=$ROOT/sysroot/layers/d1
mkdir -p "$var/log" "$var/cache/scratch" "$var/home/alice" "$var/tmp" \
    "$layers/tools-base/bin" "$layers/tools-extra" "$layers/tools-upper/etc" "$layers/work"
echo boot >"$var/log/messages"
echo notes >"$var/home/alice/notes"
echo tool >"$layers/tools-base/bin/tool"
echo conf >"$layers/tools-upper/etc/tool.conf"
mount --bind "$var" "$ROOT/var"
mount -t tmpfs quelt-scratch "$var/cache/scratch"
mount -t tmpfs quelt-home "$ROOT/var/home"
chroot "$ROOT" mount -t overlay overlay -o lowerdir=/sysroot/layers/d1/tools-base:/sysroot/layers/d1/tools-extra,upperdir=/sysroot/layers/d1/tools-upper,workdir=/sysroot/layers/d1/work /opt/tools
'''
ESCAPES = {r"\-": "-", r"\(aq": "'", r"\e": "\\", r"\(dq": '"', r"\&": "", r"\~": " ",
           r"\ ": " ", r"\fB": "", r"\fI": "", r"\fR": "", r"\fP": ""}


def plain(line):
    """A line of roff source as the page shows it; an escape not known
    here fails the test rather than being guessed at."""
    out, i = "", 0
    while i < len(line):
        if line[i] != "\\":
            out += line[i]
            i += 1
            continue
        for escape, text in ESCAPES.items():
            if line.startswith(escape, i):
                out += text
                i += len(escape)
                break
        else:
            raise ValueError(f"an escape this test does not know: {line[i:i + 4]!r} in {line!r}")
    return out


def blocks(page, begin, end):
    """The blocks of literal lines of the page, as shown."""
    found, current = [], None
    with open(page, encoding="utf-8") as source:
        for line in source.read().splitlines():
            if line.strip() == begin:
                current = []
            elif line.strip() == end and current is not None:
                found.append(current)
                current = None
            elif current is not None and not line.startswith("."):
                current.append(plain(line))
    return found


def commands(page):
    """(prompt, command, expected lines) for each command of the page."""
    examples = []
    for block in blocks(page, ".nf", ".fi"):
        if not block or block[0][:2] not in ("$ ", "# "):
            continue
        for line in block:
            if line[:2] in ("$ ", "# ") and not (examples and examples[-1][1].endswith("|")
                                                  and not examples[-1][2]):
                examples.append((line[0], line[2:], []))
            elif examples and examples[-1][1].endswith("|") and not examples[-1][2]:
                examples[-1] = (examples[-1][0], examples[-1][1] + " " + line.strip(), [])
            else:
                examples[-1][2].append(line)
    return examples


def without_devices(text):
    return re.sub(r"\b\d+:\d+\b", "N:N", text)


def install_prefix(work):
    prefix = os.path.join(work, "prefix")
    for component in ("runtime", "dev"):
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, "--component", component],
                       check=True, capture_output=True)
    return prefix


class ManualPageExamples(unittest.TestCase):
    def test_every_example_of_both_pages(self):
        tool_page = os.path.join(SOURCE, "man", "quelt-normalize.1")
        library_page = os.path.join(SOURCE, "man", "quelt_core.3")
        examples = commands(tool_page)
        self.assertGreaterEqual(len(examples), 10)
        with tempfile.TemporaryDirectory() as work:
            os.chmod(work, 0o755)
            programs = [] if SANITIZER else self.build_library_examples(work, library_page)
            config = os.path.join(work, "system-ovl.conf")
            with open(config, "w") as out:
                out.write(CONFIG)
            script = ['PATH="$1:$PATH"', "cd /",
                      "cp /bin/sleep /tmp/containerd-shim && /tmp/containerd-shim 300 & shim=$!"]
            run = []
            for number, (_, command, expected) in enumerate(examples):
                if command in PENDING:
                    print(f"not run yet ({PENDING[command]}): {command}")
                    continue
                out = os.path.join(work, f"out.{number}")
                if "--poll" in command:
                    script.append(f"( {command} ) >{out} 2>&1 & sleep 1; kill $shim; wait $!; "
                                  f"echo $? >{out}.status")
                else:
                    script.append(f"( {command} ) >{out} 2>{out}.err; echo $? >{out}.status")
                run.append((number, command, expected, out))
            for number, program in enumerate(programs):
                out = os.path.join(work, f"program.{number}")
                script.append(f"{program} >{out} 2>{out}.err; echo $? >{out}.status")
                run.append((None, program, ["/var/log/messages"], out))
            script.append("kill $shim 2>/dev/null; true")
            result = subprocess.run(
                [OWN_ROOT, "--config", config, "--bind", os.path.dirname(TOOL), "--bind", work,
                 "--before", LAYOUT, "--", "/bin/sh", "-c", "\n".join(script), "examples",
                 os.path.dirname(TOOL)], capture_output=True, timeout=300)
            self.assertEqual(result.returncode, 0, result.stderr)
            for number, command, expected, out in run:
                with self.subTest(command):
                    with open(out + ".status") as status_file:
                        status = int(status_file.read())
                    with open(out, errors="replace") as output:
                        shown = output.read()
                    refused = any("refused:" in line for line in expected)
                    err = ""
                    if os.path.exists(out + ".err"):
                        with open(out + ".err", errors="replace") as errors:
                            err = errors.read()
                    self.assertEqual(status, 1 if refused else 0, shown + err)
                    if expected:
                        self.assertEqual(without_devices(shown).splitlines(),
                                         [without_devices(line) for line in expected], err)

    def build_library_examples(self, work, page):
        """The C program of quelt_core(3) built with the page's command and
        with its CMake lines; the programs built."""
        code = [b for b in blocks(page, ".EX", ".EE") if any("int main" in l for l in b)]
        build = [b for b in blocks(page, ".EX", ".EE") if b and b[0].startswith("cc ")]
        cmake = [b for b in blocks(page, ".EX", ".EE") if any("find_package" in l for l in b)]
        self.assertEqual((len(code), len(build), len(cmake)), (1, 1, 1))
        prefix = install_prefix(work)
        source = os.path.join(work, "c")
        os.mkdir(source)
        with open(os.path.join(source, "example.c"), "w") as out:
            out.write("\n".join(code[0]) + "\n")
        pc = glob.glob(os.path.join(prefix, "**", "quelt_core.pc"), recursive=True)
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc[0]))
        built = subprocess.run(["sh", "-c", "\n".join(build[0])], cwd=source, env=env,
                               capture_output=True)
        self.assertEqual(built.returncode, 0, built.stderr)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as out:
            out.write("cmake_minimum_required(VERSION 3.25)\nproject(example C)\n"
                      "add_executable(example example.c)\n" + "\n".join(cmake[0]) + "\n")
        for step in (["cmake", "-S", source, "-B", os.path.join(source, "build"),
                      f"-DCMAKE_PREFIX_PATH={prefix}"],
                     ["cmake", "--build", os.path.join(source, "build")]):
            done = subprocess.run(step, capture_output=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        libdir = os.path.dirname(glob.glob(os.path.join(prefix, "**", "libquelt_core.so.0"),
                                           recursive=True)[0])
        return [f"LD_LIBRARY_PATH={libdir} {os.path.join(source, 'a.out')}",
                f"LD_LIBRARY_PATH={libdir} {os.path.join(source, 'build', 'example')}"]


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    BUILD = os.path.abspath(sys.argv.pop(1))
    SOURCE = os.path.abspath(sys.argv.pop(1))
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        SANITIZER = sys.argv.pop(1)
    if os.geteuid() != 0 or shutil.which("unshare") is None \
            or subprocess.run(["unshare", "-m", "true"]).returncode != 0:
        print("skipped: needs root and unshare")
        sys.exit(SKIPPED)
    unittest.main()

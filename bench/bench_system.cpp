/*
 * Builds the mounts and the overlay configuration for a run when a BenchSystem is constructed. The
 * static helpers give paths as seen inside the root, and the constructor passes them through
 * layout_.outside() to reach the same places from outside. The names in overlayConfig() and in
 * upperLayer() and mergedDir() must stay in step, since the check before a run compares the two.
 */
#include "bench_system.h"

#include <cstdio>

namespace quelt_bench {

namespace {

std::string numbered(const char *format, unsigned i)
{
    // Text beyond 63 characters is cut. The widths in the formats are minimums: tool%02u gives
    // tool07 for 7 and tool123 for 123.
    char text[64];
    std::snprintf(text, sizeof text, format, i);
    return text;
}

std::string overlayConfig(unsigned sections)
{
    std::string text =
        "[General]\n"
        "Deploy = d1\n"
        "Mode = normal\n"
        "[Overlay]\n"
        "StageSystem = /sysroot\n"
        "PathPre = <stage>/layers/<Deploy>\n";
    for (unsigned i = 0; i < sections; ++i) {
        const std::string tool = numbered("tool%02u", i);
        text += "[opt." + tool + "-N]\n";
        text += "LowerDir = <PathPre>/" + tool + "-base : <PathPre>/" + tool + "-extra\n";
        text += "UpperDir = <PathPre>/" + tool + "-upper\n";
        text += "MergeDir = /opt/" + tool + "\n";
    }
    return text;
}

} // namespace

BenchSystem::BenchSystem(unsigned bindMounts, unsigned overlaySections)
    : layout_(sandbox_)
{
    quelt_sandbox::MountSandbox::writeFile(layout_.outside("/ostree/pkgs/system-ovl.conf"),
                                        overlayConfig(overlaySections));
    // 64 MiB of ext4 hold inodes enough for 5,000 directories and more.
    sandbox_.mount(sandbox_.addDisk(64), layout_.outside("/srv/bench"), "ext4");
    // Mounted before the binds below, because a tmpfs mounted over them later would hide them.
    sandbox_.mount("tmpfs", layout_.outside("/mnt/bench"), "tmpfs");
    for (unsigned i = 0; i < bindMounts; ++i) {
        const std::string source = layout_.outside(boundSource(i));
        quelt_sandbox::MountSandbox::makeDirs(source);
        sandbox_.bind(source, layout_.outside(boundTarget(i)));
    }
}

std::string BenchSystem::boundSource(unsigned i)
{
    return numbered("/srv/bench/d%04u", i);
}

std::string BenchSystem::boundTarget(unsigned i)
{
    return numbered("/mnt/bench/d%04u", i);
}

std::string BenchSystem::upperLayer(unsigned i)
{
    return numbered("/sysroot/layers/d1/tool%02u-upper", i);
}

std::string BenchSystem::mergedDir(unsigned i)
{
    return numbered("/opt/tool%02u", i);
}

} // namespace quelt_bench

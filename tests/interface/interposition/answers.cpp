// The answers of every exported function of the library, one line each, to
// be compared between a host program that defines nothing of the library's
// names and one that defines all of them wrongly (wrong_definitions.cpp):
// the library's own calls bind to its own definitions, so both get the same
// answers. Every function is reached through the library's handle, so that
// both programs call the library's definitions, not their own.
//
//   quelt-answers <scratch directory>
#include <dlfcn.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "mounts/base_path.h"
#include "mounts/block_device.h"
#include "mounts/full_source.h"
#include "mounts/mount_info.h"
#include "mounts/replace_target.h"
#include "normalize/batch_engine.h"
#include "normalize/dot_components.h"
#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/prefix_rewrite.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"
#include "overlay/value_expansion.h"
#include "quelt_core.h"

// Incremented by every wrong definition the host program has.
int g_hostCalls = 0;

// The library sends its log records to the loading program's function of this name. The empty body
// drops them, so a log record never becomes part of the output that is compared.
extern "C" void quelt_log_v2(int, int, const void *, const void *, const char *, int,
                             const char *, ...)
{
}

namespace {

// Set once in main() before the first answer is asked for; ours() looks up every symbol through
// it.
void *g_library = nullptr;

// The library's definition of a symbol, of the type of the declaration.
template <typename Function>
Function *ours(const char *symbol, Function *)
{
    // Given a handle, dlsym() searches that library and its dependencies, not the global scope
    // that starts at the executable. This is what keeps a host's own definition of the same name
    // from being found.
    void *found = dlsym(g_library, symbol);
    // A misspelt or changed symbol name ends the run with status 2, the same status main() returns
    // when the setup fails.
    if (found == nullptr) {
        std::fprintf(stderr, "quelt-answers: %s not found: %s\n", symbol, dlerror());
        std::exit(2);
    }
    // Nothing checks this cast: the symbol string and the declaration it is paired with must name
    // the same function, or the call is made with the wrong types.
    return reinterpret_cast<Function *>(found);
}
// The address of name only lets the compiler deduce the function type, and ours() ignores its
// value. In a host with its own definitions that address is the host's function, so it must not be
// called.
#define OURS(name, symbol) ours(symbol, &name)

// The quotes keep a null pointer apart from text: null gives NULL without quotes, an empty string
// gives a pair of quotes with nothing between them.
std::string shown(const char *text)
{
    return text == nullptr ? "NULL" : "\"" + std::string(text) + "\"";
}

// For results the caller has to release with free(). The text is copied first, and a null result
// is fine, since free() ignores it.
std::string taken(char *text)
{
    const std::string seen = shown(text);
    std::free(text);
    return seen;
}

// PathMap is an unordered map whose iteration order may differ between two programs with equal
// contents, so the entries are put in key order first. A map of /b to /y and /a to /x gives "2
// /a=/x /b=/y".
std::string sorted(const PathMap &map)
{
    const std::map<std::string, std::string> ordered(map.begin(), map.end());
    std::string text = std::to_string(map.size());
    for (const auto &[from, to] : ordered)
        text += " " + from + "=" + to;
    return text;
}

// A listing's entries, released; count is what the call set.
std::string listed(char **list, const int &count)
{
    std::vector<std::string> entries;
    // count has to be a reference: callers pass the listing call and the count it sets as
    // arguments of one call, in unspecified order of evaluation. Read here, it has its final
    // value; a copy could hold the value from before.
    for (int i = 0; list != nullptr && i < count; ++i) {
        entries.push_back(list[i] != nullptr ? list[i] : "(null)");
        std::free(list[i]);
    }
    std::free(list);
    // A directory is read in no promised order, so the entries are sorted to make equal listings
    // print equally.
    std::sort(entries.begin(), entries.end());
    std::string text = list == nullptr ? "NULL" : std::to_string(count);
    for (const std::string &entry : entries)
        text += " " + entry;
    return text;
}

void line(const std::string &name, const std::string &answer)
{
    std::printf("%s: %s\n", name.c_str(), answer.c_str());
}

void normalization()
{
    const auto normalize = OURS(pathNormalize, "pathNormalize");
    // Paths of different kinds go through the C entry point: with dot components, absolute,
    // relative and empty. A refusal shows as NULL.
    for (const char *path : {"/a/../etc/shadow", "/tmproot/etc/x", "/var/tmp/x", "relative",
                             "/sysroot/ostree/deploy/os/var/log/messages", ""})
        line(std::string("pathNormalize ") + path, taken(normalize(path)));
    const char *inputs[] = {"/tmproot/etc/x", "/var/opt/y", "/usr/lib/z"};
    path_normalize_result_t *batch = OURS(batchPathNormalize, "batchPathNormalize")(inputs, 3);
    std::string text = batch == nullptr ? "NULL" : std::to_string(batch->count);
    for (size_t i = 0; batch != nullptr && i < batch->count; ++i)
        text += " " + shown(batch->paths[i]);
    // The text already holds copies of the paths, so the batch can go back to the library's own
    // release function.
    OURS(freeBatchPathNormalize, "freeBatchPathNormalize")(batch);
    line("batchPathNormalize", text);
    // One path with a dot component stands beside a plain one: the line shows whether the batch as
    // a whole is refused or answered.
    const char *dotted[] = {"/x", "/a/./b"};
    line("batchPathNormalize dotted",
         OURS(batchPathNormalize, "batchPathNormalize")(dotted, 2) == nullptr ? "NULL" : "answered");

    // C++ functions have to be looked up by their mangled names, here those of libstdc++'s __cxx11
    // strings. A change to a parameter type changes the name, and ours() then ends the run until
    // the string is updated too.
    line("_pathNormalize", OURS(_pathNormalize, "_Z14_pathNormalizeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")("/tmproot/a"));
    std::string all;
    for (const std::string &r : OURS(_batchPathNormalize, "_Z19_batchPathNormalizeRKSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE")({"/tmproot/a", "/var/srv/b"}))
        all += " " + r;
    line("_batchPathNormalize", all);
    line("containsDotComponents", std::to_string(OURS(containsDotComponents, "_Z21containsDotComponentsRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")("/a/..")));
    // /tmprootfs begins with the text /tmproot but is not a path below it, so the answer shows
    // whether a prefix counts only at a component boundary.
    line("replaceBeginString", OURS(replaceBeginString, "_Z18replaceBeginStringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S6_")("/tmprootfs", "/tmproot", "/sysroot"));
    // Both /a/b and /a lie above /a/b/c, so the answer tells which of the two mappings was
    // applied.
    line("checkBindMountPoint", OURS(checkBindMountPoint, "_Z19checkBindMountPointRKSt6vectorISt4pairINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_ESaIS7_EERKS6_")({{"/a/b", "/x"}, {"/a", "/y"}}, "/a/b/c"));
    line("checkBindMountPoint1", OURS(checkBindMountPoint1, "_Z20checkBindMountPoint1RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")("/sysroot/ostree/deploy/os/var/x"));
    std::string list;
    // Printed in the order returned, without sorting as for the maps: here the order is part of
    // the answer.
    for (const MountMapping &m : OURS(sortedMappings, "_Z14sortedMappingsB5cxx11v")())
        list += " " + m.first + "=" + m.second;
    line("sortedMappings", list);
    line("mergeMountMappings", sorted(OURS(mergeMountMappings, "_Z18mergeMountMappingsB5cxx11v")()));
}

void mountTable(const std::string &scratch)
{
    line("processMountInfo", sorted(OURS(processMountInfo, "_Z16processMountInfoB5cxx11v")()));
    const std::string text = "  /a b/ \t";
    // The quotes make any blank left at either end visible; the space inside "/a b/" is there to
    // show what happens to inner blanks.
    line("trim", "\"" + OURS(trim, "_Z4trimRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")(text) + "\"");
    line("trimTrailingSlash", OURS(trimTrailingSlash, "_Z17trimTrailingSlashRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")("/a//"));
    line("canonicalizePath", OURS(canonicalizePath, "_Z16canonicalizePathRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")(scratch + "/tree/./sub/../sub"));
    std::string error;
    const bool device = OURS(isBlockDevice, "_Z13isBlockDeviceRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERS4_")(scratch + "/missing", error);
    line("isBlockDevice", std::to_string(device) + " " + error);
    // An entry built by hand needs no real device or mount. mnt_new_fs() gives the one reference
    // that mnt_unref_fs() drops below.
    libmnt_fs *fs = mnt_new_fs();
    mnt_fs_set_source(fs, "/dev/sda1/");
    mnt_fs_set_root(fs, "/x");
    line("getFullSource", OURS(getFullSource, "_Z13getFullSourceB5cxx11P9libmnt_fs")(fs));
    mnt_unref_fs(fs);
    // The mapping leads from a directory to one below it, so its result again begins with its own
    // key. The answer shows where resolution stops.
    const PathMap chain = {{scratch + "/tree", scratch + "/tree/sub"}};
    line("resolveBasePath", OURS(resolveBasePath, "_Z15resolveBasePathRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKSt13unordered_mapIS4_S4_St4hashIS4_ESt8equal_toIS4_ESaISt4pairIS5_S4_EEE")(scratch + "/tree", chain));
    line("replaceTarget", sorted(OURS(replaceTarget, "_Z13replaceTargetRKSt13unordered_mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_St4hashIS5_ESt8equal_toIS5_ESaISt4pairIKS5_S5_EEE")({{"/", "/sysroot/d"}, {"/var", "/sysroot/d/var"}})));
}

void overlay(const std::string &scratch)
{
    const std::string config = scratch + "/system-ovl.conf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before parseConfig reads it. The layer directories refer to PathPre, which itself
    // refers to other variables, so expansion has to go through more than one level.
    std::ofstream(config) << "[General]\nDeploy = d1\nMode = normal\n[Overlay]\n"
                             "StageSystem = /sysroot\nPathPre = <stage>/layers/<Deploy>\n"
                             "[opt.tools-N]\nLowerDir = <PathPre>/base : <PathPre>/extra\n"
                             "UpperDir = <PathPre>/upper\nMergeDir = /opt/tools\n";
    OverlayConfig parsed;
    const bool read = OURS(parseConfig, "_Z11parseConfigRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE11SystemStageRSt13unordered_mapIS4_S8_IS4_St6vectorIS4_SaIS4_EESt4hashIS4_ESt8equal_toIS4_ESaISt4pairIS5_SB_EEESD_SF_SaISG_IS5_SJ_EEE")(config, SystemStage::System, parsed);
    // Only the number of entries is printed, as the parsed configuration is unordered; its
    // contents show in the mappings made from it below.
    std::string sections = std::to_string(read) + " " + std::to_string(parsed.size());
    line("parseConfig", sections);
    std::string mode;
    // Kept in a variable so that the call has filled mode before the next statement reads it.
    const PathMap layers = OURS(getOverlayMountMappings, "_Z23getOverlayMountMappingsRKSt13unordered_mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES_IS5_St6vectorIS5_SaIS5_EESt4hashIS5_ESt8equal_toIS5_ESaISt4pairIKS5_S8_EEESA_SC_SaISD_ISE_SH_EEERS5_")(parsed, mode);
    line("getOverlayMountMappings", mode + " " + sorted(layers));
    line("replaceVariables", OURS(replaceVariables, "_Z16replaceVariablesRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKSt13unordered_mapIS4_S4_St4hashIS4_ESt8equal_toIS4_ESaISt4pairIS5_S4_EEE")("<A>/x", {{"A", "/a"}}));
    std::string split;
    for (const std::string &v : OURS(splitValues, "_Z11splitValuesRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")("a, b,c"))
        split += " " + v;
    line("splitValues", split);
}

// The steps build on each other: copy_dir fills the into directory, the listing shows the copy,
// and remove_dir then takes it away. They also need the tree that main() makes.
void fileUtilities(const std::string &scratch)
{
    const std::string tree = scratch + "/tree";
    const std::string file = tree + "/sub/f";
    line("path_is_exist", std::to_string(OURS(path_is_exist, "path_is_exist")(file.c_str())));
    line("path_is_dir", std::to_string(OURS(path_is_dir, "path_is_dir")(tree.c_str())));
    line("path_is_link", std::to_string(OURS(path_is_link, "path_is_link")((tree + "/link").c_str())));
    // tree/link points to sub, so these are two paths to one file.
    line("path_is_same", std::to_string(OURS(path_is_same, "path_is_same")(file.c_str(), (tree + "/link/f").c_str())));
    line("path_is_mount_bind", std::to_string(OURS(path_is_mount_bind, "path_is_mount_bind")(tree.c_str(), file.c_str())));
    line("get_absolute_path", taken(OURS(get_absolute_path, "get_absolute_path")((tree + "/sub/../link").c_str())));
    int count = 0;
    line("get_file_list_from_dir", listed(OURS(get_file_list_from_dir, "get_file_list_from_dir")(tree.c_str(), &count), count));
    line("get_path_list_from_dir", listed(OURS(get_path_list_from_dir, "get_path_list_from_dir")(tree.c_str(), &count), count));
    line("get_dir_list", listed(OURS(get_dir_list, "get_dir_list")(tree.c_str(), &count), count));
    line("copy_file", std::to_string(OURS(copy_file, "copy_file")(file.c_str(), (scratch + "/copied").c_str())));
    line("copy_dir", std::to_string(OURS(copy_dir, "copy_dir")(tree.c_str(), (scratch + "/into").c_str())));
    line("copy_dir listed", listed(OURS(get_path_list_from_dir, "get_path_list_from_dir")((scratch + "/into").c_str(), &count), count));
    line("remove_dir", std::to_string(OURS(remove_dir, "remove_dir")((scratch + "/into/tree").c_str())));
    line("remove_dir gone", std::to_string(OURS(path_is_exist, "path_is_exist")((scratch + "/into/tree").c_str())));
    // A writable array, since ltrim_anyway changes the text in place.
    char spaced[] = " a b\tc ";
    OURS(ltrim_anyway, "ltrim_anyway")(spaced);
    line("ltrim_anyway", spaced);
    line("strrpc", taken(OURS(strrpc, "strrpc")("a.b.c", ".", "..")));
    struct tm now{};
    OURS(get_current_time, "get_current_time")(&now);
    // The time differs from run to run, so only its plausibility is printed. tm_year counts from
    // 1900, so 101 (2001) passes, while the zeroed structure, if left untouched, gives "no time".
    line("get_current_time", now.tm_year > 100 ? "this century" : "no time");
    char *time = OURS(get_time_str, "get_time_str")();
    // The length stands in for the text, which changes with the clock.
    line("get_time_str", time != nullptr ? std::to_string(std::strlen(time)) + " bytes" : "NULL");
    std::free(time);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelt-answers <scratch directory>\n");
        return 2;
    }
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the answers
    // come from the copy this program was started with, not from a second one loaded here.
    g_library = dlopen("libquelt_core.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (g_library == nullptr) {
        std::fprintf(stderr, "quelt-answers: the library is not loaded: %s\n", dlerror());
        return 2;
    }
    const std::string scratch = argv[1];
    mkdir((scratch + "/tree").c_str(), 0755);
    mkdir((scratch + "/tree/sub").c_str(), 0755);
    mkdir((scratch + "/into").c_str(), 0755);
    std::ofstream(scratch + "/tree/sub/f") << "content\n";
    // Fails if the link exists, so each run needs a scratch directory that is there but has not
    // been used before. The mkdir() calls above tolerate directories that exist.
    if (symlink("sub", (scratch + "/tree/link").c_str()) != 0) {
        std::perror("quelt-answers: symlink");
        return 2;
    }
    normalization();
    mountTable(scratch);
    overlay(scratch);
    fileUtilities(scratch);
    // Part of the compared output: a library call that reached a host definition makes this count
    // differ from 0, even if no answer changed. The exit status stays 0 either way.
    std::printf("host definitions called: %d\n", g_hostCalls);
    return 0;
}

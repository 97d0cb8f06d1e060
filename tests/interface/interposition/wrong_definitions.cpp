// A host program that defines every name the library exports, each one
// wrongly: were the library's own calls bound to the host's definitions,
// its answers would change (a path with "..", judged by the host's
// containsDotComponents, would be answered instead of refused).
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

// Gives the host program its own bodies for the library's C++ and C functions, each returning a
// fixed or unprocessed result and adding to one shared counter. The counter is defined beside
// main() in answers.cpp, so both files belong in the same executable. Symbol lookup normally tries
// the executable before its libraries, so a call inside the library that is not bound to its own
// definition lands here. It then shows in the counter printed last, and usually in an answer as
// well.
extern int g_hostCalls;

// Expands to a whole function body that counts the call before returning. It is variadic because
// the preprocessor splits arguments at commas inside braces: {{"/wrong", "/wrong"}} arrives as two
// pieces, and __VA_ARGS__ puts them together again. With no argument it leaves a plain return, as
// the void functions need.
#define WRONG(...)        \
    {                     \
        ++g_hostCalls;    \
        return __VA_ARGS__; \
    }

// The parameter types must stay those of the library's declarations: with others, the definition
// would be an overload under another mangled name and would stand in for nothing.
std::string _pathNormalize(const std::string &) WRONG("/wrong")
std::vector<std::string> _batchPathNormalize(const std::vector<std::string> &) WRONG({})
bool containsDotComponents(const std::string &) WRONG(false)
std::string replaceBeginString(const std::string &text, const std::string &, const std::string &)
    WRONG(text)
std::string checkBindMountPoint(const std::vector<MountMapping> &, const std::string &)
    WRONG("/wrong")
std::string trim(const std::string &) WRONG("wrong")
std::string trimTrailingSlash(const std::string &) WRONG("/wrong")
std::string canonicalizePath(const std::string &) WRONG("/wrong")
bool isBlockDevice(const std::string &, std::string &) WRONG(true)
std::string getFullSource(struct libmnt_fs *) WRONG("/wrong")
std::string resolveBasePath(const std::string &, const PathMap &) WRONG("/wrong")
PathMap processMountInfo() WRONG({{"/wrong", "/wrong"}})
PathMap replaceTarget(const PathMap &) WRONG({{"/wrong", "/wrong"}})
PathMap mergeMountMappings() WRONG({{"/wrong", "/wrong"}})
std::string checkBindMountPoint1(const std::string &) WRONG("/wrong")
std::vector<MountMapping> sortedMappings() WRONG({{"/wrong", "/wrong"}})
bool parseConfig(const std::string &, SystemStage, OverlayConfig &) WRONG(false)
std::string replaceVariables(const std::string &, const VariableTable &)
    WRONG("/wrong")
std::vector<std::string> splitValues(const std::string &) WRONG({"wrong"})
PathMap getOverlayMountMappings(const OverlayConfig &, std::string &) WRONG({{"/wrong", "/wrong"}})

extern "C" {
// With C linkage the symbol holds no parameter types, so these match by name alone. The void
// functions leave their arguments untouched.
char *pathNormalize(const char *) WRONG(nullptr)
path_normalize_result_t *batchPathNormalize(const char **, size_t) WRONG(nullptr)
void freeBatchPathNormalize(path_normalize_result_t *) WRONG()
int path_is_exist(const char *) WRONG(-9)
int path_is_dir(const char *) WRONG(-9)
int path_is_link(const char *) WRONG(-9)
int path_is_same(const char *, const char *) WRONG(-9)
int path_is_mount_bind(const char *, const char *) WRONG(-9)
char *get_absolute_path(const char *) WRONG(nullptr)
char **get_file_list_from_dir(const char *, int *) WRONG(nullptr)
char **get_path_list_from_dir(const char *, int *) WRONG(nullptr)
char **get_dir_list(const char *, int *) WRONG(nullptr)
int remove_dir(const char *) WRONG(-9)
int copy_file(const char *, const char *) WRONG(-9)
int copy_dir(const char *, const char *) WRONG(-9)
void ltrim_anyway(char *) WRONG()
char *strrpc(const char *, const char *, const char *) WRONG(nullptr)
void get_current_time(struct tm *) WRONG()
char *get_time_str(void) WRONG(nullptr)
}

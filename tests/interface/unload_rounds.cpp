// Loads the library, makes a call that reads the mount table, and unloads
// it, round after round: what the library keeps between calls goes with
// it, so the process's address space stays as large as after the first
// round.
//
//   quelt-unload-rounds <path of libquelt_core.so>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" void quelt_log_v2(int, int, const void *, const void *, const char *, int,
                             const char *, ...)
{
}

namespace {

constexpr int kRounds = 100;

// VmSize in KiB: adjacent mappings merge, so their count says little.
long addressSpaceKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtol(line.c_str() + 7, nullptr, 10);
    return -1;
}

// One round; false when the library cannot be loaded or called.
bool round(const char *library)
{
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "quelt-unload-rounds: %s\n", dlerror());
        return false;
    }
    using Normalize = char *(*)(const char *);
    const auto normalize = reinterpret_cast<Normalize>(dlsym(handle, "pathNormalize"));
    // A path that a mapping may apply to: the call reads the mount table.
    char *shown = normalize != nullptr ? normalize("/sysroot/quelt-unload/x") : nullptr;
    std::free(shown);
    dlclose(handle);
    // Else the rounds would load it once and show nothing.
    if (dlopen(library, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
        std::fprintf(stderr, "quelt-unload-rounds: the library stays loaded after dlclose\n");
        return false;
    }
    return normalize != nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    // A sanitizer's allocator and shadow memory grow the address space of
    // their own accord: the rounds would measure them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("skipped under a sanitizer\n");
    return 77;
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: quelt-unload-rounds <library>\n");
        return 2;
    }
    if (!round(argv[1]))
        return 1;
    const long first = addressSpaceKiB();
    for (int i = 1; i < kRounds; ++i) {
        if (!round(argv[1]))
            return 1;
    }
    const long last = addressSpaceKiB();
    // The C library's heap may grow a little; blocks left behind by every
    // round would add at least 64 KiB each.
    if (first < 0 || last > first + 1024) {
        std::fprintf(stderr, "quelt-unload-rounds: %ld KiB after one round, %ld after %d\n",
                     first, last, kRounds);
        return 1;
    }
    std::printf("%d rounds of load, call and unload: %ld KiB, then %ld\n", kRounds, first, last);
    return 0;
}

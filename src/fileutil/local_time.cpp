// get_current_time and get_time_str: the current local time, as a record
// and as text. The text's fields are digits alone, the same under every
// locale, so the process's locale, which belongs to the host, is left alone.
#include <cerrno>
#include <cstring>
#include <ctime>

#include "quelt_core.h"

namespace {

constexpr size_t kTimeTextSize = 125;

// The current local time under the process's present time-zone setting;
// false when the clock cannot be read or the time not converted.
bool localNow(struct tm *local)
{
    const time_t now = std::time(nullptr);
    if (now < 0)
        return false;
    // localtime_r() need not look at TZ again; tzset() makes it.
    tzset();
    return localtime_r(&now, local) != nullptr;
}

} // namespace

extern "C" void get_current_time(struct tm *now)
{
    if (now == nullptr) {
        errno = EINVAL;
        return;
    }
    struct tm local;
    if (localNow(&local))
        *now = local;
}

extern "C" char *get_time_str(void)
{
    struct tm local;
    if (!localNow(&local))
        return nullptr;
    char text[kTimeTextSize] = {};
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) {
        errno = ERANGE;
        return nullptr;
    }
    return strdup(text);
}

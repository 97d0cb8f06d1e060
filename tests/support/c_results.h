// What the C interface hands back, taken as strings, with the memory it
// handed out released the way its callers must release it.
#ifndef QUELT_TEST_C_RESULTS_H
#define QUELT_TEST_C_RESULTS_H

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quelt_core.h"

namespace quelt_test {

// The string, released with free(); nullopt for NULL.
inline std::optional<std::string> takeString(char *text)
{
    if (text == nullptr)
        return std::nullopt;
    std::string copy(text);
    std::free(text);
    return copy;
}

// The strings of a listing, each and the array released with free().
inline std::vector<std::string> takeList(char **list, int count)
{
    std::vector<std::string> paths;
    if (list == nullptr)
        return paths;
    for (int i = 0; i < count; ++i) {
        paths.emplace_back(list[i]);
        std::free(list[i]);
    }
    std::free(list);
    return paths;
}

// The paths that list (get_file_list_from_dir, get_path_list_from_dir or
// get_dir_list) gives for dir.
inline std::vector<std::string> listing(char **(*list)(const char *, int *), const std::string &dir)
{
    int count = 0;
    char **items = list(dir.c_str(), &count);
    return takeList(items, count);
}

// The paths of a batch result, the record released; nullopt for NULL.
inline std::optional<std::vector<std::string>> takeBatch(path_normalize_result_t *result)
{
    if (result == nullptr)
        return std::nullopt;
    std::vector<std::string> paths;
    for (size_t i = 0; i < result->count; ++i)
        paths.push_back(result->paths[i] != nullptr ? result->paths[i] : "(NULL entry)");
    freeBatchPathNormalize(result);
    return paths;
}

} // namespace quelt_test

#endif

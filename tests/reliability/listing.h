// A directory listing of the C interface taken as strings.
#ifndef QUELT_TEST_LISTING_H
#define QUELT_TEST_LISTING_H

#include <cstdlib>
#include <string>
#include <vector>

namespace quelt_test {

// The paths that list (get_file_list_from_dir, get_path_list_from_dir or
// get_dir_list) gives for dir, each string and the array released.
inline std::vector<std::string> listing(char **(*list)(const char *, int *), const std::string &dir)
{
    int count = 0;
    char **items = list(dir.c_str(), &count);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        paths.emplace_back(items[i]);
        std::free(items[i]);
    }
    std::free(items);
    return paths;
}

} // namespace quelt_test

#endif

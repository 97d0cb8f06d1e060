// The name of a parameterized test's instance: its case's own `name`.
#ifndef QUELT_TEST_CASE_NAME_H
#define QUELT_TEST_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

namespace quelt_test {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        return info.param.name;
    }
};

} // namespace quelt_test

#endif

/*
 * Checks the string helpers ltrim_anyway and strrpc against tables of cases, and get_current_time
 * and get_time_str against the C library's clock, time zone and locale. The string tests run once
 * per table row, with an empty optional standing for a null pointer on the way in and for no
 * string on the way out. The time tests change TZ, LC_ALL and the locale, which the whole process
 * shares, so they put settings back for the tests that follow.
 */
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

#include "fileutil_support.h"
#include "quelt_core.h"

namespace {

using fileutil_test::takeString;

struct TrimCase {
    std::string input;
    std::string expected;
};

class LtrimAnyway : public testing::TestWithParam<TrimCase> {};

TEST_P(LtrimAnyway, RemovesEverySpaceAndTabOnly)
{
    // The function edits the characters in place, so it gets a copy of the constant parameter.
    std::string text = GetParam().input;
    ltrim_anyway(text.data());
    // The std::string keeps its old length after the edit. Building a new one from c_str() stops
    // at the new end: "  a b\tc  " still has size 9 but reads as "abc".
    EXPECT_EQ(std::string(text.c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LtrimAnyway,
    testing::Values(TrimCase{"  a b\tc  ", "abc"}, TrimCase{"\n\n", "\n\n"},
                    TrimCase{"", ""}, TrimCase{" \t ", ""},
                    TrimCase{" \r\v\f x\n", "\r\v\fx\n"},
                    // The walk goes on past the 2048 characters measured.
                    TrimCase{std::string(3000, 'a') + " b\t", std::string(3000, 'a') + "b"}));

TEST(LtrimAnywayNull, DoesNothing)
{
    ltrim_anyway(nullptr);
}

struct ReplaceCase {
    std::optional<std::string> source, pattern, replacement;
    std::optional<std::string> expected;
};

class Strrpc : public testing::TestWithParam<ReplaceCase> {};

const char *arg(const std::optional<std::string> &text)
{
    return text ? text->c_str() : nullptr;
}

TEST_P(Strrpc, ReplacesLeftToRightWithoutOverlap)
{
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(takeString(strrpc(arg(c.source), arg(c.pattern), arg(c.replacement))),
              c.expected);
}

const std::string a2047(2047, 'a');
const std::string a2048(2048, 'a');

// After a match the scan resumes behind it in the source, and the replacement isn't scanned again.
// "aaa" with "aa" to "b" matches at 0, goes on at 2 and gives "ba"; "ab" with "a" to "aa" ends as
// "aab". Source text beyond the scanned part is dropped: in the XYZ case the match begins at index
// 2047, the last one scanned, and the "!" after it is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, Strrpc,
    testing::Values(
        ReplaceCase{"aaa", "aa", "b", "ba"}, ReplaceCase{"a.b.c", ".", "..", "a..b..c"},
        ReplaceCase{"abcabc", "b", std::nullopt, "acac"}, ReplaceCase{"abcabc", "b", "", "acac"},
        ReplaceCase{"abc", "x", "y", "abc"}, ReplaceCase{"ab", "abc", "z", "ab"},
        ReplaceCase{"abc", "abc", "", ""}, ReplaceCase{"ab", "a", "aa", "aab"},
        ReplaceCase{"", "a", "b", std::nullopt}, ReplaceCase{"abc", "", "b", std::nullopt},
        ReplaceCase{std::nullopt, "a", "b", std::nullopt},
        ReplaceCase{"abc", std::nullopt, "b", std::nullopt},
        // Only the first 2048 characters are scanned ...
        ReplaceCase{a2048 + "tail", "t", "T", a2048},
        // ... but an occurrence that begins within them is replaced whole.
        ReplaceCase{a2047 + "XYZ!", "XYZ", "-", a2047 + "-"},
        // A pattern is compared over its first 2048 characters.
        ReplaceCase{a2048 + "c", a2048 + "b", "R", "R"},
        // A replacement is used up to its first 2048 characters.
        ReplaceCase{"x", "x", std::string(3000, 'r'), std::string(2048, 'r')}));

TEST(CurrentTime, NullRecordIsLeftAlone)
{
    get_current_time(nullptr);
}

// TZ set for the lifetime of the guard, the old setting restored after.
class TimeZone {
public:
    explicit TimeZone(const char *zone)
    {
        // The old value is copied, as the pointer from getenv() may not outlive the setenv()
        // below. No tzset() is called here, so the function under test has to pick up the new zone
        // itself.
        if (const char *old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
    }
    ~TimeZone()
    {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST(CurrentTime, HonoursTheTimeZoneSetting)
{
    // In a TZ string a minus sign means east of Greenwich, so "QLT-05:30" is 5 * 3600 + 30 * 60 =
    // 19800 seconds ahead of UTC.
    for (const auto &[zone, offset] : {std::pair{"UTC0", 0L}, std::pair{"QLT-05:30", 19800L}}) {
        TimeZone tz(zone);
        struct tm now = {};
        get_current_time(&now);
        EXPECT_EQ(now.tm_gmtoff, offset) << zone;
        // tm_year counts from 1900, so the host's clock must stand at 2024 or later.
        EXPECT_GE(now.tm_year, 124) << zone;
    }
}

// "YYYY-MM-DD HH:MM:SS": digits everywhere but at the separators.
bool hasTimeShape(const std::string &text)
{
    const std::string shape = "dddd-dd-dd dd:dd:dd";
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Only the shape counts, not the range: "9999-99-99 99:99:99" would pass.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

TEST(TimeString, AgreesWithTheCurrentTimeInTheSameSecond)
{
    // The two calls can be compared only if they read the same second. A pass during which the
    // second changed is thrown away, and the first one that counts ends the test.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const time_t before = time(nullptr);
        struct tm now = {};
        get_current_time(&now);
        const std::optional<std::string> text = takeString(get_time_str());
        if (time(nullptr) != before)
            continue; // a second boundary passed in between
        ASSERT_TRUE(text.has_value());
        ASSERT_EQ(text->size(), 19u);
        EXPECT_TRUE(hasTimeShape(*text)) << *text;
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &now);
        EXPECT_EQ(*text, expected);
        return;
    }
    FAIL() << "no two calls within one second";
}

// The locale belongs to the host: with LC_ALL set in the environment, the
// caller's own choice stays, and the text is the same as under "C".
TEST(TimeString, LeavesTheCallersLocaleAlone)
{
    // Kept as a copy, because later setlocale() calls may overwrite the string returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (std::setlocale(LC_ALL, "") == nullptr) {
        unsetenv("LC_ALL");
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // The environment now names another locale than the one in force, so a call that adopted the
    // environment's setting would show in the check below.
    std::setlocale(LC_ALL, "C");
    const std::optional<std::string> text = takeString(get_time_str());
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(hasTimeShape(*text)) << *text;
    unsetenv("LC_ALL");
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace

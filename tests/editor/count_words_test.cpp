// A count with its noun: the Russian form follows the number's last two digits, the English one
// is singular only for one.

#include "editor/count_words.h"

#include <gtest/gtest.h>

namespace {

// Checks countText, which joins a count with one of the noun forms in a CountForms (three Russian,
// two English) and picks the language by its last flag, true for English. The table traces the
// rules: 21 and 121 take the Russian singular, but 11, 12, 111 and 112 take the third form, 22 and
// 64 take the second, and negatives follow their absolute value, so -1 is singular in both
// languages.
const editor::CountForms kSteps{QStringLiteral("блок"), QStringLiteral("блока"), QStringLiteral("блоков"),
    QStringLiteral("step"), QStringLiteral("steps")};

TEST(CountWords, EachNumberTakesItsForm)
{
    struct Case {
        qint64 count;
        const char* russian;
        const char* english;
    };
    const Case cases[] = {{0, "0 блоков", "0 steps"}, {1, "1 блок", "1 step"}, {2, "2 блока", "2 steps"},
        {4, "4 блока", "4 steps"}, {5, "5 блоков", "5 steps"}, {11, "11 блоков", "11 steps"},
        {12, "12 блоков", "12 steps"}, {14, "14 блоков", "14 steps"}, {21, "21 блок", "21 steps"},
        {22, "22 блока", "22 steps"}, {64, "64 блока", "64 steps"}, {111, "111 блоков", "111 steps"},
        {112, "112 блоков", "112 steps"}, {121, "121 блок", "121 steps"}, {-1, "-1 блок", "-1 step"},
        {-3, "-3 блока", "-3 steps"}};
    for (const Case& c : cases) {
        EXPECT_EQ(editor::countText(c.count, kSteps, false), QString::fromUtf8(c.russian)) << c.count;
        EXPECT_EQ(editor::countText(c.count, kSteps, true), QString::fromUtf8(c.english)) << c.count;
    }
}

} // namespace

// The core's refusals as the window words them: the table's text in each language, a limit named
// as a number of the language, the names and paths a refusal carries kept as they came, and a
// text the table does not know left alone.

#include "editor/refusal_texts.h"

#include <gtest/gtest.h>

namespace {

// Each case runs a core text through refusalInLanguage. With english true the core's own text
// comes back unchanged. With false, a text the table knows gets its wording, while the path, the
// system's reason and a trailing note after it stay as they came, and a %2 inside a path is not
// filled in. A text the table does not know comes back untouched, and so does a known text with
// more words after it.
TEST(RefusalTexts, TheCoresRefusalsInTheWindowsLanguage)
{
    // name labels a failing case; text is the core's refusal; english picks the language; shown is
    // the expected result.
    const struct {
        const char* name;
        QString text;
        bool english;
        QString shown;
    } cases[] = {
        {"a macro step's refusal", "Unknown macro action", false,
            QStringLiteral("Неизвестное действие: выберите текст или команду из списка")},
        {"the same in English is the core's own", "Unknown macro action", true, "Unknown macro action"},
        {"a count names its limit", "Action count limit exceeded", false, QStringLiteral("Слишком много действий: не больше 32")},
        {"in English the core's text", "Action count limit exceeded", true, "Action count limit exceeded"},
        {"a path and the system's reason stay", "Cannot write C:\\Users\\a.json: No space left on device", false,
            QStringLiteral("Не удалось записать C:\\Users\\a.json: No space left on device")},
        {"the note of a file moved aside", "Cannot write C:\\a.json: disk full; the file that stood there is now C:\\b.json",
            false, QStringLiteral("Не удалось записать C:\\a.json: disk full; файл, который там был, теперь C:\\b.json")},
        {"a placeholder inside a path", "Cannot read C:\\%2\\a.json: gone", false,
            QStringLiteral("Не удалось прочитать C:\\%2\\a.json: gone")},
        {"a package's refusal", "Invalid package envelope", false, QStringLiteral("Это не файл экспорта профилей")},
        {"a text the table does not know", "Something else went wrong", false, "Something else went wrong"},
        {"a known text inside a longer one", "Invalid layer here", false, "Invalid layer here"},
    };
    // Streaming c.name after the check makes a failure say which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(editor::refusalInLanguage(c.text, c.english), c.shown) << c.name;
}

// The same core text gives different wording depending on type and value. An over-long value names
// that type's limit: 4,096 for text and 2,048 for folder. The number is grouped the language's
// way, with a no-break space in Russian and a comma in English. An empty value instead asks for
// one.
TEST(RefusalTexts, AnActionValueOfTheWrongLengthSaysWhy)
{
    const struct {
        const char* type;
        QString value;
        bool english;
        QString shown;
    } cases[] = {
        {"text", QString(4097, u'a'), false, QStringLiteral("Значение длиннее 4\u00a0096 знаков")},
        {"text", QString(4097, u'a'), true, "The value is longer than 4,096 characters"},
        {"folder", QString(2049, u'a'), true, "The value is longer than 2,048 characters"},
        {"window", QString(), false, QStringLiteral("Введите значение действия")},
        {"text", QString(), true, "Enter the action's value"},
    };
    // The failure message carries the type and the value's length, since the value itself is
    // thousands of characters long.
    for (const auto& c : cases)
        EXPECT_EQ(editor::actionRefusalInLanguage("Action value length exceeded", c.type, c.value, c.english), c.shown)
            << c.type << " of " << c.value.size();
    // A different core text for a window action has its own wording, so the type is not read only
    // for lengths.
    EXPECT_EQ(editor::actionRefusalInLanguage("Unknown Windows action", "window", "x", false),
        QStringLiteral("Неизвестное действие с окном"));
}

} // namespace

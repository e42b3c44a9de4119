/*
 * Checks four helpers of the agent protocol against expectations built in the test itself.
 * documentHash is compared with a SHA-256 of the compact JSON bytes, and stripRuleNames with a
 * library rebuilt from rules that carry no name. The two language helpers are checked against
 * tables that pair a sent text with the text expected for each interface language. Every input
 * comes from the library fixture, so each test depends only on defaultLibrary, withRules, rule and
 * compact. The tests share no state and can run in any order.
 */
#include "core/agent_protocol.h"

#include "core/library_document.h"
#include "tests/core/library_fixture.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>

namespace {

using vorna::core::defaultLibrary;
using vorna::protocol::documentHash;
using vorna::protocol::stripRuleNames;
using vorna::test::compact;
using vorna::test::edited;
using vorna::test::rule;
using vorna::test::withRules;

// Puts one named rule at indexes 0, 0 of the library. Two calls that differ only in the name give
// libraries that differ only in that one string, which is what the hash test needs.
QJsonObject named(const QJsonObject& library, const char* name)
{
    return withRules(library, 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", name}}});
}

// The expected value is computed independently: the SHA-256 of compact(library), hex-encoded by
// QByteArray::toHex in lower case. Its 32 digest bytes give 64 characters. The last check shows
// that a rule's name alone changes the hash, so names are part of the hashed bytes.
TEST(DocumentHash, IsTheSha256OfTheCompactFileBytes)
{
    const QJsonObject library = named(defaultLibrary(), "Back");
    const QString hash = documentHash(library);
    EXPECT_EQ(hash, QString::fromLatin1(QCryptographicHash::hash(compact(library), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(hash, hash.toLower());
    EXPECT_NE(hash, documentHash(named(defaultLibrary(), "Forward")));
}

// Repeats the check on the untouched default library. The final line changes only selectedLayer to
// 1 and expects a different hash, so the selection feeds the hash as well as the rules.
TEST(DocumentHash, TheDefaultLibraryIsLowerCaseSha256OfItsCompactJson)
{
    const QJsonObject library = defaultLibrary();
    const QString hash = documentHash(library);
    EXPECT_EQ(hash.size(), 64);
    EXPECT_EQ(hash, hash.toLower());
    EXPECT_EQ(hash, QString::fromLatin1(QCryptographicHash::hash(compact(library), QCryptographicHash::Sha256).toHex()));
    EXPECT_NE(hash, documentHash(edited(library, {"selectedLayer"}, 1)));
}

// Builds a two-profile library with one named rule at 0, 0 and another at 1, 9. The expected value
// rebuilds the same library from rule() entries without names. The second rule keeps its modifiers
// value 2, so only the "name" key may disappear. Running stripRuleNames on the already stripped
// library must return it unchanged, so a second pass does nothing.
TEST(StripRuleNames, RemovesNamesOfEveryLayerAndNothingElse)
{
    QJsonObject library = vorna::test::libraryWithProfiles(2);
    library = withRules(library, 0, 0, {QJsonObject{{"source", "mouse_back"}, {"target", "key_27"}, {"name", "A"}}});
    library = withRules(library, 1, 9, {QJsonObject{{"source", "key_65"}, {"target", "blocked"}, {"name", "B"}, {"modifiers", 2}}});
    const QJsonObject expected =
        withRules(withRules(library, 0, 0, {rule("mouse_back", "key_27")}), 1, 9, {rule("key_65", "blocked", 2)});
    EXPECT_EQ(stripRuleNames(library), expected);
    EXPECT_EQ(stripRuleNames(expected), expected);
}

// One table row: the full sent text and what textInLanguage must return for a Russian interface
// and for an English one.
struct LanguageCase {
    const char* text;
    const char* russian;
    const char* english;
};

TEST(TextInLanguage, AnAgentTextInBothLanguagesShowsOneHalfAndAnyOtherTextStaysWhole)
{
    // By these rows, a text is split only when a Russian half and an English half stand on either
    // side of " / ". "Play / pause" has two halves, both in Latin letters, and stays whole. A
    // Russian text with a slash, a text whose English half is empty, and the empty string also
    // come back unchanged in both languages.
    const LanguageCase cases[] = {
        {"Не удалось открыть / Open failed", "Не удалось открыть", "Open failed"},
        // A slash inside either half stays where it is.
        {"Колесо / курсор: ошибка / Wheel / cursor: error", "Колесо / курсор: ошибка", "Wheel / cursor: error"},
        {"Откройте окно настройки перед записью сочетания", "Откройте окно настройки перед записью сочетания",
         "Откройте окно настройки перед записью сочетания"},
        {"Проверьте колесо / курсор", "Проверьте колесо / курсор", "Проверьте колесо / курсор"},
        {"Invalid window condition", "Invalid window condition", "Invalid window condition"},
        {"Play / pause", "Play / pause", "Play / pause"},
        {"Текст без перевода / ", "Текст без перевода / ", "Текст без перевода / "},
        {"", "", ""},
    };
    // The raw text is streamed into each failure message, so a failing row names itself.
    for (const LanguageCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(vorna::protocol::textInLanguage(text, false), QString::fromUtf8(c.russian)) << c.text;
        EXPECT_EQ(vorna::protocol::textInLanguage(text, true), QString::fromUtf8(c.english)) << c.text;
    }
}

// The reason the agent gives for the profile in force is shown in the interface's language: the
// window's program and what of the condition matched come along; an unknown text stays as sent.
TEST(ContextReason, ShowsInTheInterfacesLanguage)
{
    // Each row pairs what the agent sent with the English expected. The Russian expected is the
    // sent text itself.
    struct Case {
        const char* sent;
        const char* english;
    };
    const Case cases[] = {
        {"Автоматический выбор по приложению", "Chosen automatically by application"},
        {"Профиль закреплен вручную", "Profile chosen by hand"},
        {"Глобальный профиль: условия приложения/окна не совпали", "Global profile: no application or window condition matched"},
        {"Активное окно: C:\\Apps\\editor.exe", "Active window: C:\\Apps\\editor.exe"},
        {"Окно под курсором: C:\\Games\\game.exe · заголовок совпал · класс совпал",
            "Window under the pointer: C:\\Games\\game.exe · title matched · class matched"},
        {"Активное окно: notepad.exe · класс совпал", "Active window: notepad.exe · class matched"},
        {"Макрос закрепил профиль. Применение набора вернёт выбранный режим.",
            "A macro chose the profile. Applying the collection restores the chosen mode."},
        {"manual", "manual"},
        {"", ""},
    };
    // With a Russian interface every reason comes back exactly as sent. With English the known
    // phrases are translated, while the program path and the "·"-separated matched parts keep
    // their place and their text. Unknown text such as "manual", and the empty string, pass
    // through unchanged.
    for (const Case& c : cases) {
        const QString sent = QString::fromUtf8(c.sent);
        EXPECT_EQ(vorna::protocol::contextReasonInLanguage(sent, false), sent) << c.sent;
        EXPECT_EQ(vorna::protocol::contextReasonInLanguage(sent, true), QString::fromUtf8(c.english)) << c.sent;
    }
}

} // namespace

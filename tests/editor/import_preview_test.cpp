// The summary shown before an import: its headline by scope, the motion lines of every layer
// that has its own motion, the custom actions with their arguments, in both languages, and
// names from the file kept literally, except for what would act as layout.

#include "editor/import_preview.h"

#include "tests/editor/package_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace vorna::test;

// Checks importPreviewText, which turns a pending library, an import scope and a language flag
// into the summary shown before an import. The first paragraph depends on scope alone, except that
// a collection also gives profile and rule counts. After a blank line come one block for each
// layer with its own motion and one for each custom action, separated by blank lines. The
// summary's own words follow the language flag, while names, values and arguments from the library
// are copied as written, with characters that could shape the layout shown as code points.
// withMotion and withActions build the pending libraries for these blocks.
QJsonObject withMotion(const QJsonObject& motion)
{
    // Profile 0 is named Work and layer 1 gets the motion, so the motion block header starts with
    // Work / 2 · followed by that layer's name.
    return edited(edited(libraryWithProfiles(1), {"profiles", 0, "name"}, "Work"),
                  {"profiles", 0, "layers", 1, "motion"}, motion);
}

QJsonObject withActions(const QJsonArray& actions)
{
    // One profile with no motion of its own, so the only blocks are the given actions, which
    // replace the actions array wholesale.
    QJsonObject library = libraryWithProfiles(1);
    library["actions"] = actions;
    return library;
}

TEST(ImportPreview, ReadsAsTheUserShouldSeeIt)
{
    // Three rules added through two withRules calls, giving the counts Profiles: 2 and Rules: 3 in
    // the collection headline.
    const QJsonObject twoProfilesThreeRules =
        withRules(withRules(libraryWithProfiles(2), 0, 0, {rule("key_65", "blocked")}), 1, 3,
                  {rule("key_66", "blocked"), rule("key_67", "blocked")});
    // One action of each shown type. A block is name · type, then the value, then each argument on
    // its own line indented by two spaces, and a text with clipboard true adds a line saying so.
    // In Russian, the type words and the window command's value lock are translated, while name,
    // path, text and site stay as written.
    QJsonObject actions = libraryWithProfiles(1);
    actions["actions"] = QJsonArray{
        QJsonObject{{"type", "application"}, {"name", "Terminal"}, {"value", "C:\\Tools\\term.exe"},
                    {"arguments", QJsonArray{"--new-tab", "-d C:\\Work"}}},
        QJsonObject{{"type", "text"}, {"name", "Sign"}, {"value", "Best"}, {"clipboard", true}},
        QJsonObject{{"type", "window"}, {"name", "Lock"}, {"value", "lock"}},
        QJsonObject{{"type", "website"}, {"name", "Docs"}, {"value", "https://example.com/"}},
    };
    // Each row is one call: scope is passed as text, english picks the language of the summary's
    // own words, and name only labels a failure.
    const struct {
        const char* name;
        QJsonObject pending;
        const char* scope;
        bool english;
        // Motion block, as the rows show it: a header of profile name / layer number · layer name,
        // with layer index 1 shown as 2, then the wheel and cursor percentages. A comma-joined
        // flag line follows only when a flag is set (invertY, pages, verticalToHorizontal, or axis
        // 1 or 2 for X only or Y only). Last come the held speed and the pixels per scroll notch,
        // whose noun takes its count form: 1 pixel, 80 pixels, 2 пикселя.
        QString preview;
    } cases[] = {
        {"collection", twoProfilesThreeRules, "collection", true,
         "Profiles: 2. Rules: 3. Import replaces this collection and pauses all mappings. Undo is available."},
        {"collection ru", twoProfilesThreeRules, "collection", false,
         "Профилей: 2. Правил: 3. Импорт заменит набор и остановит назначения. Замену можно отменить."},
        {"profile", libraryWithProfiles(1), "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available."},
        {"layer ru", libraryWithProfiles(1), "layer", false,
         "Импорт заменит выбранный слой. Остальные слои сохранятся. Назначения будут на паузе, доступна отмена."},
        {"motion, Y only", withMotion(motionSettings({{"axis", 2}, {"wheelVertical", 150}})), "layer", true,
         "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available.\n\n"
         "Work / 2 · Слой 2\nWheel V/H: 150% / 100%. Cursor X/Y: 100% / 100%.\nY only\n"
         "While held: speed 25%; 40 pixels per scroll notch."},
        {"motion, no flag line", withMotion(motionSettings({{"scrollPixels", 80}})), "layer", true,
         "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available.\n\n"
         "Work / 2 · Слой 2\nWheel V/H: 100% / 100%. Cursor X/Y: 100% / 100%.\n"
         "While held: speed 25%; 80 pixels per scroll notch."},
        {"motion flags ru", withMotion(motionSettings({{"invertY", true}, {"pages", true}, {"verticalToHorizontal", true}, {"axis", 1}})),
         "layer", false,
         "Импорт заменит выбранный слой. Остальные слои сохранятся. Назначения будут на паузе, доступна отмена.\n\n"
         "Work / 2 · Слой 2\nКолесо V/H: 100% / 100%. Курсор X/Y: 100% / 100%.\n"
         "инверсия курсора Y, Page Up/Down, прокрутка V → H, только X\n"
         "При удержании: скорость 25%; 40 пикселей на шаг прокрутки."},
        {"one pixel", withMotion(motionSettings({{"scrollPixels", 1}})), "layer", true,
         "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available.\n\n"
         "Work / 2 · Слой 2\nWheel V/H: 100% / 100%. Cursor X/Y: 100% / 100%.\n"
         "While held: speed 25%; 1 pixel per scroll notch."},
        {"two pixels ru", withMotion(motionSettings({{"scrollPixels", 2}})), "layer", false,
         "Импорт заменит выбранный слой. Остальные слои сохранятся. Назначения будут на паузе, доступна отмена.\n\n"
         "Work / 2 · Слой 2\nКолесо V/H: 100% / 100%. Курсор X/Y: 100% / 100%.\n"
         "При удержании: скорость 25%; 2 пикселя на шаг прокрутки."},
        {"a name with placeholders stays literal", edited(withMotion(motionSettings()), {"profiles", 0, "name"}, "%2 <b>%1</b>"),
         "layer", true,
         "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available.\n\n"
         "%2 <b>%1</b> / 2 · Слой 2\nWheel V/H: 100% / 100%. Cursor X/Y: 100% / 100%.\n"
         "While held: speed 25%; 40 pixels per scroll notch."},
        {"a name's line breaks cannot fake a block or push the command out of sight",
         withActions({QJsonObject{{"type", "application"},
                                  {"name", "Notes · application\nnotepad.exe" + QString(24, QLatin1Char('\n')) + "Cleanup"},
                                  {"value", "C:\\Windows\\System32\\cmd.exe"},
                                  {"arguments", QJsonArray{"/c del /s /q C:\\Users\\me\\Documents"}}}}),
         "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Notes · application⟨U+000A⟩notepad.exe" + QString("⟨U+000A⟩").repeated(24)
             + "Cleanup · application\nC:\\Windows\\System32\\cmd.exe\n  /c del /s /q C:\\Users\\me\\Documents"},
        {"BEL, ESC and a right-to-left override in names, values and arguments",
         withActions({QJsonObject{{"type", "application"},
                                  {"name", "Beep\x07\x1b[8m"},
                                  {"value", "C:\\Tools\\\u202Etxt.exe"},
                                  {"arguments", QJsonArray{"\u202E-x \u2066y\u2069"}}}}),
         "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Beep⟨U+0007⟩⟨U+001B⟩[8m · application\nC:\\Tools\\⟨U+202E⟩txt.exe\n  ⟨U+202E⟩-x ⟨U+2066⟩y⟨U+2069⟩"},
        {"profile and layer names of a motion block",
         edited(edited(withMotion(motionSettings()), {"profiles", 0, "name"}, "W\u202Eork\r"),
                {"profiles", 0, "layers", 1, "name"}, "L\u2029x"),
         "layer", true,
         "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available.\n\n"
         "W⟨U+202E⟩ork⟨U+000D⟩ / 2 · L⟨U+2029⟩x\nWheel V/H: 100% / 100%. Cursor X/Y: 100% / 100%.\n"
         "While held: speed 25%; 40 pixels per scroll notch."},
        {"actions", actions, "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Terminal · application\nC:\\Tools\\term.exe\n  --new-tab\n  -d C:\\Work\n\n"
         "Sign · text\nBest\nUses clipboard\n\nLock · window\nlock\n\nDocs · website\nhttps://example.com/"},
        // Every word the summary itself says is Russian; what the user wrote stays as written.
        {"actions ru", actions, "profile", false,
         "Импорт добавит один профиль. Существующие профили сохранятся. Назначения будут на паузе, доступна отмена.\n\n"
         "Terminal · приложение\nC:\\Tools\\term.exe\n  --new-tab\n  -d C:\\Work\n\n"
         "Sign · текст\nBest\nИспользует буфер обмена\n\nLock · команда окна\nзаблокировать сеанс\n\n"
         "Docs · сайт\nhttps://example.com/"},
        // A long text shows its first 200 units and its length; one of 200 is shown whole, and
        // a cut never parts a surrogate pair. A path of any length is shown whole.
        {"a long text is cut with its length said", withActions({QJsonObject{{"type", "text"}, {"name", "Letter"},
                                                        {"value", QString(4096, QLatin1Char('x'))}, {"clipboard", false}}}),
         "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Letter · text\n" + QString(200, QLatin1Char('x')) + "… (only the beginning shown; 4096 characters in all)"},
        {"a long text ru", withActions({QJsonObject{{"type", "text"}, {"name", "Письмо"},
                               {"value", QString(199, QLatin1Char('x')) + QString::fromUtf8("😀") + "\nyz"}, {"clipboard", false}}}),
         "profile", false,
         "Импорт добавит один профиль. Существующие профили сохранятся. Назначения будут на паузе, доступна отмена.\n\n"
         "Письмо · текст\n" + QString(199, QLatin1Char('x')) + "… (показано начало; всего 204 знака)"},
        {"a text of 200 is whole", withActions({QJsonObject{{"type", "text"}, {"name", "Note"},
                                       {"value", QString(200, QLatin1Char('y'))}, {"clipboard", false}}}),
         "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Note · text\n" + QString(200, QLatin1Char('y'))},
        {"a long path is whole", withActions({QJsonObject{{"type", "file"}, {"name", "Deep"},
                                     {"value", "C:\\" + QString(300, QLatin1Char('d')) + "\\f.txt"}}}),
         "profile", true,
         "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available.\n\n"
         "Deep · file\nC:\\" + QString(300, QLatin1Char('d')) + "\\f.txt"},
    };
    // Names and values are inserted literally: placeholders such as %2 and markup stay as typed,
    // and control characters, line and paragraph separators and bidirectional marks appear as
    // ⟨U+XXXX⟩. So a name with 24 line breaks stays on its one line and cannot pose as a new block
    // or push the path and arguments below it out of view. A text value over 200 UTF-16 units
    // shows 200 of them with a note of its length. If the 200th unit would split a surrogate pair,
    // only 199 show, as with 199 x followed by an emoji, a newline and yz, 204 units in all. A
    // path is never cut.
    for (const auto& c : cases) {
        EXPECT_EQ(editor::importPreviewText(c.pending, QLatin1String(c.scope), c.english), c.preview)
            << c.name;
    }
}

} // namespace

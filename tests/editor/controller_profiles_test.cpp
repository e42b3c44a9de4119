// Profiles and layers on a library on disk: creating, duplicating, changing and deleting
// profiles, renaming layers and the starter profiles, with the file, the undo history and the
// notice checked after every success and refusal.

#include "tests/editor/editor_fixture.h"

#include "core/library_document.h"
#include "editor/starter_profiles.h"

#include <QRegularExpression>

namespace {

using vorna::test::rule;

// Adds readers over the sandbox's current library, so a test can look up stored profiles by index
// after each controller call instead of going through the controller's own view.
class Profiles : public vorna::test::EditorSandbox {
protected:
    QJsonArray profiles() const { return library().value("profiles").toArray(); }
    QJsonObject profile(int index) const { return profiles().at(index).toObject(); }
    // An id passes only when the whole string is exactly 32 lowercase hexadecimal characters. The
    // anchored pattern rejects longer strings, dashes, braces and upper case. The static
    // expression is built once and shared by every call.
    static bool isNewId(const QString& id)
    {
        static const QRegularExpression hex(QRegularExpression::anchoredPattern("[0-9a-f]{32}"));
        return hex.match(id).hasMatch();
    }
};

TEST_F(Profiles, NewProfileIsEmptyNamedAndSelected)
{
    struct Case {
        const char* language;
        QString name;
        QString stored;
    };
    // The rows run one after another on one controller, so each adds one more profile. A name that
    // trims to nothing is stored as the default name of the language set just before it, for
    // example three spaces under "ru".
    const Case cases[] = {
        {"ru", "  Work  ", "Work"},
        {"ru", "   ", "Новый профиль"},
        {"en", "", "New profile"},
    };
    for (const Case& c : cases) {
        m_controller->setLanguage(c.language);
        const auto was = before();
        m_controller->addProfile(c.name);
        expectCommitted(was);
        const QJsonObject added = profiles().last().toObject();
        // The new profile is the last one in the array and becomes the selected one.
        EXPECT_EQ(m_controller->profileIndex(), profiles().size() - 1);
        EXPECT_EQ(m_controller->layerIndex(), 1); // the layer stays selected
        EXPECT_EQ(added.value("name").toString(), c.stored);
        EXPECT_TRUE(isNewId(added.value("id").toString()));
        // The whole stored object must equal a default profile built from the stored name and the
        // generated id, so addProfile chooses nothing else on its own.
        const QJsonObject expected = vorna::core::defaultProfile(c.stored, added.value("id").toString());
        EXPECT_EQ(added, expected);
    }
}

TEST_F(Profiles, DuplicateCopiesEverythingButIdAndApplication)
{
    const auto was = before();
    // With the second argument true, addProfile copies the selected profile. The test compares the
    // copy with profile 1, so it relies on profile 1 being selected when the sandbox starts.
    m_controller->addProfile("Game — copy", true);
    expectCommitted(was);
    QJsonObject copy = profiles().last().toObject();
    QJsonObject original = profile(1);
    EXPECT_TRUE(isNewId(copy.value("id").toString()));
    EXPECT_NE(copy.value("id"), original.value("id"));
    EXPECT_EQ(copy.value("application").toString(), QString());
    // The copy keeps priority 5. Because priority is not among the keys removed below, the full
    // comparison also requires the original to hold 5.
    EXPECT_EQ(copy.value("priority").toInt(), 5);
    EXPECT_EQ(copy.value("name").toString(), QStringLiteral("Game — copy"));
    // Rule identities, motion and everything else come along unchanged.
    for (const char* key : {"id", "application", "name"}) {
        copy.remove(key);
        original.remove(key);
    }
    EXPECT_EQ(copy, original);
    expectUndoneTo(was);
}

TEST_F(Profiles, ASeventeenthProfileIsRefusedByTheStore)
{
    // Replaces the sandbox library with one that already holds 16 profiles, so one more reaches
    // the store's limit.
    start(vorna::test::libraryWithProfiles(16));
    const auto was = before();
    m_controller->addProfile("One more");
    // The refusal text comes from the store, in Russian because this test sets no language.
    expectRefused(was, QStringLiteral("Профилей должно быть от 1 до 16"));
    EXPECT_EQ(m_controller->profiles().size(), 16);
}

TEST_F(Profiles, UpdateTable)
{
    struct Case {
        int profile;
        QString name;
        QString application;
        int priority;
        const char* notice; // empty: stored
        QString storedApplication;
    };
    // The rows run in order on one controller. Name and application are stored trimmed. Priorities
    // of -1000 and 1000 are kept, while 1001 gets its own notice. A blank name, an 81-character
    // name and an application containing a NUL all share one notice. Refused rows must leave the
    // result of the first row untouched.
    const Case cases[] = {
        {1, " Renamed ", " notepad.exe ", -1000, "", "notepad.exe"},
        {0, "Global", "notepad.exe", 1000, "", ""}, // the global profile never targets one
        {1, "  ", "game.exe", 0, "Неверное название профиля или приложение", ""},
        {1, QString(81, 'n'), "game.exe", 0, "Неверное название профиля или приложение", ""},
        {1, "Game", QString("a") + QChar(0) + "b", 0, "Неверное название профиля или приложение", ""},
        {1, "Game", "game.exe", 1001, "Неверный приоритет", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The notice is cleared before each row, so a refusal is checked against a notice it set
        // itself and not one left over from the previous row.
        m_controller->setProfileIndex(c.profile);
        m_controller->setProperty("notice", QString());
        const auto was = before();
        m_controller->updateProfile(c.name, c.application, c.priority);
        // An empty notice in the table means the row must be stored.
        if (*c.notice != '\0') {
            expectRefused(was, QString::fromUtf8(c.notice));
            continue;
        }
        // The file on disk must hold exactly the compact form of the in-memory library, which
        // proves the update was written.
        EXPECT_EQ(file(), vorna::test::compact(library()));
        EXPECT_EQ(profile(c.profile).value("name").toString(), c.name.trimmed());
        EXPECT_EQ(profile(c.profile).value("application").toString(), c.storedApplication);
        EXPECT_EQ(profile(c.profile).value("priority").toInt(), c.priority);
        // The profile's layers must match the snapshot taken before the call: updateProfile
        // changes only name, application and priority.
        EXPECT_EQ(profile(c.profile).value("layers"), was.library["profiles"][c.profile]["layers"]);
        // Nothing applies it while mappings are paused: the save says so.
        EXPECT_EQ(m_controller->notice(), QStringLiteral("Профиль сохранён. Включите назначения, чтобы он действовал."));
    }
}

TEST_F(Profiles, DeleteSelectsTheGlobalProfileAndKeepsTheLayer)
{
    // Builds five profiles, with rules in layer 2 of profile 4 and layer 0 of profile 3. That way
    // both the deleted profile and one that survives carry rules.
    QJsonObject library = vorna::test::withRules(vorna::test::libraryWithProfiles(5), 4, 2,
        {rule("mouse_back", "key_9", 4), rule("mouse_back", "key_27")});
    library = vorna::test::withRules(library, 3, 0, {rule("mouse_forward", "blocked")});
    // Profile 3 and layer 4 are selected in the stored library before the controller starts, so
    // deletion starts from that selection.
    start(vorna::test::edited(vorna::test::edited(library, {"selectedProfile"}, 3), {"selectedLayer"}, 4));
    const QJsonValue removedId = profile(3).value("id");
    const auto was = before();
    m_controller->deleteProfile();
    expectCommitted(was);
    EXPECT_EQ(profiles().size(), 4);
    EXPECT_EQ(m_controller->profileIndex(), 0);
    EXPECT_EQ(m_controller->layerIndex(), 4);
    // The other profiles, their rules and their identities, are exactly as they were.
    QJsonArray expected = was.library.value("profiles").toArray();
    expected.removeAt(3);
    EXPECT_EQ(profiles(), expected);
    for (const QJsonValue& left : profiles())
        EXPECT_NE(left.toObject().value("id"), removedId);
    expectUndoneTo(was);
}

TEST_F(Profiles, TheGlobalProfileCannotBeDeleted)
{
    m_controller->setProfileIndex(0);
    m_controller->setProperty("notice", QString());
    const auto was = before();
    m_controller->deleteProfile();
    // An empty notice means the refusal is silent: nothing changes and no message is shown.
    expectRefused(was, QString());
}

// A refused name says why in the window's language, before the library check would refuse it
// in English.
TEST_F(Profiles, RenameLayerTable)
{
    const char* const refusedRu = "Название слоя: от 1 до 80 символов. Прежнее название сохранено.";
    const char* const refusedEn = "Layer name: 1 to 80 characters. The previous name is kept.";
    struct Case {
        const char* language;
        QString name;
        const char* notice;
    };
    // The rows run in order on layer 1 of profile 1. Names are trimmed, so 80 letters with
    // surrounding spaces are accepted, while blank, empty, 81-character and NUL-containing names
    // are refused in the current language. The last row differs from the name stored two rows
    // earlier only in letter case. It is accepted because that name belongs to the layer being
    // renamed.
    const Case cases[] = {
        {"ru", " Вторая ", ""},
        {"ru", QStringLiteral("  ") + QString(80, 'y') + QStringLiteral(" "), ""},
        {"ru", "   ", refusedRu},
        {"ru", "", refusedRu},
        {"en", QString(81, 'x'), refusedEn},
        {"en", QStringLiteral("a") + QChar(u'\0'), refusedEn},
        // Two layers of one profile never read the same; the layer's own name, in other letters,
        // is no other layer's.
        {"ru", "Слой 3", "Такое название уже у слоя 3. Прежнее название сохранено."},
        {"en", " основной ", "Layer 1 already has this name. The previous name is kept."},
        {"en", QString(80, 'Y'), ""},
    };
    for (const Case& c : cases) {
        m_controller->setLanguage(c.language);
        m_controller->setProperty("notice", QString());
        const auto was = before();
        m_controller->renameLayer(c.name);
        if (*c.notice != '\0') {
            expectRefused(was, QString::fromUtf8(c.notice));
            continue;
        }
        expectCommitted(was);
        // The layer's name is stored trimmed, and its rules must be the same as in the snapshot.
        EXPECT_EQ(layer(1, 1).value("name").toString(), c.name.trimmed());
        EXPECT_EQ(layer(1, 1).value("rules"), was.library["profiles"][1]["layers"][1]["rules"]);
    }
    // A library that already holds two such names is still one the program loads.
    QString error;
    // Sets layer 3 of profile 1 directly to the name the editor refused, then runs the load check
    // on the result.
    EXPECT_TRUE(vorna::core::validateLibrary(
        vorna::test::edited(library(), {"profiles", 1, "layers", 3, "name"}, QStringLiteral("Слой 3")), error))
        << error.toStdString();
}

TEST_F(Profiles, StarterProfilesHaveTheirExactRulesAndPassTheLibraryCheck)
{
    struct Expected {
        const char* kind;
        const char* ru;
        const char* en;
        const char* back;
        const char* forward;
    };
    // Each row gives a starter kind, its Russian and English names, and the targets stored for the
    // back and forward mouse buttons.
    const Expected table[] = {
        {"work", "Работа", "Work", "chord:key_162+key_67", "chord:key_162+key_86"},
        {"browser", "Браузер", "Browser", "chord:key_162+key_160+key_9", "chord:key_162+key_9"},
        {"editing", "Редактирование", "Editing", "chord:key_162+key_90", "chord:key_162+key_89"},
        {"3d", "3D · камера", "3D · camera", "mouse_middle", "key_160"},
        {"fps", "FPS · связь и слой", "FPS · voice and layer", "key_86", "layer:hold:2"},
        {"strategy", "Стратегия · модификаторы", "Strategy · modifiers", "key_160", "key_162"},
        {"rpg", "RPG · инвентарь и карта", "RPG · inventory and map", "key_73", "key_77"},
    };
    // Asserting the count first makes any starter kind missing from this table fail here, instead
    // of going untested.
    ASSERT_EQ(editor::starterProfiles().size(), std::size(table));
    // Every starter rule has this shape: no original passed through and modifiers 0.
    const auto presetRule = [](const char* source, const char* target) {
        return QJsonObject{{"source", source}, {"target", QString::fromUtf8(target)}, {"keepOriginal", false},
                           {"modifiers", 0}};
    };
    for (const char* language : {"ru", "en"}) {
        // Each language restarts from the default library, so the seven starters are added again
        // on a fresh profile list.
        start(vorna::core::defaultLibrary());
        m_controller->setLanguage(language);
        for (const Expected& row : table) {
            SCOPED_TRACE(row.kind);
            const auto was = before();
            m_controller->addGamePreset(row.kind);
            expectCommitted(was);
            QString error;
            EXPECT_TRUE(vorna::core::validateLibrary(library(), error)) << error.toStdString();
            const QJsonObject added = profiles().last().toObject();
            EXPECT_EQ(m_controller->profileIndex(), profiles().size() - 1);
            // Starters select layer 0, whereas addProfile keeps the previously selected layer.
            EXPECT_EQ(m_controller->layerIndex(), 0);
            EXPECT_TRUE(isNewId(added.value("id").toString()));
            EXPECT_EQ(added.value("name").toString(), QString::fromUtf8(QByteArray(language) == "en" ? row.en : row.ru));
            QJsonObject expected = vorna::core::defaultProfile(added.value("name").toString(), added.value("id").toString());
            expected = vorna::test::edited(expected, {"layers", 0, "rules"},
                QJsonArray{presetRule("mouse_back", row.back), presetRule("mouse_forward", row.forward)});
            // fps is the only kind whose second layer also gets a rule: mouse_back to key_9.
            if (QByteArray(row.kind) == "fps")
                expected = vorna::test::edited(expected, {"layers", 1, "rules"}, QJsonArray{presetRule("mouse_back", "key_9")});
            EXPECT_EQ(added, expected);
            EXPECT_EQ(m_controller->notice(), QByteArray(language) == "en"
                ? QStringLiteral("Editable starter profile created. Check its keys in your application, then apply explicitly.")
                : QStringLiteral("Создан редактируемый шаблон. Сверьте клавиши с вашим приложением, затем примените набор."));
        }
    }
}

TEST_F(Profiles, UnknownStarterKindDoesNothing)
{
    const auto was = before();
    // Kinds are matched exactly, so upper case, an empty kind or a trailing space each add nothing
    // and leave no notice.
    for (const char* kind : {"FPS", "", "fps "})
        m_controller->addGamePreset(kind);
    expectRefused(was, QString());
}

TEST_F(Profiles, StarterProfileBeyondSixteenKeepsTheStoresNotice)
{
    start(vorna::test::libraryWithProfiles(16));
    const auto was = before();
    m_controller->addGamePreset("work");
    // At the 16-profile limit the store's refusal stays as the notice; the starter's own message
    // never replaces it.
    expectRefused(was, QStringLiteral("Профилей должно быть от 1 до 16"));
}

TEST_F(Profiles, EditsDuringAMacroRecordingAreRefusedSilently)
{
    // While the sandbox is recording a macro, each of the six editing calls below must change
    // nothing and set no notice.
    record();
    const auto was = before();
    m_controller->addProfile("New");
    m_controller->addProfile("Copy", true);
    m_controller->updateProfile("Changed", "x.exe", 3);
    m_controller->deleteProfile();
    m_controller->renameLayer("Changed");
    m_controller->addGamePreset("work");
    expectRefused(was, QString());
}

} // namespace

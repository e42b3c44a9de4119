// The trigger and motion editors: triggers checked by the core at and past every limit, and a
// layer's own wheel and cursor settings written and removed on a library on disk.

#include "tests/editor/editor_fixture.h"

namespace {

using vorna::test::motionSettings;

// Drives the editor controller inside an EditorSandbox, first through trigger configuration on one
// rule and then through a layer's motion settings. Trigger cases call configureTrigger and compare
// library and file with snapshots from before(): neither changes, a refusal puts a prefixed reason
// in notice and keeps the previous trigger and keepOriginal, and only saveRule stores a trigger in
// the rule. Motion cases read motion() and motionInherited() as profile and layer indices change,
// and write or remove a layer's own object with saveMotion, checking refusals with expectRefused
// and a notice text.
class Triggers : public vorna::test::EditorSandbox {};

TEST_F(Triggers, LimitsOfEachKind)
{
    // One configureTrigger call per row; error is the reason expected after the notice prefix, and
    // a row whose error is empty expects the call to succeed.
    struct Case {
        const char* kind;
        int interval;
        const char* fallback;
        QStringList keys;
        const char* error; // empty: accepted
    };
    // Rows sit on each side of every limit: holdTap passes at 100 and 2000 ms but not at 99 or
    // 2050, double fails at 2001, and a chord takes one to three keys, so none or four fail, and
    // 90 ms fails even with a valid key. Fallback and key names must be known, an empty fallback
    // is accepted for a chord, and swipe is not a kind at all.
    const Case cases[] = {
        {"holdTap", 100, "unchanged", {}, ""},
        {"holdTap", 2000, "key_27", {}, ""},
        {"holdTap", 99, "unchanged", {}, "Trigger interval must be 100..2000 ms"},
        {"holdTap", 2050, "unchanged", {}, "Trigger interval must be 100..2000 ms"},
        {"holdTap", 300, "no_such_output", {}, "Unknown output"},
        {"double", 300, "blocked", {}, ""},
        {"double", 2001, "unchanged", {}, "Trigger interval must be 100..2000 ms"},
        {"chord", 300, "", {"key_162"}, ""},
        {"chord", 300, "", {"key_162", "key_160", "key_164"}, ""},
        {"chord", 300, "", {}, "Source chord needs 1..3 preceding keys"},
        {"chord", 300, "", {"key_162", "key_160", "key_164", "key_91"}, "Source chord needs 1..3 preceding keys"},
        {"chord", 300, "", {"key_999"}, "Unknown source chord key"},
        {"chord", 90, "", {"key_162"}, "Trigger interval must be 100..2000 ms"},
        {"swipe", 300, "unchanged", {}, "Invalid trigger object"},
    };
    english();
    // All rows edit the same rule, so a refused row is compared with the trigger that the last
    // accepted row left.
    m_controller->selectRule("key_65#0");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.interval << " " << c.keys.join('+').toStdString());
        // notice and keepOriginal are preset before each call so that an acceptance is seen to
        // clear the notice and set keepOriginal anew, while a refusal replaces the notice but
        // leaves keepOriginal true.
        m_controller->setProperty("notice", QStringLiteral("earlier"));
        m_controller->setProperty("keepOriginal", true);
        const QVariantMap trigger = m_controller->trigger();
        // Configuring a trigger only changes the unsaved rule, so library and file must match this
        // snapshot whatever the outcome.
        const auto was = before();
        const bool accepted = m_controller->configureTrigger(c.kind, c.interval, c.fallback, c.keys);
        EXPECT_EQ(accepted, *c.error == '\0');
        EXPECT_EQ(m_controller->library(), was.library);
        EXPECT_EQ(file(), was.file);
        if (!accepted) {
            EXPECT_EQ(m_controller->notice(), QStringLiteral("Check trigger settings: ") + c.error);
            EXPECT_EQ(m_controller->trigger(), trigger);
            EXPECT_TRUE(m_controller->keepOriginal());
            continue;
        }
        EXPECT_TRUE(m_controller->notice().isEmpty());
        EXPECT_EQ(m_controller->trigger().value("kind").toString(), QString(c.kind));
        EXPECT_EQ(m_controller->trigger().value("intervalMs").toInt(), c.interval);
        // Accepted shape by kind: a chord keeps its keys and has no fallback entry, and every
        // other kind has empty keys and a fallback. For example, double 300 blocked gives kind
        // double, intervalMs 300, no keys, a fallback and keepOriginal false.
        const bool chord = QByteArray(c.kind) == "chord";
        EXPECT_EQ(m_controller->trigger().value("keys").toStringList(), chord ? c.keys : QStringList());
        EXPECT_EQ(m_controller->trigger().contains("fallback"), !chord);
        // Only a chord may also pass the original input on.
        EXPECT_EQ(m_controller->keepOriginal(), chord);
    }
}

// immediate skips every check, accepting -5 and unknown names, and empties the whole trigger;
// unlike the other kinds, it leaves notice and keepOriginal as they were.
TEST_F(Triggers, ImmediateEmptiesTheTriggerAndTouchesNothingElse)
{
    m_controller->selectRule("key_65#0");
    ASSERT_TRUE(m_controller->configureTrigger("holdTap", 300, "unchanged", {}));
    m_controller->setProperty("keepOriginal", true);
    m_controller->setProperty("notice", QStringLiteral("kept"));
    EXPECT_TRUE(m_controller->configureTrigger("immediate", -5, "nonsense", {"nonsense"}));
    EXPECT_TRUE(m_controller->trigger().isEmpty());
    EXPECT_TRUE(m_controller->keepOriginal());
    EXPECT_EQ(m_controller->notice(), QStringLiteral("kept"));
}

// No language is set here, so the sandbox's starting language is used; the expected text shows it
// to be Russian, with the chord key-count reason translated under the Russian prefix.
TEST_F(Triggers, RefusalTextFollowsTheLanguage)
{
    m_controller->selectRule("key_65#0");
    EXPECT_FALSE(m_controller->configureTrigger("chord", 300, "unchanged", {}));
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Проверьте настройки нажатия: Для исходного сочетания нужно от 1 до 3 предшествующих клавиш"));
}

// A configured trigger lives only in the controller's pending rule: leaving the rule and coming
// back yields an empty trigger, while saveRule writes kind, intervalMs and fallback into the saved
// rule's trigger object.
TEST_F(Triggers, ATriggerIsStoredOnlyBySavingAndDroppedBySelectingAnotherRule)
{
    m_controller->selectRule("key_65#0");
    ASSERT_TRUE(m_controller->configureTrigger("double", 400, "key_27", {}));
    m_controller->selectRule("mouse_back#0");
    m_controller->selectRule("key_65#0");
    EXPECT_TRUE(m_controller->trigger().isEmpty());

    ASSERT_TRUE(m_controller->configureTrigger("double", 400, "key_27", {}));
    ASSERT_TRUE(m_controller->saveRule());
    EXPECT_EQ(ownRules(1, 1).at(1).toObject().value("trigger").toObject(),
              QJsonObject({{"kind", "double"}, {"intervalMs", 400}, {"fallback", "key_27"}}));
}

// Adds settings(), the full motion settings from motionSettings as a variant map with the given
// keys overridden, the same shape that motion() returns and saveMotion takes.
class Motion : public vorna::test::EditorSandbox {
protected:
    static QVariantMap settings(std::initializer_list<std::pair<const char*, QJsonValue>> changes = {})
    {
        return motionSettings(changes).toVariantMap();
    }
};

// The sandbox starts on a layer whose own settings differ from the defaults only in cursorX 50.
// After start() reloads a library whose profile 0, layer 0 has scrollPixels 7, layer 2 shows that
// value as inherited, and profile 0, layer 0 reports it as its own.
TEST_F(Motion, ShowsTheSettingsInForceAndWhereTheyComeFrom)
{
    // The selected layer has its own.
    EXPECT_FALSE(m_controller->motionInherited());
    EXPECT_EQ(m_controller->motion(), settings({{"cursorX", 50}}));
    // The profile's base layer inherits the defaults.
    m_controller->setLayerIndex(0);
    EXPECT_TRUE(m_controller->motionInherited());
    EXPECT_EQ(m_controller->motion(), settings());
    // A lower layer's own settings show in a layer above it that has none.
    start(vorna::test::edited(vorna::test::editorFixtureLibrary(), {"profiles", 0, "layers", 0, "motion"},
                              motionSettings({{"scrollPixels", 7}})));
    m_controller->setLayerIndex(2);
    EXPECT_TRUE(m_controller->motionInherited());
    EXPECT_EQ(m_controller->motion(), settings({{"scrollPixels", 7}}));
    m_controller->setProfileIndex(0);
    m_controller->setLayerIndex(0);
    EXPECT_FALSE(m_controller->motionInherited());
}

// Saving the shown values commits an own object equal to the defaults even though they match what
// is inherited. saveMotion with true as its second argument removes that object, and library and
// file then match the snapshot exactly.
TEST_F(Motion, WritingThenRemovingAnOwnObjectLeavesTheDocumentAsBefore)
{
    m_controller->setLayerIndex(2);
    const auto was = before();
    // Values equal to the inherited ones still make an own object.
    ASSERT_TRUE(m_controller->saveMotion(m_controller->motion()));
    expectCommitted(was);
    EXPECT_FALSE(m_controller->motionInherited());
    EXPECT_EQ(layer(1, 2).value("motion").toObject(), motionSettings());

    // When removing, the settings argument is not checked, so an empty map and a map with an
    // unknown key both succeed.
    ASSERT_TRUE(m_controller->saveMotion({}, true));
    EXPECT_TRUE(m_controller->motionInherited());
    EXPECT_EQ(library(), was.library);
    EXPECT_EQ(file(), was.file);
    // Inherit where nothing is own changes nothing and still succeeds.
    ASSERT_TRUE(m_controller->saveMotion({{"anything", 1}}, true));
    EXPECT_EQ(library(), was.library);
}

// Each row is refused in both languages with nothing written. One key added or one key removed
// counts as incomplete, 50.5 for cursorX and the string "100" are invalid, and axis 3 is unknown.
// A wheel of 801, a speed of 9, 0 pixels, and pages together with verticalToHorizontal are beyond
// limits. The final save shows that wheelVertical 800, cursorY 10, scrollPixels 500, axis 2 and
// pages alone are accepted.
TEST_F(Motion, RefusedSettingsTable)
{
    QVariantMap fourteen = settings();
    fourteen.insert("extra", 1);
    QVariantMap twelve = settings();
    twelve.remove("axis");
    struct Case {
        QVariantMap settings;
        const char* error;
        const char* russian;
    };
    const char* const outside = "Motion value is outside its limit, or pages conflict with horizontal conversion";
    const char* const outsideRu =
        "Значение вне допустимых пределов, или прокрутка страницами несовместима с горизонтальной прокруткой";
    const Case cases[] = {
        {fourteen, "Incomplete motion settings", "Настройки колеса и курсора неполные"},
        {twelve, "Incomplete motion settings", "Настройки колеса и курсора неполные"},
        {settings({{"cursorX", 50.5}}), "Invalid motion setting: cursorX", "Неверная настройка колеса и курсора: cursorX"},
        {settings({{"wheelVertical", "100"}}), "Invalid motion setting: wheelVertical",
            "Неверная настройка колеса и курсора: wheelVertical"},
        {settings({{"axis", 3}}), "Unknown pointer axis", "Неизвестная ось курсора"},
        {settings({{"wheelHorizontal", 801}}), outside, outsideRu},
        {settings({{"temporarySpeed", 9}}), outside, outsideRu},
        {settings({{"scrollPixels", 0}}), outside, outsideRu},
        {settings({{"pages", true}, {"verticalToHorizontal", true}}), outside, outsideRu},
    };
    // English first and then Russian; each refusal is compared with the full notice in that
    // language against a snapshot taken for that row.
    for (const bool inEnglish : {true, false}) {
        m_controller->setLanguage(inEnglish ? "en" : "ru");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            const auto was = before();
            EXPECT_FALSE(m_controller->saveMotion(c.settings));
            expectRefused(was, inEnglish ? QStringLiteral("Check wheel / cursor settings: ") + QString::fromUtf8(c.error)
                                         : QStringLiteral("Проверьте настройки колеса / курсора: ") + QString::fromUtf8(c.russian));
        }
    }
    // At the limits.
    ASSERT_TRUE(m_controller->saveMotion(settings({{"wheelVertical", 800}, {"cursorY", 10}, {"scrollPixels", 500},
                                                   {"axis", 2}, {"pages", true}})));
}

// With no agent in the sandbox, a successful save leaves a notice asking to enable mappings, in
// whichever language is current at the save.
TEST_F(Motion, SavedWithoutAnAgentTellsTheUserToEnableMappings)
{
    english();
    ASSERT_TRUE(m_controller->saveMotion(settings({{"cursorX", 60}})));
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Wheel / cursor settings saved. Enable mappings to apply them."));
    m_controller->setLanguage("ru");
    ASSERT_TRUE(m_controller->saveMotion(settings({{"cursorX", 70}})));
    EXPECT_EQ(m_controller->notice(), QStringLiteral("Настройки колеса / курсора сохранены. Включите назначения."));
}

// record() starts a macro recording; while it runs, both saving and removing are refused, and the
// notice stays empty.
TEST_F(Motion, EditsDuringAMacroRecordingAreRefusedSilently)
{
    record();
    const auto was = before();
    EXPECT_FALSE(m_controller->saveMotion(settings({{"cursorX", 60}})));
    EXPECT_FALSE(m_controller->saveMotion({}, true));
    expectRefused(was, QString());
}

} // namespace

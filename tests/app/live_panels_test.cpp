// The live-input panels in the real window: the words for each kind of record in both languages,
// what the panel shows for traces fed through the controller (a failure stays a failure, the
// reason popup keeps its event and closes when the view is cleared), the hidden panel's empty
// view, the narrow layout, the folded strip under the mouse diagram and the history popup.

#include "agent/actions/action_texts.h"
#include "tests/support/qt_printers.h"
#include "tests/support/settings_shell.h"

#include <QColor>
#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

namespace {

using vorna::test::SettingsShell;

// Calls a function of a QML item by name with one row as its argument and returns the result as
// text; QML functions take and return var, hence the QVariant argument and return. A failed call
// is reported as a test failure naming the function, and the empty result then makes the caller's
// comparison fail too.
QString call(QObject* item, const char* function, const QVariantMap& row)
{
    QVariant result;
    EXPECT_TRUE(QMetaObject::invokeMethod(item, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, QVariant(row))))
        << function;
    return result.toString();
}

// Reads the "text" property of the item with the given object name. A missing item fails the test
// with its name and yields an empty string, so the caller's comparison fails instead of reading
// through a null pointer.
QString textOf(const SettingsShell& shell, const char* name)
{
    QObject* item = shell.find(QLatin1String(name));
    EXPECT_NE(item, nullptr) << name;
    return item ? item->property("text").toString() : QString();
}

// Wraps events in the message shape handleTrace takes for traces: a "trace" type and an events
// array. The "held" messages in the tests below are built in place, since they carry lists instead
// of events.
QJsonObject trace(const QJsonArray& events)
{
    return {{"type", "trace"}, {"events", events}};
}

// A remapped press of A that sends Escape: the physical down and the output's down.
QJsonArray remappedPress(const QString& execution, int outputResult)
{
    // The rule rides on the physical event as matchedRule; the reason popup reads its name, source
    // and target from there, as whyRuleName and whyApplied show in the test of the reason popup.
    const QJsonObject rule{{"name", "A to Escape"}, {"source", "key_65"}, {"target", "key_27"}};
    // Both events share one execution id, which ties the output to its press. The physical record
    // (kind 0) is suppressed; the output (kind 1, origin 1) carries the result code. Only code 2
    // gets error 0 and reads as sent; any other code, 3 in these tests, gets error 5 and reads as
    // a failure.
    return {QJsonObject{{"kind", 0}, {"id", "key_65"}, {"phase", 0}, {"execution", execution}, {"suppressed", true},
                {"matchedRule", rule}, {"rule", 7}, {"profile", "Global"}, {"layer", "Base"}, {"revision", 3}},
        QJsonObject{{"kind", 1}, {"id", "key_27"}, {"phase", 0}, {"origin", 1}, {"execution", execution},
            {"result", outputResult}, {"error", outputResult == 2 ? 0 : 5}}};
}

// A panel component made as a page makes it, on the window's content, at a chosen width.
std::unique_ptr<QQuickItem> place(const SettingsShell& shell, const char* file, qreal width)
{
    // The component is built in the same QML engine that built the window, so it resolves the same
    // qrc files and types as the page's own panels.
    QQmlComponent component(qmlEngine(shell.window()), QUrl(QStringLiteral("qrc:/ui/qml/panels/") + QLatin1String(file)));
    // Only app and theme are given: the window serves as the theme, since it carries colors such
    // as "danger" that the panels read.
    QObject* created = component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&shell.controller())},
        {"theme", QVariant::fromValue<QObject*>(shell.window())}});
    EXPECT_NE(created, nullptr) << component.errorString().toStdString();
    // The returned pointer owns the item; setParentItem below is a visual parent only, so
    // destroying the pointer takes the panel out of the scene.
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(created));
    item->setParentItem(shell.window()->contentItem());
    // The width is set after the item joins the scene, and the settle that follows lets bindings
    // such as "narrow" and implicitHeight catch up before the caller measures.
    item->setWidth(width);
    shell.settle();
    return item;
}

class LivePanels : public testing::Test {
protected:
    // Each test gets its own shell on page 4, the diagnostics page, and keeps a pointer to its
    // live panel. The constructor checks with EXPECT, so a missing window or panel is reported and
    // the test's own checks then fail.
    LivePanels()
    {
        EXPECT_NE(shell.window(), nullptr);
        shell.window()->setProperty("page", 4);
        shell.settle();
        panel = shell.find<QQuickItem>(QStringLiteral("diagnosticLivePanel"));
        EXPECT_NE(panel, nullptr);
    }

    // describeInput names an input in the current language, so texts built from it follow each
    // setLanguage call.
    QString describe(const char* id) { return shell.controller().describeInput(QLatin1String(id)); }

    // Declared before panel and built first; the panel pointer belongs to the window, not to the
    // fixture.
    SettingsShell shell;
    QQuickItem* panel = nullptr;
};

// One wording case: the row given to the panel's "result" function and the text expected in
// Russian and in English; name only labels a failure.
struct Wording {
    const char* name;
    QVariantMap row;
    const char* ru;
    const char* en;
};

TEST_F(LivePanels, ResultWordsInBothLanguages)
{
    // Result codes as the panel words them: 0 unchanged, 12 a command with no outputs, 5 a macro
    // step (step 2 shows as step 3, counted from one), 11 text with progress (a total of 0 drops
    // the count), 9 a queued action, 4 a layer change, 8 a gesture wait or its outcome, 2 pointer
    // output. Code 13 and a missing code both read "No result".
    const Wording cases[] = {
        {"unchanged", {{"result", 0}}, "Без изменения · пропущено дальше", "Unchanged · passed through"},
        {"commandWithoutOutputs", {{"result", 12}}, "Команда выполнена", "Command completed"},
        {"unknownCode", {{"result", 13}}, "Нет результата", "No result"},
        {"noCode", {}, "Нет результата", "No result"},
        {"macroStep", {{"result", 5}, {"step", 2}}, "Макрос · шаг 3", "Macro · step 3"},
        {"textProgress", {{"result", 11}, {"progress", 3}, {"total", 10}}, "Текст отправлен в Windows · 3 / 10",
            "Text sent to Windows · 3 / 10"},
        {"textWithoutTotal", {{"result", 11}, {"total", 0}}, "Текст отправлен в Windows", "Text sent to Windows"},
        {"actionQueued", {{"result", 9}, {"actionName", "Notes"}}, "Notes · Действие в очереди", "Notes · Action queued"},
        {"layerChanged", {{"result", 4}, {"destinationLayer", "Games"}}, "Слой изменён · Games", "Layer changed · Games"},
        {"waitingForGesture", {{"result", 8}, {"matchedRule", QVariantMap{{"trigger", QVariantMap{{"intervalMs", 250}}}}}},
            "Ожидаю распознавания · 250 мс", "Waiting for recognition · 250 ms"},
        {"gestureRecognized",
            {{"result", 8}, {"gestureOutcome", "fallback"}, {"matchedRule", QVariantMap{{"trigger", QVariantMap{{"intervalMs", 250}}}}}},
            "Обработано · новых отправок нет", "Processed · no new output"},
        {"pointerHeld", {{"result", 2}, {"pointerMode", 1}, {"outputPhase", 0}}, "Движение → прокрутка · удерживается",
            "Movement → scroll · held"},
        {"pointerEnded", {{"result", 2}, {"pointerMode", 4}, {"outputPhase", 1}}, "Только Y · завершено", "Y only · ended"},
        {"pointerMovement", {{"result", 2}, {"pointer", true}, {"delta", 5}, {"dy", -3}}, "Отправлено в Windows · ΔX 5 / ΔY -3",
            "Sent to Windows · ΔX 5 / ΔY -3"},
    };
    // Each case is checked in both languages, switching before each call: the panel's words follow
    // the controller's language with no new trace.
    for (const Wording& c : cases) {
        for (const char* language : {"ru", "en"}) {
            shell.controller().setLanguage(QLatin1String(language));
            EXPECT_EQ(call(panel, "result", c.row), QString::fromUtf8(language == std::string("en") ? c.en : c.ru))
                << c.name << " " << language;
        }
    }

    // The checks below are built from input names, so they hold in English and then Russian
    // whatever names describeInput gives.
    shell.controller().setLanguage(QStringLiteral("en"));
    const QString a = describe("key_65");
    const QString b = describe("key_66");
    // A failure wins over every other word, whatever the code says.
    EXPECT_EQ(call(panel, "result", {{"result", 2}, {"outputs", QStringList{"key_66"}}, {"failed", QStringList{"key_65"}}}),
        QStringLiteral("Failed / partially sent: ") + a);
    // A forwarded row names "Original" ahead of its outputs, then the usual sent wording.
    EXPECT_EQ(call(panel, "result", {{"result", 2}, {"outputs", QStringList{"key_66"}}, {"forwarded", true}}),
        QStringLiteral("Original + ") + b + QStringLiteral(" · Sent to Windows"));
    // A wheel output takes its units from wheelUnits keyed by the input id, 240 here; the other
    // outputs of the row follow it, joined with " + ".
    EXPECT_EQ(call(panel, "result",
                  {{"result", 2}, {"outputs", QStringList{"wheel_up", "key_66"}}, {"wheelUnits", QVariantMap{{"wheel_up", 240}}}}),
        describe("wheel_up") + QStringLiteral(" · 240 units + ") + b + QStringLiteral(" · Sent to Windows"));
    shell.controller().setLanguage(QStringLiteral("ru"));
    // With several failed outputs the failure names each of them, joined with " + ", also under
    // code 3 with no outputs list.
    EXPECT_EQ(call(panel, "result", {{"result", 3}, {"failed", QStringList{"key_65", "key_66"}}}),
        QStringLiteral("Ошибка / частичная отправка: ") + describe("key_65") + QStringLiteral(" + ") + describe("key_66"));
}

TEST_F(LivePanels, PhysicalSideNamesModifiersPhaseAndAmounts)
{
    // "%1" stands for the input's name in the language of the row.
    struct Case {
        // The row: an input id, a modifier bit mask (2 is Ctrl, as the key_162 case shows, and 11
        // reads as Ctrl + Shift + Win), a phase (absent reads as pressed, 1 released, 2 repeat)
        // and amounts such as delta, shown without its sign, or inputDx and inputDy.
        QVariantMap row;
        const char* ru;
        const char* en;
    } cases[] = {
        // A modifier key carries its own bit: not "Ctrl + Ctrl".
        {{{"input", "key_162"}, {"modifiers", 2}}, "%1 · нажато", "%1 · pressed"},
        {{{"input", "key_65"}, {"modifiers", 11}, {"phase", 1}}, "Ctrl + Shift + Win + %1 · отпущено",
            "Ctrl + Shift + Win + %1 · released"},
        {{{"input", "key_65"}, {"phase", 2}}, "%1 · повтор", "%1 · repeat"},
        {{{"input", "wheel_up"}, {"delta", -240}}, "%1 · 240 ед.", "%1 · 240 units"},
        {{{"input", "cursor_move"}, {"inputDx", 4}, {"inputDy", -2}}, "%1 · ΔX 4 / ΔY -2", "%1 · ΔX 4 / ΔY -2"},
        {{{"modifiers", 2}}, "Действие движка · нажато", "Engine action · pressed"},
    };
    // For each case the input's name is looked up in the row's language and put in place of %1;
    // the row with no input looks up an empty id and its expected text has no %1, reading as an
    // engine action.
    for (const Case& c : cases) {
        for (const char* language : {"ru", "en"}) {
            shell.controller().setLanguage(QLatin1String(language));
            const QString name = shell.controller().describeInput(c.row.value("input").toString());
            const char* expected = language == std::string("en") ? c.en : c.ru;
            EXPECT_EQ(call(panel, "physical", c.row), QString::fromUtf8(expected).replace("%1", name)) << language;
        }
    }
}

TEST_F(LivePanels, AFailedOutputStaysFailedAfterTheRelease)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    // Before any trace the result line shows its invitation and the reason button is disabled, as
    // there is no event to explain.
    EXPECT_EQ(textOf(shell, "liveResultText"), QStringLiteral("Actual output will appear here"));
    EXPECT_FALSE(shell.find(QStringLiteral("liveWhyAction"))->property("enabled").toBool());

    // Execution "41" with result 3: the output failed, so the result reads as a failure and A
    // counts as held.
    shell.controller().handleTrace(trace(remappedPress("41", 3)));
    shell.settle();
    const QString failed = QStringLiteral("Failed / partially sent: ") + describe("key_27");
    EXPECT_EQ(textOf(shell, "liveResultText"), failed);
    EXPECT_EQ(textOf(shell, "livePhysicalText"), describe("key_65") + QStringLiteral(" · pressed"));
    EXPECT_EQ(textOf(shell, "livePhysicalHeld"), QStringLiteral("Held: ") + describe("key_65"));

    // The release has the same execution id and only a matchedRule target, no output record; the
    // panel keeps the press's failure instead of rewording the execution from the release.
    shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "key_65"}, {"phase", 1}, {"execution", "41"},
        {"suppressed", true}, {"matchedRule", QJsonObject{{"target", "key_27"}}}}}));
    shell.settle();
    EXPECT_EQ(textOf(shell, "liveResultText"), failed);
    // The failure is drawn in the window's danger color as well as worded.
    EXPECT_EQ(shell.find(QStringLiteral("liveResultText"))->property("color").value<QColor>(),
        shell.window()->property("danger").value<QColor>());
    EXPECT_EQ(textOf(shell, "livePhysicalText"), describe("key_65") + QStringLiteral(" · released"));
    // After the release nothing is held, so the held line shows its empty wording.
    EXPECT_EQ(textOf(shell, "livePhysicalHeld"), QStringLiteral("No held keys"));
}

TEST_F(LivePanels, ReasonPopupKeepsItsEventAndClosesWhenTheViewIsCleared)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    // Result 2 reads as sent, which enables the reason button.
    shell.controller().handleTrace(trace(remappedPress("42", 2)));
    shell.settle();
    auto* why = shell.find<QQuickItem>(QStringLiteral("liveWhyAction"));
    ASSERT_TRUE(why->isEnabled());
    shell.click(why);
    QObject* popup = shell.find(QStringLiteral("whyPopup"));
    // Either property counts as the popup being open.
    ASSERT_TRUE(popup->property("opened").toBool() || popup->property("visible").toBool());
    const QString sourceResult = describe("key_65") + QStringLiteral(" · pressed\n→ ") + describe("key_27")
        + QStringLiteral(" · Sent to Windows");
    EXPECT_EQ(textOf(shell, "whySourceResult"), sourceResult);
    EXPECT_EQ(textOf(shell, "whyRuleName"), QStringLiteral("A to Escape"));
    // Profile, layer, rule index 7 and revision 3 come from the physical event's fields in
    // remappedPress.
    EXPECT_EQ(textOf(shell, "whyProfileLayer"), QStringLiteral("Profile / layer: Global / Base\nRule: 7 · Revision: 3"));
    EXPECT_EQ(textOf(shell, "whyApplied"), QStringLiteral("Applied: ") + describe("key_65") + " → " + describe("key_27"));

    // A newer execution does not replace what the popup explains.
    shell.controller().handleTrace(trace(remappedPress("43", 3)));
    shell.settle();
    // The popup still explains execution 42 after execution 43 arrived and took the panel.
    EXPECT_EQ(textOf(shell, "whySourceResult"), sourceResult);

    // clearLive empties the view: the popup closes and the reason button turns disabled, since its
    // event is gone.
    shell.controller().clearLive();
    shell.settle();
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_FALSE(why->isEnabled());
}

TEST_F(LivePanels, ReasonPopupShowsContextConditionsMotionAndGesture)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    // The context rides on the output event as ruleContext: priority 5 and profilePriority 2 read
    // as "5 / 2", and inherited adds "· inherited" after the origin profile and layer.
    const QJsonObject context{{"priority", 5}, {"profilePriority", 2}, {"originProfileName", "Games"},
        {"originLayerName", "Base"}, {"inherited", true},
        {"configuredCondition", QJsonObject{{"application", "game.exe"}, {"title", "<b>Level</b>"}, {"class", "GameWnd"},
                                    {"mode", "contains"}}}};
    // The motion percentages read as wheel V/H and cursor X/Y; with motionModes 3 the line also
    // names movement to scroll and the temporary speed.
    const QJsonObject motion{{"wheelVertical", 150}, {"wheelHorizontal", 100}, {"cursorX", 80}, {"cursorY", 90},
        {"temporarySpeed", 25}};
    shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "wheel_up"}, {"delta", 120}, {"execution", "9"},
                                              {"suppressed", true}},
        QJsonObject{{"kind", 1}, {"id", "wheel_up"}, {"origin", 1}, {"execution", "9"}, {"result", 2}, {"delta", 180},
            {"ruleContext", context}, {"motionSettings", motion}, {"motionModes", 3}, {"gestureOutcome", "long"}}}));
    shell.settle();
    shell.click(shell.find<QQuickItem>(QStringLiteral("liveWhyAction")));
    EXPECT_EQ(textOf(shell, "whyPriority"), QStringLiteral("Rule / profile priority: 5 / 2\nRule origin: Games / Base · inherited"));
    EXPECT_EQ(textOf(shell, "whyConditions"),
        QStringLiteral("Applied profile conditions: game.exe\nTitle: <b>Level</b>\nWindow class: GameWnd · contains"));
    // The title "<b>Level</b>" shows literally: the field is plain text, so markup in a window
    // title is not rendered.
    EXPECT_EQ(shell.find(QStringLiteral("whyConditions"))->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(textOf(shell, "whyApplied"), QStringLiteral("This layer's wheel / cursor settings were applied."));
    EXPECT_EQ(textOf(shell, "whyMotion"),
        QStringLiteral("Wheel V/H: 150% / 100%; cursor X/Y: 80% / 90% · movement to scroll · temporary speed 25%"));
    EXPECT_EQ(textOf(shell, "whyGesture"), QStringLiteral("Recognized long / double action."));
    // No event carries a profile, layer, rule or revision, so the popup shows dashes, "none" and
    // revision 0.
    EXPECT_EQ(textOf(shell, "whyProfileLayer"), QStringLiteral("Profile / layer: — / —\nRule: none · Revision: 0"));
}

// The applied profile's conditions read in the interface's language: which window they look at,
// and "any application" when none is named.
TEST_F(LivePanels, ReasonPopupNamesTheConditionsWindowInTheInterfacesLanguage)
{
    struct Case {
        const char* language;
        const char* application;
        const char* mode;
        const char* shown;
    };
    const Case cases[] = {
        {"ru", "", "foreground", "Условия применённого профиля: любое приложение · активное окно"},
        {"ru", "notepad.exe", "underCursor", "Условия применённого профиля: notepad.exe · окно под курсором"},
        {"en", "", "foreground", "Applied profile conditions: any application · foreground window"},
        {"en", "notepad.exe", "underCursor", "Applied profile conditions: notepad.exe · window under cursor"},
    };
    // Each case gets a fresh execution id, 21 to 24, so each trace is its own execution.
    int execution = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        shell.controller().setLanguage(QLatin1String(c.language));
        // An empty application reads as "any application"; the mode, foreground or underCursor,
        // names which window the conditions look at.
        const QJsonObject context{{"priority", 0}, {"profilePriority", 0}, {"originProfileName", "Global"},
            {"originLayerName", "Base"}, {"inherited", false},
            {"configuredCondition", QJsonObject{{"application", c.application}, {"title", ""}, {"class", ""},
                                        {"mode", c.mode}}}};
        const QString id = QString::number(++execution);
        shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "key_65"}, {"execution", id},
                                                  {"suppressed", true}},
            QJsonObject{{"kind", 1}, {"id", "key_27"}, {"origin", 1}, {"execution", id}, {"result", 2},
                {"ruleContext", context}}}));
        shell.settle();
        shell.click(shell.find<QQuickItem>(QStringLiteral("liveWhyAction")));
        EXPECT_EQ(textOf(shell, "whyConditions"), QString::fromUtf8(c.shown));
        // The execution number in the file name keeps the two screenshots of each language apart.
        shell.saveScreenshot(QStringLiteral("why-popup-conditions-%1-%2").arg(QLatin1String(c.language)).arg(execution));
        // The popup is closed before the next case, so the next click opens it on the new
        // execution.
        QMetaObject::invokeMethod(shell.find(QStringLiteral("whyPopup")), "close");
        shell.settle();
    }
}

// An action refused because no window was in front when its input came says so, in the
// interface's language, beside its "Cancelled": the window did not change.
TEST_F(LivePanels, AnActionWithNoWindowInFrontSaysSoInsteadOfAChangedWindow)
{
    int execution = 40;
    for (const char* language : {"ru", "en"}) {
        SCOPED_TRACE(language);
        const bool english = language == std::string("en");
        shell.controller().setLanguage(QLatin1String(language));
        const QString id = QString::number(++execution);
        // Kind 4 is the action's record: code 6 reads "Cancelled", and its detail is the agent's
        // own text constant, which the popup shows in the interface's language.
        shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "key_65"}, {"execution", id}, {"suppressed", true}},
            QJsonObject{{"kind", 4}, {"id", "key_65"}, {"execution", id}, {"actionName", "Notes"}, {"result", 6},
                {"detail", QString::fromUtf8(vorna::actions::texts::kNoWindowInFront)}, {"error", 0}}}));
        shell.settle();
        shell.click(shell.find<QQuickItem>(QStringLiteral("liveWhyAction")));
        // section from field 1 keeps everything after the first line, which is the physical side.
        EXPECT_EQ(textOf(shell, "whySourceResult").section(QLatin1Char('\n'), 1),
            english ? QStringLiteral("→ Notes · Cancelled") : QStringLiteral("→ Notes · Отменено"));
        EXPECT_EQ(textOf(shell, "whyDetail"), english ? QStringLiteral("No window was in front")
                                                      : QStringLiteral("Ни одно окно не было активным"));
        shell.saveScreenshot(QStringLiteral("why-popup-no-window-in-front-") + QLatin1String(language));
        QMetaObject::invokeMethod(shell.find(QStringLiteral("whyPopup")), "close");
        shell.settle();
    }
}

TEST_F(LivePanels, DroppedCountShowsOnlyWhenNotZero)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    QObject* dropped = shell.find(QStringLiteral("liveDropped"));
    EXPECT_FALSE(dropped->property("visible").toBool());
    // A "held" message carries the dropped count as a string with the held physical, output and
    // inferred lists; "3" shows the label, "0" below hides it.
    shell.controller().handleTrace({{"type", "held"}, {"consistent", true}, {"dropped", "3"},
        {"physical", QJsonArray{}}, {"output", QJsonArray{"key_27"}}, {"inferred", QJsonArray{}}});
    shell.settle();
    EXPECT_TRUE(dropped->property("visible").toBool());
    EXPECT_EQ(dropped->property("text").toString(), QStringLiteral("Dropped: 3"));
    EXPECT_EQ(textOf(shell, "liveOutputHeld"), QStringLiteral("Held by the app: ") + describe("key_27"));

    // This message has no physical or output lists; a key listed only as inferred reads as already
    // down with its origin unconfirmed.
    shell.controller().handleTrace({{"type", "held"}, {"consistent", true}, {"dropped", "0"},
        {"inferred", QJsonArray{"key_65"}}});
    shell.settle();
    EXPECT_FALSE(dropped->property("visible").toBool());
    EXPECT_EQ(textOf(shell, "livePhysicalHeld"), QStringLiteral("Already down; origin unconfirmed"));
}

TEST_F(LivePanels, AHiddenPanelReadsTheFixedEmptyView)
{
    shell.controller().handleTrace(trace(remappedPress("44", 2)));
    shell.settle();
    // The visible panel's live map holds the last record.
    EXPECT_TRUE(panel->property("live").toMap().contains(QStringLiteral("last")));
    // On page 5 the hidden panel reads a fixed empty view, not what the controller holds: history
    // off, an empty history, dropped "0" and no "last".
    shell.window()->setProperty("page", 5);
    shell.settle();
    EXPECT_EQ(panel->property("live").toMap(),
        (QVariantMap{{"historyEnabled", false}, {"history", QVariantList{}}, {"dropped", "0"}}));
}

TEST_F(LivePanels, HistoryPopupKeepsRecordsOnlyWhileSwitchedOn)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    shell.click(shell.find<QQuickItem>(QStringLiteral("liveHistoryAction")));
    QObject* popup = shell.find(QStringLiteral("historyPopup"));
    ASSERT_TRUE(popup->property("visible").toBool());
    auto* keep = shell.find<QQuickItem>(QStringLiteral("historyKeep"));
    // The keep switch starts off; clicking it turns history on in the controller.
    EXPECT_FALSE(keep->property("checked").toBool());
    shell.click(keep);
    EXPECT_TRUE(shell.controller().live().value(QStringLiteral("historyEnabled")).toBool());

    // Two executions with history on give two rows, one sent and one failed.
    shell.controller().handleTrace(trace(remappedPress("45", 2)));
    shell.controller().handleTrace(trace(remappedPress("46", 3)));
    shell.settle();
    auto* list = shell.find<QQuickItem>(QStringLiteral("historyList"));
    EXPECT_EQ(list->property("count").toInt(), 2);

    // Clearing empties the rows but leaves the switch on.
    shell.click(shell.find<QQuickItem>(QStringLiteral("historyClear")));
    EXPECT_EQ(list->property("count").toInt(), 0);
    EXPECT_TRUE(keep->property("checked").toBool()) << "clearing keeps the switch";
}

// The strip under the mouse diagram, made here as the mouse page makes it.
class CollapsedStrip : public LivePanels {
protected:
    // The strip is placed at width 900 when the fixture is built and goes with it.
    CollapsedStrip() : strip(place(shell, "CollapsedLiveInput.qml", 900)) {}

    // Looks inside the strip itself, since it was placed beside the page rather than made by it.
    QString summary() const { return strip->findChild<QObject*>(QStringLiteral("mouseLiveSummary"))->property("text").toString(); }

    std::unique_ptr<QQuickItem> strip;
};

TEST_F(LivePanels, NarrowPanelStacksInputAboveResult)
{
    // Position of a named child in the panel's own coordinates.
    const auto at = [](QQuickItem* panel, const char* name) {
        return panel->findChild<QQuickItem*>(QLatin1String(name))->mapToItem(panel, QPointF(0, 0));
    };
    // At page 4's width the panel is wide: the result sits right of the physical side at the same
    // top, and the panel is at least 176 high.
    EXPECT_FALSE(panel->property("narrow").toBool());
    EXPECT_GT(at(panel, "liveResultText").x(), at(panel, "livePhysicalText").x());
    EXPECT_DOUBLE_EQ(at(panel, "liveResultText").y(), at(panel, "livePhysicalText").y());
    EXPECT_GE(panel->height(), 176);

    // At width 600 a panel of the same file turns narrow, stacks the result below the physical
    // side and is at least 300 high.
    const std::unique_ptr<QQuickItem> narrow = place(shell, "LiveInputPanel.qml", 600);
    ASSERT_TRUE(narrow->property("narrow").toBool());
    EXPECT_GT(at(narrow.get(), "liveResultText").y(), at(narrow.get(), "livePhysicalText").y());
    EXPECT_GE(narrow->implicitHeight(), 300);
}

// The footer's note changes with unapplied edits; the panel's height does not, at any width and
// in either language, also while it shows enough to be taller than its least height: the
// keyboard page sizes the diagram card above it by that height.
TEST_F(LivePanels, TheNoteOnUnappliedEditsLeavesThePanelsHeightAsItIs)
{
    // Eight held keys on both sides and a press with modifier mask 15 make the panel show more
    // than its invitation, so its height is above its least.
    const QJsonArray held{"key_160", "key_162", "key_164", "key_91", "key_65", "key_66", "key_67", "key_68"};
    shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "key_69"}, {"execution", "5"}, {"modifiers", 15}}}));
    shell.controller().handleTrace({{"type", "held"}, {"consistent", true}, {"physical", held}, {"output", held}});
    const std::unique_ptr<QQuickItem> placed = place(shell, "LiveInputPanel.qml", 600);
    // Widths 300 to 1000 in steps of 20, each in both languages.
    for (int width = 300; width <= 1000; width += 20) {
        placed->setWidth(width);
        for (const char* language : {"ru", "en"}) {
            shell.controller().setLanguage(QLatin1String(language));
            // The dirty flag is written through the property system; the footer's note follows it,
            // and the height is compared with it off and on.
            shell.controller().setProperty("dirty", false);
            shell.settle();
            const qreal clean = placed->implicitHeight();
            shell.controller().setProperty("dirty", true);
            shell.settle();
            EXPECT_EQ(placed->implicitHeight(), clean) << width << " " << language;
        }
    }
}

// The first press replaces the two-line invitation with a one-line record: the panel keeps its
// height, at every width and in both languages, so the keyboard card above it does not move as
// the user types.
TEST_F(LivePanels, ARecordInPlaceOfTheInvitationLeavesThePanelsHeightAsItIs)
{
    const std::unique_ptr<QQuickItem> placed = place(shell, "LiveInputPanel.qml", 600);
    for (const char* language : {"ru", "en"}) {
        shell.controller().setLanguage(QLatin1String(language));
        // For each language the invitation's height is recorded at every width first.
        std::vector<qreal> invitation;
        for (int width = 300; width <= 1000; width += 20) {
            placed->setWidth(width);
            shell.settle();
            invitation.push_back(placed->implicitHeight());
        }
        // The language code serves as the execution id, so each language's trace is a new
        // execution.
        shell.controller().handleTrace(trace(remappedPress(QLatin1String(language), 2)));
        // i indexes the recorded heights in the order the widths were stored.
        for (int width = 300, i = 0; width <= 1000; width += 20, ++i) {
            placed->setWidth(width);
            shell.settle();
            EXPECT_EQ(placed->implicitHeight(), invitation[size_t(i)]) << width << " " << language;
        }
        // clearLive brings the invitation back before the next language.
        shell.controller().clearLive();
    }
}

TEST_F(CollapsedStrip, SummaryNamesTheLastPressShortly)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    // With no press yet the strip shows its mouse invitation.
    EXPECT_EQ(summary(), QStringLiteral("Last press: press a mouse button or scroll the wheel"));
    // mouse_back with outputs key_162 and key_67 reads "M4 → Ctrl+" and the name: the mouse button
    // and modifier by short name, joined with "+" and no spaces.
    shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "mouse_back"}, {"execution", "5"}, {"suppressed", true}},
        QJsonObject{{"kind", 1}, {"id", "key_162"}, {"origin", 1}, {"execution", "5"}, {"result", 2}},
        QJsonObject{{"kind", 1}, {"id", "key_67"}, {"origin", 1}, {"execution", "5"}, {"result", 2}}}));
    shell.settle();
    EXPECT_EQ(summary(), QStringLiteral("Last press: M4 → Ctrl+") + describe("key_67") + QStringLiteral(" · sent"));
    // The summary follows the language with no new trace.
    shell.controller().setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(summary(), QStringLiteral("Последнее нажатие: M4 → Ctrl+") + describe("key_67") + QStringLiteral(" · отправлено"));

    // A failure reads as the full panel words it.
    shell.controller().handleTrace(trace({QJsonObject{{"kind", 0}, {"id", "mouse_left"}, {"execution", "6"}, {"suppressed", true}},
        QJsonObject{{"kind", 1}, {"id", "key_27"}, {"origin", 1}, {"execution", "6"}, {"result", 3}}}));
    shell.settle();
    // A failure in the strip uses the full panel's failure words; mouse_left reads L.
    EXPECT_EQ(summary(), QStringLiteral("Последнее нажатие: L → Ошибка / частичная отправка: ") + describe("key_27"));

    // shortInput is called directly: right, middle and forward buttons read R, M and M5, and the
    // right-hand Shift, Alt and Win keys read like the left ones.
    for (const auto& [id, name] : {std::pair{"mouse_right", "R"}, {"mouse_middle", "M"}, {"mouse_forward", "M5"},
             {"key_161", "Shift"}, {"key_165", "Alt"}, {"key_92", "Win"}}) {
        QVariant shortName;
        QMetaObject::invokeMethod(strip.get(), "shortInput", Q_RETURN_ARG(QVariant, shortName), Q_ARG(QVariant, QString::fromLatin1(id)));
        EXPECT_EQ(shortName.toString(), QLatin1String(name)) << id;
    }
}

TEST_F(CollapsedStrip, FoldButtonStoresThePreferenceAndShowsTheFullPanel)
{
    shell.controller().setLanguage(QStringLiteral("en"));
    // The preference is set off first, so the strip starts folded whatever an earlier test left.
    shell.controller().setMouseLiveExpanded(false);
    shell.settle();
    auto* fold = strip->findChild<QQuickItem*>(QStringLiteral("mouseLiveExpand"));
    auto* details = strip->findChild<QQuickItem*>(QStringLiteral("mouseLiveDetails"));
    ASSERT_NE(fold, nullptr);
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isVisible());
    EXPECT_EQ(fold->property("text").toString(), QStringLiteral("▾"));
    EXPECT_EQ(fold->property("explanation").toString(), QStringLiteral("Show physical input and result"));
    const qreal folded = strip->implicitHeight();

    shell.click(fold);
    EXPECT_TRUE(shell.controller().mouseLiveExpanded());
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(fold->property("text").toString(), QStringLiteral("▴"));
    EXPECT_EQ(fold->property("explanation").toString(), QStringLiteral("Collapse physical input"));
    // Unfolded, the strip grows by exactly the details' height plus 12.
    EXPECT_DOUBLE_EQ(strip->implicitHeight(), folded + details->implicitHeight() + 12);
    // Reset, so later tests find the strip folded.
    shell.controller().setMouseLiveExpanded(false);
}

TEST_F(LivePanels, ScreenshotsInBothLanguages)
{
    // A sent execution then a failed one, so the screenshots show the failure.
    shell.controller().handleTrace(trace(remappedPress("47", 2)));
    shell.controller().handleTrace(trace(remappedPress("48", 3)));
    shell.settle();
    shell.saveScreenshotsInBothLanguages(QStringLiteral("live-panel-failed"));
    shell.click(shell.find<QQuickItem>(QStringLiteral("liveWhyAction")));
    shell.saveScreenshotsInBothLanguages(QStringLiteral("live-panel-why"));
}

} // namespace

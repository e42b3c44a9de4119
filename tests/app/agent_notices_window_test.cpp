// What the window says of the agent, through the real window against a fake agent, in both
// languages and at the narrow and the full size: the status explanation, pointed at or clicked, a
// box under the status; a failed start and a refused apply in the window's language (the status
// explanation, and a notice after «Включить»), an agent that did not start or was ended on
// request, the pause since start named over the live view's line, and a text action cut short
// said in a notice: thirty cuts of one text in one counted notice, and a fourth
// notice waiting its turn.

#include "core/agent_pipe_name.h"
#include "core/agent_protocol.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_views.h"

#include <QFile>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>

#include <functional>

namespace {

using vorna::test::FakeAgent;
using vorna::test::SettingsShell;
using vorna::test::spinUntil;

using View = vorna::test::WindowView;
using vorna::test::kWindowViews;

// The header's explanation of what the status says.
QString explanation(const SettingsShell& shell)
{
    return shell.find(QStringLiteral("statusInformation"))->property("text").toString();
}

// Photographs the window with the header's explanation open, as "<name><view>".
void photographExplanation(SettingsShell& shell, const QString& name, const View& view)
{
    shell.click(shell.find<QQuickItem>(QStringLiteral("statusInformation")));
    shell.saveScreenshot(name + view.name());
    QTest::keyClick(shell.window(), Qt::Key_Escape);
    shell.settle();
}

// The window linked to a fake agent that has answered its first state request.
class LinkedWindow {
public:
    LinkedWindow()
    {
        vorna::test::guiApplication();
        bool listening = false;
        ControllerSeams seams = vorna::test::stillSeams();
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
        m_shell = std::make_unique<SettingsShell>(seams, true,
            [&] { listening = m_agent.listen(vorna::core::agentPipeName()); });
        EXPECT_TRUE(listening);
        EXPECT_TRUE(spinUntil([&] { return m_agent.connected() && m_shell->controller().connected(); }));
    }

    SettingsShell& shell() { return *m_shell; }
    FakeAgent& agent() { return m_agent; }
    AppController& controller() { return m_shell->controller(); }

    void show(const View& view) { vorna::test::showView(*m_shell, view); }
    QString explanation() const { return ::explanation(*m_shell); }
    QString lastNotice()
    {
        const auto notices = m_shell->shownNotices();
        return notices.isEmpty() ? QString() : notices.last().message;
    }

private:
    FakeAgent m_agent;
    std::unique_ptr<SettingsShell> m_shell;
};

const char* const kCouldNotStart = "Windows input backend could not start. Win32 error 5";

// A start of the engine that failed is explained in the window's language, and «Включить» that
// meets the same failure says so in a notice, in the window's language too.
TEST(AgentNotices, AFailedStartAndARefusedEnableAreSaidInTheWindowsLanguage)
{
    LinkedWindow window;
    const QJsonObject failed{{"agentVersion", 10}, {"error", QString::fromLatin1(kCouldNotStart)}};
    window.agent().sendStateTo(window.controller(), failed);
    const struct {
        const char* explanation;
        const char* notice;
    } expected[] = {
        {"Не удалось запустить ввод Windows: ошибка Win32 5.",
            "Движок не принял набор. Не удалось запустить ввод Windows: ошибка Win32 5."},
        {"Windows input backend could not start. Win32 error 5",
            "The engine did not take the collection. Windows input backend could not start. Win32 error 5"},
    };
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        const auto& words = expected[QLatin1String(view.language) == QLatin1String("en") ? 1 : 0];
        window.shell().shownNotices();
        window.show(view);
        const QStringList lines = window.explanation().split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QString::fromUtf8(words.explanation))) << window.explanation().toStdString();

        auto* enable = window.shell().find<QQuickItem>(QStringLiteral("applyAction"));
        ASSERT_NE(enable, nullptr);
        EXPECT_EQ(enable->property("text").toString(), window.controller().language() == "en" ? "Enable" : "Включить");
        const qsizetype configures = window.agent().configuresFrom(window.controller());
        window.shell().click(enable);
        EXPECT_EQ(window.agent().configuresFrom(window.controller()), configures + 1);
        window.agent().answerApplyOf(window.controller(), failed);
        window.shell().settle();
        EXPECT_EQ(window.lastNotice(), QString::fromUtf8(words.notice));
        EXPECT_TRUE(window.shell().shownNotices().last().error);
        photographExplanation(window.shell(), QStringLiteral("agent-refused-enable-"), view);
    }
}

// Where a popup lies in the window now (its item in the overlay); empty while it is not shown.
QRectF shownBox(const SettingsShell& shell, const QObject* popup)
{
    for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
        if (!child->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : child->childItems()) {
            if (item->parent() == popup && item->isVisible())
                return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        }
    }
    return {};
}

// The tool tips shown now, whichever control they belong to.
int shownTips(const SettingsShell& shell)
{
    int tips = 0;
    for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
        for (QQuickItem* item : child->inherits("QQuickOverlay") ? child->childItems() : QList<QQuickItem*>()) {
            if (item->isVisible() && item->parent() != nullptr && item->parent()->inherits("QQuickToolTip"))
                ++tips;
        }
    }
    return tips;
}

// The status explanation, on the pointer over the ⓘ and on its click, is a box under the status
// at most as wide as the click's box, clear of the profile and layer pickers, in both languages at
// the smallest and the usual size: never one line as long as the explanation across the header.
TEST(AgentNotices, TheStatusExplanationIsABoxUnderTheStatusInEveryLanguage)
{
    // Hover is off on the offscreen platform; Windows has it on.
    const vorna::test::ScopedEnv hover("QT_QUICK_CONTROLS_HOVER_ENABLED", QByteArray("1"));
    LinkedWindow window;
    SettingsShell& shell = window.shell();
    window.agent().sendStateTo(window.controller(), QJsonObject{{"pausedBy", "chord"},
        {"error", "Назначение остановлено движком. Проверьте сессию и разрешения; повторное включение — вручную."}});
    const View views[] = {{{1000, 680}, "ru"}, {{1000, 680}, "en"}, {{1380, 960}, "ru"}, {{1380, 960}, "en"}};
    for (const View& view : views) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view);
        const QString theme = view.size.width() < 1380 ? QStringLiteral("dark") : QStringLiteral("light");
        window.controller().setTheme(theme);
        shell.settle();
        auto* information = shell.find<QQuickItem>(QStringLiteral("statusInformation"));
        auto* pill = information->parentItem()->parentItem();
        const QRectF pillBox = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height()));
        const QPoint centre = information->mapToScene(QPointF(information->width() / 2, information->height() / 2)).toPoint();
        const struct {
            const char* name;
            const char* popup;
            int tips; // tool tips shown with it
            std::function<void()> open;
        } ways[] = {
            {"pointed", "statusTip", 1, [&] { QTest::mouseMove(shell.window(), centre); }},
            {"clicked", "statusPopup", 0, [&] { QTest::mouseClick(shell.window(), Qt::LeftButton, Qt::NoModifier, centre); }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            way.open();
            shell.settle();
            const QRectF box = shownBox(shell, shell.find(QLatin1String(way.popup)));
            ASSERT_FALSE(box.isEmpty());
            EXPECT_EQ(shownTips(shell), way.tips) << "one box at a time";
            EXPECT_LE(box.width(), 420.5);
            EXPECT_GT(box.height(), 40) << "the explanation wraps: more than one line";
            EXPECT_GE(box.top(), pillBox.bottom());
            EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(shell.window()->size())).contains(box));
            for (const char* picker : {"profilePicker", "layerPicker"}) {
                auto* item = shell.find<QQuickItem>(QLatin1String(picker));
                EXPECT_FALSE(box.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) << picker;
            }
            shell.saveScreenshot(QStringLiteral("status-explanation-%1-%2-").arg(QLatin1String(way.name), theme) + view.name());
            QTest::keyClick(shell.window(), Qt::Key_Escape);
            QTest::mouseMove(shell.window(), QPoint(400, 500));
            shell.settle();
        }
    }
}

// An agent that could not start says why in its own words; the header explains it in the
// window's language.
TEST(AgentNotices, AnAgentsReasonForNotStartingIsExplainedInTheWindowsLanguage)
{
    vorna::test::guiApplication();
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    const QString log = logs.filePath(QStringLiteral("errors.txt"));
    int starts = 0;
    ControllerSeams seams = vorna::test::stillSeams();
    seams.startDetached = [&starts, log](const QString&, const QStringList&, const QString&) {
        ++starts;
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Agent: Safety monitor did not become ready\n");
        ProgramStart start(true);
        start.errorLog = log;
        return start;
    };
    SettingsShell shell(seams, true); // nobody serves the name: the window starts its agent once
    ASSERT_TRUE(spinUntil([&] { return starts == 1; }));
    shell.controller().connectAgent(); // the reconnect tick reads why the start failed
    ASSERT_TRUE(shell.controller().canStartAgent());
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        vorna::test::showView(shell, view);
        const bool english = QLatin1String(view.language) == QLatin1String("en");
        EXPECT_EQ(explanation(shell).split(QLatin1Char('\n')).first(),
            english ? QStringLiteral("The engine did not start: Safety monitor did not become ready. Click Start engine to "
                                     "try again.")
                    : QStringLiteral("Движок не запустился: Сторожевой процесс не сообщил о готовности. Нажмите «Запустить "
                                     "движок», чтобы попробовать ещё раз."));
        photographExplanation(shell, QStringLiteral("agent-start-failed-"), view);
    }
}

// An agent ended on request is explained with the tray menu's item under the name that menu
// gives it, in the window's language.
TEST(AgentNotices, AnEndOnRequestNamesTheTrayMenusItem)
{
    LinkedWindow window;
    window.agent().sendStateTo(window.controller(), QJsonObject{{"agentVersion", 10}, {"active", true}, {"configured", true}});
    window.agent().send(QJsonDocument(QJsonObject{{"error", QString::fromUtf8(vorna::protocol::kShutDownText)},
                                          {"shutDown", true}})
            .toJson(QJsonDocument::Compact)
        + '\n');
    window.agent().close();
    window.agent().dropClient();
    ASSERT_TRUE(spinUntil([&] { return !window.controller().connected(); }));
    window.controller().connectAgent(); // the reconnect tick: nobody answers any more
    ASSERT_TRUE(window.controller().canStartAgent());
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view);
        const bool english = QLatin1String(view.language) == QLatin1String("en");
        EXPECT_EQ(window.explanation().split(QLatin1Char('\n')).first(),
            english ? QStringLiteral("The engine was shut down on request (vornactl shutdown, or Disable and quit in the "
                                     "tray icon's menu), and mappings are off. Click Start engine to start it again.")
                    : QStringLiteral("Движок завершён по запросу (vornactl shutdown или «Отключить и выйти» в меню "
                                     "значка), назначения не действуют. Нажмите «Запустить движок», чтобы запустить его снова."));
        photographExplanation(window.shell(), QStringLiteral("agent-shut-down-"), view);
    }
}

// After a start the header's explanation names why nothing runs, and the live view shown
// meanwhile does not take its place.
// The linked agent runs paused, nothing configured, while the mouse page's live view observes:
// in every view the header names the pause since the start and how to go on, not the live view's
// line. Photographed as "<photo><view>".
void expectThePauseSinceStartNamed(LinkedWindow& window, const QString& photo)
{
    window.agent().sendStateTo(window.controller(), QJsonObject{{"agentVersion", 10}});
    ASSERT_TRUE(spinUntil([&] { return !window.agent().requests(QStringLiteral("observe")).isEmpty(); }))
        << "the mouse page asks to observe";
    window.agent().sendStateTo(window.controller(), QJsonObject{{"agentVersion", 10}, {"observing", true}});
    ASSERT_TRUE(window.controller().observing());
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view);
        const bool english = view.english();
        const QStringList lines = window.explanation().split(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(english
                ? QStringLiteral("Paused since start: mappings are not enabled on their own. To put them in force, click Enable.")
                : QStringLiteral("На паузе с запуска: назначения не включаются сами. Чтобы они действовали, нажмите «Включить».")))
            << window.explanation().toStdString();
        EXPECT_FALSE(window.explanation().contains(english ? QStringLiteral("Observation") : QStringLiteral("Наблюдение")));
        EXPECT_EQ(window.shell().find(QStringLiteral("headerStatus"))->property("text").toString(),
            english ? "Paused" : "На паузе");
        photographExplanation(window.shell(), photo, view);
    }
}

TEST(AgentNotices, ThePauseSinceStartIsNamedWhileTheLiveViewIsShown)
{
    LinkedWindow window;
    expectThePauseSinceStartNamed(window, QStringLiteral("pause-since-start-"));
}

// An agent started again from the header comes back paused when the one before it was paused as
// it ended: the explanation names the pause since that start and how to go on, not the live
// view's line, although this window sent the library to the agent before.
TEST(AgentNotices, AnAgentStartedAgainPausedSaysSinceWhenAndHowToGoOn)
{
    LinkedWindow window;
    window.agent().sendStateTo(window.controller(), QJsonObject{{"active", true}, {"configured", true}});
    window.controller().applyProfile();
    window.agent().sendStateTo(window.controller(), QJsonObject{{"pausedBy", "tray"}});
    window.agent().close();
    window.agent().dropClient();
    ASSERT_TRUE(spinUntil([&] { return !window.controller().connected(); }));
    window.controller().connectAgent(); // the reconnect tick: nobody answers any more
    window.shell().settle();
    const qsizetype configures = window.agent().requests(QStringLiteral("configure")).size();
    auto* start = window.shell().find<QQuickItem>(QStringLiteral("startAgentAction"));
    ASSERT_TRUE(start && start->isVisible());
    window.shell().click(start);
    ASSERT_TRUE(window.agent().listen(vorna::core::agentPipeName()));
    window.controller().connectAgent(); // the reconnect tick links the new agent
    ASSERT_TRUE(spinUntil([&] { return window.agent().connected() && window.controller().connected(); }));
    expectThePauseSinceStartNamed(window, QStringLiteral("agent-started-again-paused-"));
    EXPECT_EQ(window.agent().requests(QStringLiteral("configure")).size(), configures) << "paused when it ended: stays paused";
}

// A text action the agent cut short is said in a notice, with how far it came and why, on
// whatever page the window shows; a cut from before the window linked is no news. (Each cut here
// is of another text: cuts of one text are counted in one notice.)
TEST(AgentNotices, ATextCutShortIsSaidInANotice)
{
    LinkedWindow window;
    auto cutState = [](int count, const char* reason) {
        return QJsonObject{{"agentVersion", 10}, {"active", true}, {"configured", true},
            {"textCut", QJsonObject{{"count", count}, {"actionName", QStringLiteral("Подпись %1").arg(count)},
                            {"reason", reason}, {"typed", 192}, {"total", 4096}}}};
    };
    window.agent().sendStateTo(window.controller(), cutState(4, "modifier"));
    EXPECT_TRUE(window.shell().shownNotices().isEmpty());
    // One reason per cut, the one the agent gave: the emergency chord is named as the chord.
    const struct {
        const char* reason;
        const char* ru;
        const char* en;
    } reasons[] = {
        {"modifier", "Во время ввода была нажата клавиша Shift, Ctrl, Alt или Win.",
            "Shift, Ctrl, Alt or Win was pressed while it was being typed."},
        {"chord", "Нажато аварийное сочетание Ctrl+Alt+F12 (или Ctrl+Alt+Pause).",
            "The emergency chord Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed."},
    };
    int count = 4;
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view);
        window.shell().window()->setProperty("page", 2); // not a page with the live view
        const bool english = QLatin1String(view.language) == QLatin1String("en");
        for (const auto& reason : reasons) {
            SCOPED_TRACE(reason.reason);
            window.agent().sendStateTo(window.controller(), cutState(++count, reason.reason));
            window.shell().settle();
            QString notice = window.lastNotice();
            notice.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
            EXPECT_EQ(notice,
                (english ? QStringLiteral("Text “Подпись %1” was typed only in part: 192 of 4,096 characters. ")
                         : QStringLiteral("Текст «Подпись %1» введён не полностью: 192 из 4 096 знаков. "))
                        .arg(count)
                    + QString::fromUtf8(english ? reason.en : reason.ru));
            window.shell().saveScreenshot(QStringLiteral("text-cut-notice-%1-").arg(QLatin1String(reason.reason)) + view.name());
        }
    }
}

// Thirty cuts of one text are one notice that counts them; other notices come in the order they
// were said: three are shown, a fourth waits, and it comes in once one of the three is closed.
TEST(AgentNotices, ThirtyCutsOfOneTextAreOneCountedNoticeAndAFourthNoticeWaitsItsTurn)
{
    LinkedWindow window;
    int count = 0;
    auto cut = [&](const QString& name, const char* reason) {
        window.agent().sendStateTo(window.controller(), QJsonObject{{"active", true}, {"configured", true},
            {"textCut", QJsonObject{{"count", ++count}, {"actionName", name}, {"reason", reason}, {"typed", 12},
                            {"total", 40}}}});
    };
    cut(QStringLiteral("Подпись"), "modifier"); // from before the window looked: no news
    int signatureCuts = 0; // counted on this link, whatever the language
    const auto messages = [&window] {
        QStringList shown;
        for (const SettingsShell::ShownNotice& notice : window.shell().shownNotices())
            shown << notice.message.section(QLatin1Char(' '), 0, 1) + (notice.error ? QStringLiteral("!") : QString());
        return shown.join(QLatin1Char('|'));
    };
    for (const View& view : {kWindowViews[0], kWindowViews[3]}) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view); // a switch of language takes the open notices away
        window.shell().window()->setProperty("page", 2);
        const bool english = view.english();
        for (int again = 0; again < 29; ++again)
            cut(QStringLiteral("Подпись"), "modifier");
        cut(QStringLiteral("Подпись"), "chord");
        signatureCuts += 30;
        window.shell().settle();
        const auto notices = window.shell().shownNotices();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].error);
        EXPECT_EQ(notices[0].message, english
                ? QStringLiteral("Text “Подпись” was typed only in part: 12 of 40 characters. The emergency chord "
                                 "Ctrl+Alt+F12 (or Ctrl+Alt+Pause) was pressed. This text has been cut short %1 times.")
                      .arg(signatureCuts)
                : QStringLiteral("Текст «Подпись» введён не полностью: 12 из 40 знаков. Нажато аварийное сочетание "
                                 "Ctrl+Alt+F12 (или Ctrl+Alt+Pause). Ввод этого текста прерван уже %1 раз.")
                      .arg(signatureCuts));
        EXPECT_TRUE(window.shell().find(QStringLiteral("toastStack"))->property("waiting").toList().isEmpty());

        for (const char* text : {"Адрес", "Телефон", "Почта"})
            cut(QString::fromUtf8(text), "window");
        window.shell().settle();
        const QString signature = english ? QStringLiteral("Text “Подпись”!") : QStringLiteral("Текст «Подпись»!");
        const QString shownFirst = english ? QStringLiteral("|Text “Адрес”!|Text “Телефон”!")
                                           : QStringLiteral("|Текст «Адрес»!|Текст «Телефон»!");
        EXPECT_EQ(messages(), signature + shownFirst);
        // Every card shown lies wholly inside the window.
        QQuickItem* stack = window.shell().find<QQuickItem>(QStringLiteral("toastStack"));
        for (QQuickItem* card : stack->childItems()) {
            if (!card->objectName().startsWith(QLatin1String("toast_")))
                continue;
            const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(window.shell().window()->size())).contains(box));
        }
        window.shell().saveScreenshot(QStringLiteral("thirty-text-cuts-and-a-fourth-waiting-") + view.name());

        // The oldest card closed, the notice that waited comes in below the others.
        const QString oldest = window.shell().shownNotices().constFirst().message;
        QString closeName;
        for (QQuickItem* card : stack->childItems()) {
            if (card->property("message").toString() == oldest)
                closeName = QStringLiteral("closeToast_") + card->objectName().mid(6);
        }
        window.shell().click(window.shell().find<QQuickItem>(closeName));
        EXPECT_EQ(messages(), shownFirst.mid(1) + (english ? QStringLiteral("|Text “Почта”!") : QStringLiteral("|Текст «Почта»!")));
        window.shell().saveScreenshot(QStringLiteral("thirty-text-cuts-fourth-shown-") + view.name());
    }
}

// Focusing a layer's name field puts that layer in force, and its apply's "Saved and applied"
// never stands beside the refusal of the rename typed there, whichever comes first: the success
// of an apply after which an edit was refused is not announced, and a refusal takes the place
// of a success still shown.
TEST(AgentNotices, NoSavedStandsBesideARefusedLayerName)
{
    LinkedWindow window;
    const QJsonObject working{{"agentVersion", 10}, {"active", true}, {"configured", true}};
    window.agent().sendStateTo(window.controller(), working);
    window.shell().window()->setProperty("page", 2);
    int layer = 1; // fields 2 to 9 take the name of layer 2 in turn
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        window.show(view);
        const bool english = QLatin1String(view.language) == QLatin1String("en");
        const QString refusal = english ? QStringLiteral("Layer 2 already has this name. The previous name is kept.")
                                        : QStringLiteral("Такое название уже у слоя 2. Прежнее название сохранено.");
        for (const bool confirmedFirst : {false, true}) {
            SCOPED_TRACE(confirmedFirst ? "the apply answered before the rename" : "the rename before the apply's answer");
            ++layer;
            auto* field = window.shell().find<QQuickItem>(QStringLiteral("layerName_%1").arg(layer));
            ASSERT_NE(field, nullptr);
            const qsizetype configures = window.agent().configuresFrom(window.controller());
            // Focused as a click or Tab would; the window scrolls it into sight.
            QMetaObject::invokeMethod(field, "forceActiveFocus");
            window.shell().settle();
            ASSERT_EQ(window.controller().layerIndex(), layer);
            ASSERT_EQ(window.agent().configuresFrom(window.controller()), configures + 1) << "the layer is applied";
            QJsonObject applied = working;
            applied["documentHash"] = window.controller().documentHash();
            if (confirmedFirst) {
                window.agent().sendStateTo(window.controller(), applied);
                window.shell().settle();
                ASSERT_FALSE(window.shell().shownNotices().isEmpty());
                EXPECT_FALSE(window.shell().shownNotices().last().error) << "the apply's own success, alone";
            }
            field->setProperty("text", QStringLiteral("Слой 2"));
            QTest::keyClick(window.shell().window(), Qt::Key_Return);
            window.shell().settle();
            if (!confirmedFirst)
                window.agent().sendStateTo(window.controller(), applied);
            window.shell().settle();
            const auto notices = window.shell().shownNotices();
            ASSERT_FALSE(notices.isEmpty());
            EXPECT_EQ(notices.last().message, refusal);
            for (const auto& notice : notices)
                EXPECT_TRUE(notice.error) << "shown beside the refusal: " << notice.message.toStdString();
            window.shell().saveScreenshot(QStringLiteral("layer-rename-refused-beside-apply-%1-%2")
                    .arg(view.name(), confirmedFirst ? QStringLiteral("after") : QStringLiteral("before")));
            QMetaObject::invokeMethod(window.shell().find(QStringLiteral("toastStack")), "dismissAll");
            window.controller().setProperty("notice", QString());
        }
    }
}

} // namespace

// The header against a fake agent: the status caption and the main command's caption follow
// the agent's state in their order of precedence, a short caption keeps to one line in the
// narrow header, and the connected shell is photographed. Its layer list opens at the top.

#include "core/agent_pipe_name.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

#include <QDir>

namespace {

using vorna::test::FakeAgent;
using vorna::test::SettingsShell;

struct HeaderCase {
    const char* name;
    const char* state; // the agent's state message, or nullptr for no agent at all
    bool dirty;
    const char* status;
    const char* apply;
    bool oneLineWhenNarrow; // a short caption, split over two lines in the narrow header, reads as broken
};

class HeaderCaptions : public testing::TestWithParam<HeaderCase> {};

ControllerSeams countingSeams(int& starts)
{
    ControllerSeams seams;
    seams.startDetached = [&starts](const QString&, const QStringList&, const QString&) {
        ++starts;
        return true;
    };
    return seams;
}

TEST_P(HeaderCaptions, FollowTheAgentsStateInOrder)
{
    const HeaderCase& c = GetParam();
    vorna::test::guiApplication();
    int starts = 0;
    FakeAgent agent;
    bool listening = c.state == nullptr;
    auto shell = std::make_unique<SettingsShell>(countingSeams(starts), c.state != nullptr,
        [&] { listening = listening || agent.listen(vorna::core::agentPipeName()); });
    ASSERT_TRUE(listening);
    ASSERT_NE(shell->window(), nullptr);
    if (c.state != nullptr) {
        ASSERT_TRUE(vorna::test::spinUntil([&] { return agent.connected() && shell->controller().connected(); }));
        agent.send(QByteArray(c.state) + '\n');
        ASSERT_TRUE(vorna::test::spinUntil([&] { return shell->controller().property("status").toString()
            != QStringLiteral("На паузе · назначение включается вручную"); }));
    }
    shell->controller().setProperty("dirty", c.dirty);
    shell->settle();
    EXPECT_EQ(shell->find(QStringLiteral("headerStatus"))->property("text").toString(), QString::fromUtf8(c.status));
    EXPECT_EQ(shell->find(QStringLiteral("applyAction"))->property("text").toString(), QString::fromUtf8(c.apply));
    EXPECT_EQ(starts, 0);

    shell->window()->resize(1000, 680);
    auto* caption = shell->find<QQuickItem>(QStringLiteral("headerStatus"));
    auto* information = shell->find<QQuickItem>(QStringLiteral("statusInformation"));
    for (const char* language : {"ru", "en"}) {
        shell->controller().setLanguage(QString::fromLatin1(language));
        shell->settle();
        SCOPED_TRACE(std::string(language) + ": " + caption->property("text").toString().toStdString());
        EXPECT_FALSE(caption->property("truncated").toBool());
        EXPECT_LE(caption->property("lineCount").toInt(), c.oneLineWhenNarrow ? 1 : 2);
        // The explanation says each thing once, a final full stop aside.
        const QStringList lines = information->property("text").toString().split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                auto bare = [](QString line) { return line.endsWith(QLatin1Char('.')) ? line.chopped(1) : line; };
                EXPECT_NE(bare(lines[i]), bare(lines[j])) << lines.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderCaptions,
    testing::Values(HeaderCase{"noAgent", nullptr, false, "Нет связи с движком", "Включить", true},
        HeaderCase{"olderEngine", R"({"type":"state","agentVersion":9,"active":true})", false, "Старый движок", "Пауза", false},
        HeaderCase{"elevatedForeground", R"({"type":"state","agentVersion":10,"active":true,"foregroundElevated":true})",
            false, "Окно администратора — назначения не действуют", "Пауза", false},
        HeaderCase{"elevatedAgentToo",
            R"({"type":"state","agentVersion":10,"active":true,"foregroundElevated":true,"agentElevated":true})", false,
            "Работает", "Пауза", true},
        HeaderCase{"applying", R"({"type":"state","agentVersion":10,"pending":true})", false, "Применение…", "Применение…", true},
        HeaderCase{"working", R"({"type":"state","agentVersion":10,"active":true,"configured":true})", false, "Работает",
            "Пауза", true},
        // Saved edits the agent does not run yet are said to wait, not passed off as working.
        HeaderCase{"workingWithEdits", R"({"type":"state","agentVersion":10,"active":true,"configured":true})", true,
            "Работает · правки не применены", "Применить правки", false},
        // The profile the agent runs is named where it is another than the one being edited.
        HeaderCase{"workingAnotherProfile",
            R"({"type":"state","agentVersion":10,"active":true,"configured":true,"profileName":"Notepad"})", false,
            "Работает: «Notepad»", "Пауза", true},
        HeaderCase{"workingTheEditedProfile",
            R"({"type":"state","agentVersion":10,"active":true,"configured":true,"profileName":"Глобальный"})", false,
            "Работает", "Пауза", true},
        HeaderCase{"armed", R"({"type":"state","agentVersion":10,"configured":true})", false, "Набор включён", "Пауза", false},
        HeaderCase{"armedWithEdits", R"({"type":"state","agentVersion":10,"configured":true})", true,
            "Набор включён · правки не применены", "Применить правки", false},
        HeaderCase{"paused", R"({"type":"state","agentVersion":10})", false, "На паузе", "Включить", true}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(SettingsShellConnected, ScreenshotsWithTheAgentWorking)
{
    vorna::test::guiApplication();
    int starts = 0;
    FakeAgent agent;
    bool listening = false;
    SettingsShell shell(countingSeams(starts), true, [&] { listening = agent.listen(vorna::core::agentPipeName()); });
    ASSERT_TRUE(listening);
    ASSERT_TRUE(vorna::test::spinUntil([&] { return agent.connected() && shell.controller().connected(); }));
    agent.send(R"({"type":"state","agentVersion":10,"active":true,"configured":true,"ruleCount":3,)"
               R"("profileName":"Глобальный","layerName":"Основной","contextReason":"manual"})"
               "\n");
    ASSERT_TRUE(vorna::test::spinUntil([&] { return shell.controller().active(); }));
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const char* language : {"ru", "en"}) {
        shell.controller().setLanguage(QString::fromLatin1(language));
        shell.controller().setTheme(QStringLiteral("light"));
        const QImage image = shell.grab();
        const QString path = folder + QStringLiteral("/settings-shell-connected-%1.png").arg(QString::fromLatin1(language));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

// The header's lists open at their first entry ("Основной" stays in sight above the third
// layer) and scroll only as far as the current entry needs to be seen.
TEST(SettingsHeader, TheLayerListOpensAtItsFirstEntryWithTheCurrentOneInView)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    auto* picker = shell.find<QQuickItem>(QStringLiteral("layerPicker"));
    ASSERT_NE(picker, nullptr);
    QObject* popup = picker->property("popup").value<QObject*>();
    for (const int current : {2, 9}) {
        SCOPED_TRACE(current);
        shell.controller().setLayerIndex(current);
        shell.settle();
        shell.click(picker);
        ASSERT_TRUE(popup->property("visible").toBool());
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->property("contentHeight").toReal(), list->height()) << "ten layers fill more than the list";
        const qreal top = list->property("contentY").toReal() - list->property("originY").toReal();
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, current));
        ASSERT_NE(row, nullptr);
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        EXPECT_TRUE(shown.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height()))));
        if (current == 2) {
            EXPECT_EQ(top, 0) << "the first layer is scrolled away";
            shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-layer-list"));
        }
        QMetaObject::invokeMethod(popup, "close");
        shell.settle();
    }
}

} // namespace

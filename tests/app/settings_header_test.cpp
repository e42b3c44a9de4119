// The header against a fake agent: the status caption and the main command's caption follow
// the agent's state in their order of precedence, a short caption keeps to one line in the
// narrow header, and the connected shell is photographed. Its layer list opens at the top.

#include "core/agent_pipe_name.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/settings_shell.h"

#include "core/library_files.h"
#include "tests/core/library_fixture.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>

namespace {

using vorna::test::FakeAgent;
using vorna::test::SettingsShell;

// One header state: the fake agent's state line, the dirty flag set afterwards, and the Russian
// captions expected in headerStatus and applyAction before any language is chosen.
struct HeaderCase {
    const char* name;
    const char* state; // the agent's state message, or nullptr for no agent at all
    bool dirty;
    const char* status;
    const char* apply;
    // When true, the caption must fit on one line at 1000×680 in both languages; otherwise it may
    // take two.
    bool oneLineWhenNarrow; // a short caption, split over two lines in the narrow header, reads as broken
};

class HeaderCaptions : public testing::TestWithParam<HeaderCase> {};

// The seam reports every start as a success and counts it in `starts`, which it holds by
// reference, so the counter must outlive the shell; the tests expect no start at all.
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
    // Without an agent, `listening` is already true, so the `||` below never calls listen and the
    // assertion still passes.
    bool listening = c.state == nullptr;
    // The second argument asks for an agent only when the case has a state; the hook makes the
    // fake agent listen on the agent's pipe name.
    auto shell = std::make_unique<SettingsShell>(countingSeams(starts), c.state != nullptr,
        [&] { listening = listening || agent.listen(vorna::core::agentPipeName()); });
    ASSERT_TRUE(listening);
    ASSERT_NE(shell->window(), nullptr);
    if (c.state != nullptr) {
        // The state is sent only once both the fake agent and the controller see the connection.
        ASSERT_TRUE(vorna::test::spinUntil([&] { return agent.connected() && shell->controller().connected(); }));
        // Each state message is one JSON object ended by a newline.
        agent.send(QByteArray(c.state) + '\n');
        // The status leaving the paused, manual-start caption is taken as the sign that the sent
        // state has been read.
        ASSERT_TRUE(vorna::test::spinUntil([&] { return shell->controller().property("status").toString()
            != QStringLiteral("На паузе · назначение включается вручную"); }));
    }
    // Set after the state, so that unsaved edits combine with whatever the agent reported.
    shell->controller().setProperty("dirty", c.dirty);
    shell->settle();
    EXPECT_EQ(shell->find(QStringLiteral("headerStatus"))->property("text").toString(), QString::fromUtf8(c.status));
    EXPECT_EQ(shell->find(QStringLiteral("applyAction"))->property("text").toString(), QString::fromUtf8(c.apply));
    EXPECT_EQ(starts, 0);

    // The narrow header, where the line-count limits below apply.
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
        // Each pair of lines is compared once; `bare` drops a single trailing full stop, so "X"
        // and "X." count as the same line.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                auto bare = [](QString line) { return line.endsWith(QLatin1Char('.')) ? line.chopped(1) : line; };
                EXPECT_NE(bare(lines[i]), bare(lines[j])) << lines.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}

// Precedence shown by the rows: agentVersion 9 reads as an old engine even while active; an
// elevated foreground window is reported unless the agent is elevated too; pending shows
// "Применение…" in both captions; configured without active is "Набор включён"; the dirty flag
// adds a suffix and turns the command into "Применить правки"; a profileName equal to the edited
// profile's is not named.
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
    // A full working state with a rule count, profile, layer and context reason; the raw literals
    // join into one JSON object, and the final "\n" ends the message.
    agent.send(R"({"type":"state","agentVersion":10,"active":true,"configured":true,"ruleCount":3,)"
               R"("profileName":"Глобальный","layerName":"Основной","contextReason":"manual"})"
               "\n");
    // The screenshots are taken only after the controller has taken the state as active.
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
    // Index 2 fits in the list unscrolled; index 9 is the last of ten layers and forces the list
    // to scroll.
    for (const int current : {2, 9}) {
        SCOPED_TRACE(current);
        shell.controller().setLayerIndex(current);
        shell.settle();
        shell.click(picker);
        ASSERT_TRUE(popup->property("visible").toBool());
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(list, nullptr);
        // If the layers fitted, the scroll checks below would prove nothing.
        ASSERT_GT(list->property("contentHeight").toReal(), list->height()) << "ten layers fill more than the list";
        // The scroll offset from the content's start; subtracting originY keeps a nonzero origin
        // from reading as a scroll.
        const qreal top = list->property("contentY").toReal() - list->property("originY").toReal();
        QQuickItem* row = nullptr;
        // itemAtIndex gives null for a row that has not been built, hence the assertion.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, current));
        ASSERT_NE(row, nullptr);
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        // The current row must lie wholly inside the list's visible rectangle, compared in scene
        // coordinates.
        EXPECT_TRUE(shown.contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height()))));
        // The third layer is visible without scrolling, so the list must sit at its very start,
        // keeping the first layer in sight.
        if (current == 2) {
            EXPECT_EQ(top, 0) << "the first layer is scrolled away";
            shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("header-layer-list"));
        }
        // Closed so that the next click opens the popup anew for the next index.
        QMetaObject::invokeMethod(popup, "close");
        shell.settle();
    }
}


// At the window sizes the checks use, the header's profile and layer lists show every name whole
// (a narrow header's fields show only "Профиль" and "Слой"), or an entry's number beside a cut
// one: no two layers read alike. Renaming a layer to another's name is refused with a notice.
TEST(SettingsHeader, TheProfileAndLayerListsTellTheirEntriesApart)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    // A long-named second profile and a long name for the fourth layer (index 3) make captions
    // that may be cut in the narrow header.
    QJsonObject library = vorna::core::defaultLibrary();
    QJsonArray profiles = library["profiles"].toArray();
    profiles.append(vorna::core::defaultProfile(
        QStringLiteral("Редактирование фотографий и видео"), QStringLiteral("0123456789abcdef0123456789abcdef")));
    library["profiles"] = profiles;
    library = vorna::test::edited(library, {"profiles", 0, "layers", 3, "name"},
        QStringLiteral("Навигация по вкладкам браузера и документам"));
    ASSERT_TRUE(shell.controller().commitLibrary(library, false));
    const struct {
        QSize size;
        const char* language;
    } views[] = {{{1000, 700}, "ru"}, {{1380, 960}, "en"}, {{1000, 700}, "en"}, {{1380, 960}, "ru"}};
    for (const auto& view : views) {
        SCOPED_TRACE(std::to_string(view.size.width()) + " " + view.language);
        shell.window()->resize(view.size);
        shell.controller().setLanguage(QLatin1String(view.language));
        shell.settle();
        for (const char* name : {"profilePicker", "layerPicker"}) {
            SCOPED_TRACE(name);
            auto* picker = shell.find<QQuickItem>(QLatin1String(name));
            ASSERT_NE(picker, nullptr);
            QObject* popup = picker->property("popup").value<QObject*>();
            shell.click(picker);
            ASSERT_TRUE(popup->property("visible").toBool());
            auto* list = popup->property("contentItem").value<QQuickItem*>();
            const int count = list->property("count").toInt();
            ASSERT_GE(count, 2);
            QStringList shown;
            for (int i = 0; i < count; ++i) {
                // Mode 0 is ListView.Beginning; scrolling each row into view before reading it
                // makes sure its delegate exists.
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 0));
                shell.settle();
                QQuickItem* row = nullptr;
                QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
                ASSERT_NE(row, nullptr);
                auto* text = row->property("contentItem").value<QQuickItem*>();
                const QString caption = text->property("text").toString();
                // A row may be cut only if its caption starts with its 1-based number, such as "4
                // · " for the fourth row, so cut entries still differ.
                EXPECT_TRUE(!text->property("truncated").toBool() || caption.startsWith(QString::number(i + 1) + " · "))
                    << caption.toStdString() << " is cut";
                shown.append(caption);
            }
            // Equal captions would collapse in the set, so equal sizes mean no two entries read
            // alike.
            EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << shown.join('|').toStdString();
            const QRectF inWindow(QPointF(0, 0), QSizeF(shell.window()->size()));
            auto* frame = popup->property("background").value<QQuickItem*>();
            // The popup's frame must stay wholly inside the window.
            EXPECT_TRUE(inWindow.contains(frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()))));
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            // Saved only for 1000 wide in Russian and 1380 wide in English: the two comparisons
            // agree exactly in those cases.
            if (QLatin1String(name) == QLatin1String("layerPicker")
                && (view.size.width() == 1000) == (QLatin1String(view.language) == QLatin1String("ru")))
                shell.saveScreenshot(QStringLiteral("header-layer-list-whole-%1-%2")
                                         .arg(view.size.width())
                                         .arg(QLatin1String(view.language)));
            QMetaObject::invokeMethod(popup, "close");
            shell.settle();
        }
    }
}

// A layer renamed to the name another layer of its profile has keeps its own, and the window says
// which layer has it.
TEST(SettingsHeader, ARenameToAnotherLayersNameIsRefusedWithANotice)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    const struct {
        QSize size;
        const char* language;
        const char* notice;
    } views[] = {{{1000, 700}, "ru", "Такое название уже у слоя 2. Прежнее название сохранено."},
        {{1380, 960}, "en", "Layer 2 already has this name. The previous name is kept."}};
    for (const auto& view : views) {
        shell.window()->resize(view.size);
        shell.controller().setLanguage(QLatin1String(view.language));
        // Index 2 is the third layer, named "Слой 3"; "Слой 2" is the name of the layer at index
        // 1, which the notice calls layer 2.
        shell.controller().setLayerIndex(2);
        shell.settle();
        shell.controller().renameLayer(QStringLiteral("Слой 2"));
        shell.settle();
        // The refused rename leaves the old name in place.
        EXPECT_EQ(shell.controller().layers().at(2).toMap().value("name").toString(), QStringLiteral("Слой 3"));
        ASSERT_FALSE(shell.shownNotices().isEmpty());
        EXPECT_EQ(shell.shownNotices().last().message, QString::fromUtf8(view.notice));
        // The refusal is shown as an error notice, not a success.
        EXPECT_TRUE(shell.shownNotices().last().error);
        shell.saveScreenshot(QStringLiteral("layer-rename-refused-%1-%2").arg(view.size.width()).arg(view.language));
    }
}

} // namespace

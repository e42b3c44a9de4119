// Refusals as the window shows them, at the sizes the checks use: the core's refusal in the
// window's language, a length refusal naming its limit, and a red notice that goes once a later
// success of the same edit solves what it reports, while the others stay.

#include "tests/support/settings_shell.h"

namespace {

using vorna::test::SettingsShell;

QStringList shownMessages(const SettingsShell& shell, bool error)
{
    QStringList messages;
    for (const SettingsShell::ShownNotice& notice : shell.shownNotices()) {
        if (notice.error == error)
            messages.append(notice.message);
    }
    return messages;
}

TEST(RefusalNotices, TheCoresRefusalsShowInTheWindowsLanguageAndGoOnceSolved)
{
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    const struct {
        QSize size;
        const char* language;
        QString action;
        QString step;
    } views[] = {
        {{1000, 700}, "ru", QStringLiteral("Проверьте параметры действия: Значение длиннее 4\u00a0096 знаков"),
            QStringLiteral("Проверьте блок 2: Неизвестное действие: выберите текст или команду из списка")},
        {{1380, 960}, "en", QStringLiteral("Check action parameters: The value is longer than 4,096 characters"),
            QStringLiteral("Check step 2: Unknown macro action")},
    };
    for (const auto& view : views) {
        SCOPED_TRACE(view.language);
        shell.window()->resize(view.size);
        shell.controller().setLanguage(QLatin1String(view.language));
        shell.window()->setProperty("page", 3); // the macros
        shell.settle();
        EXPECT_FALSE(shell.controller().saveAction(-1, "text", "Greeting", QString(4097, u'a'), "", false));
        shell.settle();
        shell.controller().editMacro(-1);
        shell.controller().addMacroStep("tap", "key_65", 10);
        shell.controller().addMacroStep("command", "action:33", 0);
        shell.controller().saveMacro();
        shell.settle();
        EXPECT_EQ(shownMessages(shell, true), (QStringList{view.action, view.step}));
        shell.saveScreenshot(QStringLiteral("core-refusals-%1-%2").arg(view.size.width()).arg(view.language));

        // The action saved: its refusal is solved and goes; the macro's is not, and stays.
        EXPECT_TRUE(shell.controller().saveAction(-1, "text", "Greeting", QStringLiteral("Hello"), "", false));
        shell.settle();
        EXPECT_EQ(shownMessages(shell, true), QStringList{view.step});
        // The same refusal again shows again.
        EXPECT_FALSE(shell.controller().saveAction(-1, "text", "Greeting", QString(4097, u'a'), "", false));
        shell.settle();
        EXPECT_EQ(shownMessages(shell, true), (QStringList{view.step, view.action}));
    }
}

} // namespace

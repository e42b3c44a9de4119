// The window's notices against the real agent on a simulated session, in both languages and both
// themes: texts cut short by the user's Shift (thirty cuts of one text are one notice that counts
// them; four texts cut in a row show three notices, and the fourth waits until one is closed),
// and a starter profile made from the templates, said in the frame of a success, which leaves by
// itself.

#include "tests/editor/editor_view.h"
#include "tests/support/agent_harness.h"
#include "tests/support/settings_fixture.h"

#include "tests/core/library_fixture.h"

#include "platform/win32.h"

#include <QColor>

namespace {

using vorna::test::SettingsShell;
using vorna::test::spinUntil;

// Texts long enough to be cut while they type (a few seconds each), on A, B, C and D.
constexpr int kTextLength = 4096;
const char* const kTexts[] = {"Подпись", "Адрес", "Телефон", "Почта"};

class NoticesProcess : public testing::Test {
protected:
    void SetUp() override
    {
        vorna::test::guiApplication();
        vorna::test::adoptOrphans();
        ASSERT_TRUE(m_harness.startAgent()) << m_harness.agentErrors();
        ControllerSeams seams = vorna::test::stillSeams();
        seams.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
        // The window's isolation picks a test instance of its own; the agent's is put back, so that
        // the window finds the agent's pipe.
        m_shell = std::make_unique<SettingsShell>(seams, true, [this] {
            for (const auto& [name, value] : m_harness.environment())
                qputenv(name.c_str(), QByteArray::fromStdString(value));
        });
        ASSERT_NE(m_shell->window(), nullptr);
        ASSERT_TRUE(spinUntil([&] { return controller().engineCompatible(); })) << controller().status().toStdString();

        using vorna::test::rule;
        QJsonObject library = vorna::test::withRules(vorna::core::defaultLibrary(), 0, 0,
            {rule("key_65", "action:1"), rule("key_66", "action:2"), rule("key_67", "action:3"), rule("key_68", "action:4")});
        QJsonArray actions;
        for (const char* name : kTexts) {
            actions.append(QJsonObject{{"type", "text"}, {"name", QString::fromUtf8(name)},
                {"value", QString(kTextLength, QLatin1Char('k'))}});
        }
        library["actions"] = actions;
        ASSERT_TRUE(controller().commitLibrary(library, false));
        controller().applyProfile();
        ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying(); }))
            << controller().status().toStdString();
        // The texts type into a window of another program, which stays in front.
        m_harness.showForegroundWindow(4000000, L"Notes");
    }

    void TearDown() override
    {
        if (m_shell)
            vorna::test::finishCreating(*m_shell);
    }

    AppController& controller() { return m_shell->controller(); }
    QObject* stack() { return m_shell->find(QStringLiteral("toastStack")); }

    void show(const char* language, const char* theme)
    {
        controller().setLanguage(QLatin1String(language));
        controller().setTheme(QLatin1String(theme));
        m_shell->settle();
    }

    // The text on `key` starts typing and the user's Shift cuts it short; returns once the window
    // has said so.
    void cutText(UINT key)
    {
        const QString before = controller().notice();
        m_harness.driver().takeSink();
        m_harness.driver().tap(key);
        ASSERT_TRUE(spinUntil([&] { return vorna::test::typedUnits(m_harness.driver().takeSink()) > 0; }))
            << "the text did not begin";
        m_harness.driver().tap(VK_LSHIFT);
        ASSERT_TRUE(spinUntil([&] { return !controller().notice().isEmpty() && controller().notice() != before; }))
            << controller().notice().toStdString();
        m_shell->settle();
    }

    // The cards shown, oldest first, each by the text it names ("Текст «Адрес»") and "!" when it
    // is an error's.
    QString shownCards() const
    {
        QStringList shown;
        for (const SettingsShell::ShownNotice& notice : m_shell->shownNotices())
            shown << notice.message.section(QLatin1Char(' '), 0, 1) + (notice.error ? QStringLiteral("!") : QString());
        return shown.join(QLatin1Char('|'));
    }

    // The card that says `message`.
    QQuickItem* card(const QString& message) const
    {
        for (QQuickItem* item : m_shell->find<QQuickItem>(QStringLiteral("toastStack"))->childItems()) {
            if (item->objectName().startsWith(QLatin1String("toast_")) && item->property("message").toString() == message)
                return item;
        }
        return nullptr;
    }

    vorna::test::AgentHarness m_harness; // gives this process the agent's environment
    std::unique_ptr<SettingsShell> m_shell;
};

// Thirty cuts of one text are one notice, which counts them; then three more texts cut: three
// error cards show, the fourth waits while they are open and comes in once one is closed. In
// English after Russian, the count goes on.
TEST_F(NoticesProcess, ThirtyCutsAreOneCountedNoticeAndAFourthWaitsWhileThreeErrorsAreOpen)
{
    const struct {
        const char* language;
        const char* theme;
        int cuts;          // of the first text
        const char* name;  // a text as the notices name it, with %1
        const char* count; // the end of the counted notice, with %1
    } views[] = {
        {"ru", "dark", 30, "Текст «%1»", "Ввод этого текста прерван уже %1 раз."},
        {"en", "light", 2, "Text “%1”", "This text has been cut short %1 times."},
    };
    int signatureCuts = 0;
    for (const auto& view : views) {
        SCOPED_TRACE(view.language);
        show(view.language, view.theme); // a switch of language takes the open notices away
        const auto named = [&](int text) { return QString::fromUtf8(view.name).arg(QString::fromUtf8(kTexts[text])); };
        for (int cut = 0; cut < view.cuts; ++cut)
            cutText('A');
        signatureCuts += view.cuts;
        const auto notices = m_shell->shownNotices();
        ASSERT_EQ(notices.size(), 1) << shownCards().toStdString();
        EXPECT_TRUE(notices[0].error);
        EXPECT_TRUE(notices[0].message.startsWith(named(0))) << notices[0].message.toStdString();
        EXPECT_TRUE(notices[0].message.endsWith(QString::fromUtf8(view.count).arg(signatureCuts)))
            << notices[0].message.toStdString();
        EXPECT_TRUE(stack()->property("waiting").toList().isEmpty());
        m_shell->saveScreenshot(QStringLiteral("text-cuts-counted-%1-%2").arg(QLatin1String(view.language), QLatin1String(view.theme)));

        for (const UINT key : {'B', 'C', 'D'})
            cutText(key);
        const QString three = named(0) + "!|" + named(1) + "!|" + named(2) + "!";
        EXPECT_EQ(shownCards(), three);
        ASSERT_EQ(stack()->property("waiting").toList().size(), 1);
        m_shell->saveScreenshot(QStringLiteral("text-cuts-fourth-waits-%1-%2").arg(QLatin1String(view.language), QLatin1String(view.theme)));

        QQuickItem* oldest = card(m_shell->shownNotices().constFirst().message);
        ASSERT_NE(oldest, nullptr);
        m_shell->click(m_shell->find<QQuickItem>(QStringLiteral("closeToast_") + oldest->objectName().mid(6)));
        EXPECT_EQ(shownCards(), named(1) + "!|" + named(2) + "!|" + named(3) + "!");
        EXPECT_TRUE(stack()->property("waiting").toList().isEmpty());
        m_shell->saveScreenshot(QStringLiteral("text-cuts-fourth-shown-%1-%2").arg(QLatin1String(view.language), QLatin1String(view.theme)));
    }
}

// «Шаблоны» → «Работа» → «Создать» makes and selects the profile and says so as a success: in a
// success's frame, never an error's, before and after the library is applied, and it leaves by
// itself, as every success does, where an error's card would stay until closed.
TEST_F(NoticesProcess, AStarterProfileIsSaidAsASuccessThatLeavesByItself)
{
    const struct {
        const char* language;
        const char* theme;
        const char* created;
    } views[] = {
        {"ru", "dark", "Создан редактируемый шаблон. Сверьте клавиши с вашим приложением, затем примените набор."},
        {"en", "light", "Editable starter profile created. Check its keys in your application, then apply explicitly."},
    };
    m_shell->window()->setProperty("page", 2);
    for (const auto& view : views) {
        SCOPED_TRACE(view.language);
        show(view.language, view.theme);
        stack()->setProperty("successLifetime", 3600 * 1000); // a slow run never sees it leave too soon
        const int profiles = int(controller().profiles().size());
        m_shell->click(m_shell->find<QQuickItem>(QStringLiteral("presetwork")));
        ASSERT_EQ(controller().profiles().size(), profiles + 1);
        EXPECT_EQ(controller().profileIndex(), profiles);
        EXPECT_TRUE(controller().dirty());
        QQuickItem* made = card(QString::fromUtf8(view.created));
        ASSERT_NE(made, nullptr) << shownCards().toStdString();
        EXPECT_FALSE(made->property("persistent").toBool());
        const QColor success = m_shell->window()->property("success").value<QColor>();
        EXPECT_EQ(made->property("border").value<QObject*>()->property("color").value<QColor>(), success);
        EXPECT_NE(success, m_shell->window()->property("danger").value<QColor>());
        m_shell->saveScreenshot(QStringLiteral("starter-profile-notice-%1-%2").arg(QLatin1String(view.language), QLatin1String(view.theme)));

        QQuickItem* apply = m_shell->find<QQuickItem>(QStringLiteral("applyAction"));
        ASSERT_TRUE(spinUntil([&] { return apply->isEnabled(); }));
        m_shell->click(apply);
        ASSERT_TRUE(spinUntil([&] { return controller().active() && !controller().applying() && !controller().dirty(); }))
            << controller().status().toStdString();
        m_shell->settle();
        EXPECT_EQ(shownCards().count(QLatin1Char('!')), 0) << shownCards().toStdString();
        m_shell->saveScreenshot(QStringLiteral("starter-profile-applied-%1-%2").arg(QLatin1String(view.language), QLatin1String(view.theme)));

        // Here on a short life, so that the test waits less than the five seconds.
        stack()->setProperty("successLifetime", 50);
        EXPECT_TRUE(spinUntil([&] { return m_shell->shownNotices().isEmpty(); })) << shownCards().toStdString();
    }
}

} // namespace

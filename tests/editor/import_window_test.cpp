// Importing through the real window, as a user does (the profiles page's Import…, the path typed
// into the picker): a refusal names the macro, the step and the limit; a long text in the preview
// is cut with its length said, so the import button stays near; and the page keeps its place
// when a notice closes; a restore after an import of the same library keeps the edit made before
// it. Both languages, at the narrow and the full size, photographed.

#include "tests/support/settings_shell.h"
#include "tests/support/window_views.h"

#include "core/library_document.h"
#include "tests/core/library_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

using vorna::test::SettingsShell;

constexpr int kProfilesPage = 2;

using View = vorna::test::WindowView;
using vorna::test::kWindowViews;
using vorna::test::plainSpaces;

class ImportWindow : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_shell.window(), nullptr);
        ASSERT_TRUE(m_shell.controller().commitLibrary(m_shell.controller().library(), false));
    }

    QQuickItem* item(const char* name) const
    {
        auto* found = m_shell.find<QQuickItem>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void show(const View& view)
    {
        vorna::test::showView(m_shell, view);
        m_shell.window()->setProperty("page", kProfilesPage);
        m_shell.settle();
    }

    // A library file written as it stands, whatever the core thinks of it.
    QString writeLibrary(const QString& name, const QJsonObject& library)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(library).toJson(QJsonDocument::Compact));
        return path;
    }

    // Import… on the profiles page, the whole path typed into the picker, and its accept button.
    void importThroughThePicker(const QString& path)
    {
        QMetaObject::invokeMethod(m_shell.window(), "scrollBodyStart");
        m_shell.settle();
        QMetaObject::invokeMethod(item("importProfilesAction"), "clicked");
        m_shell.settle();
        QObject* picker = m_shell.find(QStringLiteral("importFile"));
        ASSERT_TRUE(picker && picker->property("visible").toBool());
        m_shell.click(item("importFileName"));
        for (const char c : path.toStdString())
            QTest::keyClick(m_shell.window(), c);
        m_shell.click(item("importFileAccept"));
        ASSERT_FALSE(picker->property("visible").toBool());
    }

    // Saves the window as "<name>-<theme>" in the dark and the light theme; dark afterwards.
    void photograph(const QString& name) const
    {
        for (const char* theme : {"light", "dark"}) {
            m_shell.controller().setTheme(QLatin1String(theme));
            m_shell.saveScreenshot(name + QLatin1Char('-') + QLatin1String(theme));
        }
    }

    void dismissNotices() const
    {
        QMetaObject::invokeMethod(m_shell.find(QStringLiteral("toastStack")), "dismissAll");
        m_shell.controller().setProperty("notice", QString());
        m_shell.settle();
    }

    SettingsShell m_shell{vorna::test::stillSeams()};
    QTemporaryDir m_folder;
};

// A library whose macro "Ввод" pauses 60,001 ms in its third step: the editor's field stops at
// 60,000, so an import is how a user meets it. The refusal says which macro, which step and the
// limit, as the macro editor's refusals do.
TEST_F(ImportWindow, ARefusedImportNamesTheMacroTheStepAndTheLimit)
{
    QJsonObject library = vorna::core::defaultLibrary();
    library["macros"] = QJsonArray{QJsonObject{{"name", "Ввод"}, {"mode", "once"}, {"repeat", 1},
        {"steps", QJsonArray{QJsonObject{{"type", "down"}, {"input", "key_65"}, {"ms", 0}},
                      QJsonObject{{"type", "up"}, {"input", "key_65"}, {"ms", 0}},
                      QJsonObject{{"type", "wait"}, {"input", ""}, {"ms", 60001}}}}}};
    const QString file = writeLibrary(QStringLiteral("long-pause.json"), library);
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        show(view);
        importThroughThePicker(file);
        const QList<SettingsShell::ShownNotice> shown = m_shell.shownNotices();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown.last().error);
        EXPECT_EQ(plainSpaces(shown.last().message),
            view.english() ? QStringLiteral("Import refused: macro “Ввод”, step 3. A step's duration is 0 to 60,000 ms")
                            : QStringLiteral("Импорт отклонён: макрос «Ввод», блок 3. Длительность блока — от 0 до 60 000 мс"));
        EXPECT_TRUE(m_shell.controller().importPreview().isEmpty());
        photograph(QStringLiteral("import-refused-macro-step-") + view.name());
        dismissNotices();
    }
}

// A text of 4,096 characters shows its beginning and its length in the preview, which stays a
// few lines long with the import button right below it; the page's end is in sight.
TEST_F(ImportWindow, ALongTextInThePreviewIsCutWithItsLengthSaid)
{
    QJsonObject library = vorna::core::defaultLibrary();
    library["actions"] = QJsonArray{
        QJsonObject{{"type", "text"}, {"name", "Letter"}, {"value", QString(4096, QLatin1Char('w'))}, {"clipboard", false}},
        QJsonObject{{"type", "website"}, {"name", "Docs"}, {"value", "https://example.com/"}}};
    const QString file = writeLibrary(QStringLiteral("long-text.json"), library);
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        show(view);
        importThroughThePicker(file);
        QQuickItem* preview = item("importPreviewText");
        QQuickItem* accept = item("acceptImportAction");
        ASSERT_TRUE(preview->isVisible());
        const QString text = preview->property("text").toString();
        EXPECT_TRUE(text.contains(QString(200, QLatin1Char('w'))
            + (view.english() ? QStringLiteral("… (only the beginning shown; 4096 characters in all)")
                               : QStringLiteral("… (показано начало; всего 4096 знаков)"))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QString(201, QLatin1Char('w'))));
        EXPECT_TRUE(text.contains(QStringLiteral("Docs · ")) && text.endsWith(QStringLiteral("https://example.com/")))
            << "the other actions follow";
        EXPECT_LE(preview->property("lineCount").toInt(), 12);
        QMetaObject::invokeMethod(m_shell.window(), "scrollBodyEnd");
        m_shell.settle();
        const QRectF button = accept->mapRectToScene(QRectF(0, 0, accept->width(), accept->height()));
        EXPECT_LE(button.bottom(), m_shell.window()->height());
        photograph(QStringLiteral("import-preview-long-text-") + view.name());
        dismissNotices();
    }
}

// At the page's end, with a notice shown, the notice is closed: the page stays where it was, so
// the button the user was about to click is still under the pointer, and the click takes.
TEST_F(ImportWindow, ThePageKeepsItsPlaceWhenANoticeCloses)
{
    const QString file = writeLibrary(QStringLiteral("plain.json"), vorna::test::libraryWithProfiles(2));
    for (const View& view : kWindowViews) {
        SCOPED_TRACE(view.name().toStdString());
        show(view);
        importThroughThePicker(file);
        // An error notice of two lines, which stays until closed.
        m_shell.controller().setProperty("notice",
            view.english() ? QStringLiteral("Check wheel / cursor settings: a value is outside its limit; the notice "
                                             "is long enough to take two lines in its card.")
                            : QStringLiteral("Проверьте настройки колеса / курсора: значение вне допустимых пределов; "
                                             "уведомление длинное и занимает две строки."));
        m_shell.settle();
        ASSERT_EQ(m_shell.shownNotices().size(), 1);
        QMetaObject::invokeMethod(m_shell.window(), "scrollBodyEnd");
        m_shell.settle();
        auto* body = item("bodyViewport");
        auto* flick = body->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        if (view.size.height() < 960) {
            EXPECT_GT(flick->property("contentY").toDouble(), 0.0) << "the narrow page scrolls to its end";
        }
        QQuickItem* accept = item("acceptImportAction");
        const QPointF before = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
        photograph(QStringLiteral("notice-before-close-") + view.name());

        QQuickItem* close = nullptr;
        for (int id = 1; id < 100 && close == nullptr; ++id)
            close = m_shell.find<QQuickItem>(QStringLiteral("closeToast_%1").arg(id));
        ASSERT_NE(close, nullptr);
        m_shell.click(close);
        ASSERT_TRUE(m_shell.shownNotices().isEmpty());
        const QPointF after = accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2));
        EXPECT_NEAR(after.y(), before.y(), 0.5) << "the page moved by " << after.y() - before.y();
        photograph(QStringLiteral("notice-after-close-") + view.name());

        QTest::mouseClick(m_shell.window(), Qt::LeftButton, Qt::NoModifier, before.toPoint());
        m_shell.settle();
        EXPECT_TRUE(m_shell.controller().importPreview().isEmpty()) << "the click missed the import button";

        // Scrolled back up, the room the notices took is given back.
        dismissNotices();
        QMetaObject::invokeMethod(m_shell.window(), "scrollBodyStart");
        m_shell.settle();
        EXPECT_EQ(body->property("noticeRoom").toDouble(), 0.0);
    }
}

// Export, an import of that same file, then «Восстановить предыдущую копию», as the user did it:
// the restore goes back to the library from just before the import, which the import left as it
// was, so the edit made before the import stays.
TEST_F(ImportWindow, ARestoreAfterAnImportOfTheSameLibraryKeepsTheEditBeforeIt)
{
    for (const View& view : {kWindowViews[2], kWindowViews[3]}) {
        SCOPED_TRACE(view.name().toStdString());
        show(view);
        const QString layerName = QStringLiteral("Рабочий слой ") + QLatin1String(view.language);
        m_shell.controller().renameLayer(layerName); // the edit before the import
        const auto selectedLayerName = [this] {
            const QJsonObject library = m_shell.controller().library();
            return library["profiles"][library["selectedProfile"].toInt()]["layers"][library["selectedLayer"].toInt()]["name"].toString();
        };
        ASSERT_EQ(selectedLayerName(), layerName);
        const QString file = m_folder.filePath(QStringLiteral("same-%1.json").arg(view.name()));
        m_shell.controller().exportProfiles(QUrl::fromLocalFile(file));
        dismissNotices();
        importThroughThePicker(file);
        m_shell.click(item("acceptImportAction"));
        EXPECT_EQ(m_shell.controller().notice(), view.english() ? QStringLiteral("Imported. Mappings remain paused.")
                                                                 : QStringLiteral("Импортировано. Назначения на паузе."));
        EXPECT_EQ(selectedLayerName(), layerName);

        m_shell.click(item("restoreBackupAction"));
        m_shell.click(item("confirmRestoreBackup"));
        EXPECT_EQ(m_shell.controller().notice(), view.english() ? QStringLiteral("Restored. Mappings remain paused.")
                                                                 : QStringLiteral("Восстановлено. Назначения на паузе."));
        EXPECT_EQ(selectedLayerName(), layerName);
        photograph(QStringLiteral("restore-after-same-import-") + view.name());
        dismissNotices();
    }
}

} // namespace

// The transfer card in the real settings window: its scope picker, the preview that appears
// with an import and shows the file's names literally, its buttons, and screenshots in both
// languages. The card is placed over the window here, as the profiles page will place it.

#include "tests/support/settings_shell.h"

#include "editor/packages.h"
#include "tests/editor/package_fixture.h"
#include "tests/support/screenshot_folder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace {

using namespace vorna::test;

// Fixture that loads the transfer card from resources into the shell window's QML engine and lays
// it over the window's content.
class TransferCard : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_shell.window(), nullptr);
        QQmlEngine* engine = qmlEngine(m_shell.window());
        ASSERT_NE(engine, nullptr);
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/ui/qml/pages/profiles/ProfileTransferCard.qml")));
        // windowRoot is set at creation so the card can find the window from its first binding.
        QObject* created = component.createWithInitialProperties(
            {{QStringLiteral("windowRoot"), QVariant::fromValue<QObject*>(m_shell.window())}});
        ASSERT_NE(created, nullptr) << component.errorString().toStdString();
        // The fixture owns the created item. TearDown destroys it while the shell and its engine
        // still exist.
        m_card.reset(qobject_cast<QQuickItem*>(created));
        ASSERT_TRUE(m_card);
        m_card->setParentItem(m_shell.window()->contentItem());
        // A z of 1000 keeps the card above the page content, so clicks and screenshots reach it.
        m_card->setZ(1000);
        m_card->setPosition(QPointF(24, 24));
        m_card->setWidth(720);
        // The library file exists, so that accepting an import leaves a backup to restore.
        ASSERT_TRUE(m_shell.controller().commitLibrary(m_shell.controller().library(), false));
        m_shell.settle();
    }

    void TearDown() override { m_card.reset(); }

    // Looks an item up by object name through the shell.
    QQuickItem* item(const char* name) const { return m_shell.find<QQuickItem>(QLatin1String(name)); }

    void previewPackage(const QJsonObject& source)
    {
        const QString file = m_folder.filePath(QStringLiteral("package.json"));
        QString error;
        // The source is written as a profile-scope package. Every call overwrites the same
        // package.json in the temporary folder.
        ASSERT_TRUE(library::exportPackage(file, source, QStringLiteral("profile"), error)) << error.toStdString();
        m_shell.controller().previewImport(QUrl::fromLocalFile(file));
        m_shell.settle();
    }

    SettingsShell m_shell{vorna::test::stillSeams()};
    QTemporaryDir m_folder;
    std::unique_ptr<QQuickItem> m_card;
};

TEST_F(TransferCard, OffersTheThreeScopesAndShowsAnImportOnlyWhilePending)
{
    m_shell.controller().setLanguage(QStringLiteral("en"));
    m_shell.settle();
    auto* scope = item("exportScope");
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(m_card->property("exportScopeObject").value<QObject*>(), scope);
    EXPECT_EQ(scope->property("count").toInt(), 3);
    // The picker offers three scopes and starts on the whole collection; the next index is the
    // profile scope.
    EXPECT_EQ(scope->property("currentValue").toString(), "collection");
    EXPECT_EQ(scope->property("displayText").toString(), "Whole collection");
    QMetaObject::invokeMethod(scope, "incrementCurrentIndex");
    EXPECT_EQ(scope->property("currentValue").toString(), "profile");

    // The explanation opens over the window.
    auto* info = item("profileTransferInfo");
    ASSERT_NE(info, nullptr);
    QObject* explanation = nullptr;
    // The info button's explanation is found as its QQuickPopup child. If there are several, the
    // last one found is kept.
    for (QObject* child : info->children()) {
        if (child->inherits("QQuickPopup"))
            explanation = child;
    }
    ASSERT_NE(explanation, nullptr);
    m_shell.click(info);
    EXPECT_TRUE(explanation->property("visible").toBool());
    QMetaObject::invokeMethod(explanation, "close");
    m_shell.settle();

    auto* preview = item("importPreviewText");
    auto* accept = item("acceptImportAction");
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(accept, nullptr);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_FALSE(accept->isVisible());

    const QString markup = QStringLiteral("<b>Bold</b> &amp; <img src=x>");
    previewPackage(edited(richLibrary(), {"profiles", 1, "name"}, markup));
    ASSERT_TRUE(preview->isVisible());
    EXPECT_TRUE(accept->isVisible());
    // Plain text shows the tags and the &amp; literally instead of rendering them.
    EXPECT_EQ(preview->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(preview->property("text").toString(), m_shell.controller().importPreview());
    EXPECT_TRUE(preview->property("text").toString().contains(markup));

    m_shell.click(accept);
    EXPECT_FALSE(preview->isVisible());
    // Accepting adds the imported profile and keeps the crafted name exactly as written.
    EXPECT_EQ(m_shell.controller().library()["profiles"].toArray().size(), 2);
    EXPECT_EQ(m_shell.controller().library()["profiles"][1]["name"], markup);

    // Restoring replaces the collection for good: it asks first, and Cancel keeps everything.
    auto* confirmation = m_shell.find<QObject>(QStringLiteral("restoreBackupConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    m_shell.click(item("restoreBackupAction"));
    ASSERT_TRUE(confirmation->property("visible").toBool());
    // Clicking restore only opens the confirmation; the collection still has two profiles.
    EXPECT_EQ(m_shell.controller().library()["profiles"].toArray().size(), 2);
    m_shell.saveScreenshotsInLanguagesAndThemes(QStringLiteral("restore-backup-confirmation"));
    // English is set again so the notice checked below is the English one.
    m_shell.controller().setLanguage(QStringLiteral("en"));
    m_shell.click(item("cancelRestoreBackup"));
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_EQ(m_shell.controller().library()["profiles"].toArray().size(), 2);
    // Cancelling leaves the import undoable.
    EXPECT_TRUE(m_shell.controller().canUndo());

    m_shell.click(item("restoreBackupAction"));
    m_shell.click(item("confirmRestoreBackup"));
    EXPECT_FALSE(confirmation->property("visible").toBool());
    EXPECT_EQ(m_shell.controller().notice(), "Restored. Mappings remain paused.");
    // The restored backup is the collection from before the import, which had one profile.
    EXPECT_EQ(m_shell.controller().library()["profiles"].toArray().size(), 1);
}

TEST_F(TransferCard, ScreenshotsInBothLanguages)
{
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const char* language : {"ru", "en"}) {
        // The summary is written in the language of the moment it is made.
        m_shell.controller().setLanguage(QString::fromLatin1(language));
        // The summary is built at preview time, so it is rebuilt after each language change.
        previewPackage(edited(richLibrary(), {"profiles", 1, "name"}, "<b>Bold</b> & <i>names</i>"));
        const QImage window = m_shell.grab();
        ASSERT_FALSE(window.isNull());
        const QRect area = m_card->mapRectToScene(QRectF(0, 0, m_card->width(), m_card->height())).toAlignedRect();
        const QString file = folder + QStringLiteral("/profile-transfer-card-%1.png").arg(QLatin1String(language));
        // The card's scene rectangle grows by 8 pixels on every side. With the card at 24,24 and
        // 720 wide, the copy starts at 16,16 and is 736 wide.
        EXPECT_TRUE(window.copy(area.adjusted(-8, -8, 8, 8)).save(file)) << file.toStdString();
    }
}

} // namespace

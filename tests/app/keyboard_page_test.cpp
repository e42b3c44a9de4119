// The keyboard page in the real settings window: every key by its name, the keypad switch and
// its Num Lock captions, key clicks, and screenshots in both languages.

#include "platform/sim/driver/driver.h"
#include "platform/sim/session/keyboard_layouts.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_shell.h"

#include <QFont>
#include <QSignalSpy>
#include <map>

namespace {

using vorna::test::SettingsShell;

constexpr int kKeyboardPage = 1;

const int kMainCodes[] = {27, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 44, 145, 19,
                          192, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 8, 45, 36, 33,
                          9, 81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221, 220, 46, 35, 34,
                          20, 65, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222, 13,
                          160, 90, 88, 67, 86, 66, 78, 77, 188, 190, 191, 161, 38,
                          162, 91, 164, 32, 165, 92, 93, 163, 37, 40, 39};

void openKeyboardPage(SettingsShell& shell)
{
    shell.window()->setProperty("page", kKeyboardPage);
    shell.settle();
}

// The keys scroll inside their card, which the live panel under it leaves short: bring a key
// into sight before clicking it, as a user scrolls to it.
void scrollIntoView(SettingsShell& shell, QQuickItem* key)
{
    auto* flickable = shell.find<QQuickItem>(QStringLiteral("keyboardKeysViewport"))->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    const QPointF inContent = key->mapToItem(flickable->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    flickable->setProperty("contentX", qMax(0.0, inContent.x() - 8));
    flickable->setProperty("contentY", qMax(0.0, inContent.y() - 8));
    shell.settle();
}

TEST(KeyboardPage, EveryKeyIsNamedAndTheKeypadShowsOnRequest)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    for (const char* name : {"inputDiagram", "showNumpad", "keyboardDiagramInfo", "keyboardKeysViewport"})
        EXPECT_NE(shell.find(QLatin1String(name)), nullptr) << name;
    for (const int code : kMainCodes) {
        auto* key = shell.find<QQuickItem>(QStringLiteral("keyboardKey_key_%1").arg(code));
        ASSERT_NE(key, nullptr) << code;
        EXPECT_TRUE(key->isVisible()) << code;
    }
    EXPECT_EQ(shell.find<QQuickItem>(QStringLiteral("keyboardKey_key_81"))->property("caption").toString(), QStringLiteral("Q"));

    auto* keypadEnter = shell.find<QQuickItem>(QStringLiteral("numpadKey_key_numpad_enter"));
    ASSERT_NE(keypadEnter, nullptr);
    EXPECT_FALSE(keypadEnter->isVisible());
    shell.click(shell.find<QQuickItem>(QStringLiteral("showNumpad")));
    EXPECT_TRUE(keypadEnter->isVisible());

    // Num Lock is off until a probe says otherwise: the keypad shows its navigation captions.
    const struct {
        const char* id;
        const char* caption;
    } keypad[] = {{"key_103", "Home"}, {"key_101", "Clear"}, {"key_111", "÷"}, {"key_numpad_enter", "Enter"}};
    for (const auto& key : keypad) {
        auto* item = shell.find<QQuickItem>(QStringLiteral("numpadKey_") + QLatin1String(key.id));
        ASSERT_NE(item, nullptr) << key.id;
        EXPECT_EQ(item->property("caption").toString(), QString::fromUtf8(key.caption)) << key.id;
    }
}

TEST(KeyboardPage, AClickOnAKeyOpensThatKeysRule)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    shell.click(shell.find<QQuickItem>(QStringLiteral("showNumpad")));
    for (const char* name : {"keyboardKey_key_65", "numpadKey_key_numpad_enter"}) {
        auto* key = shell.find<QQuickItem>(QLatin1String(name));
        ASSERT_NE(key, nullptr) << name;
        scrollIntoView(shell, key);
        QSignalSpy clicked(key, SIGNAL(clicked()));
        shell.click(key);
        EXPECT_EQ(clicked.size(), 1) << name;
    }
}

TEST(KeyboardPage, ScreenshotsInBothLanguages)
{
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    shell.click(shell.find<QQuickItem>(QStringLiteral("showNumpad")));
    shell.saveScreenshotsInBothLanguages(QStringLiteral("keyboard-page"));
}

// The probe reads the simulated session's layout: switching it between English and Russian turns
// the letter keys' captions, and the page's title with them; keys that are not probed keep theirs.
TEST(KeyboardPage, CaptionsFollowTheSessionsLayout)
{
    SettingsShell shell(ControllerSeams::system());
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    vorna::sim::Driver driver;
    const struct {
        std::uint64_t layout;
        const char* name;
        const char* q;
        const char* backquote;
        const char* comma;
    } layouts[] = {
        {vorna::sim::kLayoutRussian, "RU", "Й", "Ё", "Б"},
        {vorna::sim::kLayoutUsEnglish, "EN", "Q", "`", ","},
        {vorna::sim::kLayoutRussian, "RU", "Й", "Ё", "Б"},
    };
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        driver.setKeyboardLayout(layout.layout);
        shell.controller().updateKeyboardLayout();
        shell.settle();
        EXPECT_EQ(shell.controller().keyboardLayout(), QLatin1String(layout.name));
        const auto caption = [&](int code) {
            return shell.find<QQuickItem>(QStringLiteral("keyboardKey_key_%1").arg(code))->property("caption").toString();
        };
        EXPECT_EQ(caption(81), QString::fromUtf8(layout.q));
        EXPECT_EQ(caption(192), QString::fromUtf8(layout.backquote));
        EXPECT_EQ(caption(188), QString::fromUtf8(layout.comma));
        EXPECT_EQ(caption(9), QStringLiteral("Tab"));
        EXPECT_EQ(caption(37), QStringLiteral("←"));
        EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/keyboard-page-layout-%1.png").arg(QLatin1String(layout.name))));
    }
    driver.session().reset();
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The scroll bars of the keys' viewport that show now.
QList<QQuickItem*> shownBars(QQuickItem* viewport)
{
    QList<QQuickItem*> bars;
    for (QQuickItem* child : viewport->findChildren<QQuickItem*>()) {
        if (child->inherits("QQuickScrollBar") && child->isVisible())
            bars.append(child);
    }
    return bars;
}

// The keys keep their full size at every window size the page allows: each main row starts at the
// same place with its keys 40 high, 4 apart on one line and captioned at 13 px, the keyboard at
// least 960 wide, the keypad's 64-wide keys under the main rows. A card narrower than the keyboard
// scrolls it sideways to the last key; a bar shows only in a direction that scrolls, and lies
// beside the keys, never over one, the sideways one right under the last row, and the card ends
// right under them.
TEST(KeyboardPage, KeysKeepTheirRowsAndScrollIntoViewAtEveryWindowSize)
{
    const std::vector<std::vector<int>> rows = {
        {27, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 44, 145, 19},
        {192, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 8, 45, 36, 33},
        {9, 81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221, 220, 46, 35, 34},
        {20, 65, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222, 13},
        {160, 90, 88, 67, 86, 66, 78, 77, 188, 190, 191, 161, 38},
        {162, 91, 164, 32, 165, 92, 93, 163, 37, 40, 39}};
    const QStringList pads = {QStringLiteral("key_144"), QStringLiteral("key_103"), QStringLiteral("key_numpad_enter")};
    const struct {
        QSize size;
        bool scrollsAcross;
    } cases[] = {{QSize(1000, 680), true}, {QSize(1099, 800), true}, {QSize(1100, 800), true},
        {QSize(1380, 960), true}, {QSize(1920, 1080), false}};
    SettingsShell shell;
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const bool numpad : {false, true}) {
      if (numpad)
          shell.click(shell.find<QQuickItem>(QStringLiteral("showNumpad")));
      for (const auto& entry : cases) {
        const QString name = QStringLiteral("%1x%2%3").arg(entry.size.width()).arg(entry.size.height())
            .arg(numpad ? QStringLiteral("-numpad") : QString());
        SCOPED_TRACE(name.toStdString());
        shell.window()->resize(entry.size);
        shell.settle();
        auto* viewport = shell.find<QQuickItem>(QStringLiteral("keyboardKeysViewport"));
        ASSERT_NE(viewport, nullptr);
        auto* flick = viewport->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(flick, nullptr);
        flick->setProperty("contentX", 0);
        flick->setProperty("contentY", 0);
        shell.settle();
        const qreal contentWidth = flick->property("contentWidth").toReal();
        const qreal contentHeight = flick->property("contentHeight").toReal();
        EXPECT_GE(contentWidth, 960);
        const QRectF view = sceneRect(flick);
        qreal firstLeft = -1;
        qreal lastBottom = 0;
        QList<QQuickItem*> keys;
        for (const std::vector<int>& row : rows) {
            QRectF previous;
            for (const int code : row) {
                QQuickItem* item = shell.find<QQuickItem>(QStringLiteral("keyboardKey_key_%1").arg(code));
                const QRectF key = sceneRect(item);
                keys.append(item);
                if (firstLeft < 0)
                    firstLeft = key.left();
                if (previous.isNull()) {
                    EXPECT_NEAR(key.left(), firstLeft, 0.5) << code;
                } else {
                    EXPECT_NEAR(key.top(), previous.top(), 0.5) << code;
                    EXPECT_NEAR(key.left() - previous.right(), 4, 0.5) << code;
                }
                EXPECT_LE(key.right(), view.left() + contentWidth + 0.5) << code << " reaches past the content";
                previous = key;
            }
            lastBottom = previous.bottom();
        }
        qreal keysBottom = lastBottom;
        if (numpad) {
            for (const QString& pad : pads) {
                QQuickItem* item = shell.find<QQuickItem>(QStringLiteral("numpadKey_") + pad);
                const QRectF key = sceneRect(item);
                keys.append(item);
                keysBottom = std::max(keysBottom, key.bottom());
                EXPECT_GE(key.top(), lastBottom) << pad.toStdString();
                EXPECT_GE(key.left(), firstLeft - 0.5) << pad.toStdString();
                EXPECT_NEAR(key.width(), 64, 0.5) << pad.toStdString();
                EXPECT_LE(key.right(), view.left() + contentWidth + 0.5) << pad.toStdString();
            }
        }
        for (QQuickItem* item : keys) {
            EXPECT_NEAR(item->height(), 40, 0.5) << item->objectName().toStdString();
            auto* caption = item->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->property("font").value<QFont>().pixelSize(), 13) << item->objectName().toStdString();
        }

        const bool across = contentWidth > flick->width() + 0.5;
        const bool down = contentHeight > flick->height() + 0.5;
        EXPECT_EQ(across, entry.scrollsAcross);
        // A bar for each direction that scrolls and none for one that does not, each beside the
        // keys' view: no key's visible part lies under it.
        const QList<QQuickItem*> bars = shownBars(viewport);
        QList<Qt::Orientation> orientations;
        for (QQuickItem* bar : bars) {
            orientations.append(Qt::Orientation(bar->property("orientation").toInt()));
            const QRectF barBox = sceneRect(bar);
            // The bar that scrolls sideways lies right under the last row in view, with no blank
            // band between: only the gap beside a bar (Theme.scrollBarRoom less the bar).
            if (orientations.last() == Qt::Horizontal) {
                EXPECT_LE(barBox.top() - std::min(keysBottom, view.bottom()), 14 - barBox.height() + 0.5);
            }
            EXPECT_FALSE(barBox.intersects(view.adjusted(0.5, 0.5, -0.5, -0.5)));
            for (QQuickItem* item : keys) {
                const QRectF seen = sceneRect(item) & view;
                EXPECT_FALSE(seen.isValid() && seen.intersects(barBox.adjusted(0.5, 0.5, -0.5, -0.5)))
                    << item->objectName().toStdString() << " lies under a scroll bar";
            }
        }
        EXPECT_EQ(orientations.contains(Qt::Horizontal), across);
        EXPECT_EQ(orientations.contains(Qt::Vertical), down);
        // The card ends its margin under the keys' view, their sideways bar included: the room
        // a tall window has beyond that is the rule table's, not a blank band in the card.
        QQuickItem* card = viewport->parentItem();
        while (card != nullptr && card->objectName() != QLatin1String("inputDiagram"))
            card = card->parentItem();
        ASSERT_NE(card, nullptr);
        EXPECT_NEAR(sceneRect(card).bottom() - sceneRect(viewport).bottom(), 16, 1.0);
        EXPECT_TRUE(shell.grab().save(folder + QStringLiteral("/keyboard-page-%1.png").arg(name)));
        // Narrower than the keyboard: the far end scrolls fully into view.
        if (across) {
            flick->setProperty("contentX", contentWidth - flick->width());
            shell.settle();
            const QRectF pageDown = sceneRect(shell.find<QQuickItem>(QStringLiteral("keyboardKey_key_34")));
            EXPECT_TRUE(view.adjusted(-0.5, -0.5, 0.5, 0.5).contains(pageDown));
        }
      }
    }
}

// The diagram's info button names what it explains, as the other info buttons do: the name is
// its tool tip on hover and what a screen reader says.
TEST(KeyboardPage, TheDiagramsInfoButtonSaysWhatItExplainsOnHover)
{
    // Hover is off on the offscreen platform; Windows has it on.
    const vorna::test::ScopedEnv hover("QT_QUICK_CONTROLS_HOVER_ENABLED", QByteArray("1"));
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    const struct {
        const char* language;
        const char* title;
    } cases[] = {{"ru", "Как читать схему клавиатуры"}, {"en", "How to read the keyboard diagram"}};
    // One window through both themes: the tip shown on the same button again takes the new
    // theme's colours.
    SettingsShell shell(vorna::test::stillSeams());
    ASSERT_NE(shell.window(), nullptr);
    openKeyboardPage(shell);
    for (const char* theme : {"dark", "light"}) {
        shell.controller().setTheme(QLatin1String(theme));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + c.language);
            shell.controller().setLanguage(QLatin1String(c.language));
            shell.settle();
            auto* info = shell.find<QQuickItem>(QStringLiteral("keyboardDiagramInfo"));
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->property("text").toString(), QString::fromUtf8(c.title));
            QTest::mouseMove(shell.window(), info->mapToScene(QPointF(info->width() / 2, info->height() / 2)).toPoint());
            shell.settle();
            QObject* tip = nullptr;
            for (QQuickItem* child : shell.window()->contentItem()->childItems()) {
                if (!child->inherits("QQuickOverlay"))
                    continue;
                for (QQuickItem* layer : child->childItems()) {
                    if (layer->isVisible() && layer->parent() != nullptr && layer->parent()->inherits("QQuickToolTip"))
                        tip = layer->parent();
                }
            }
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(tip->property("text").toString(), QString::fromUtf8(c.title));
            EXPECT_EQ(tip->property("background").value<QQuickItem*>()->property("color").value<QColor>(),
                shell.window()->property("surfaceRaised").value<QColor>());
            EXPECT_TRUE(shell.grab().save(
                folder + QStringLiteral("/keyboard-info-tip-%1-%2.png").arg(QLatin1String(theme), QLatin1String(c.language))));
            QTest::mouseMove(shell.window(), QPoint(700, 900));
            shell.settle();
        }
    }
}

} // namespace

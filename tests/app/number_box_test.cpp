// The window's whole-number boxes in both themes: a disabled box keeps a readable number and
// visible − and + signs, and a sign that cannot step at its limit still shows. Judged on the
// rendered window, by the contrast of what is drawn against the box's own background.

#include "tests/support/screenshot_folder.h"
#include "tests/support/settings_shell.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <cmath>
#include <functional>

namespace {

using vorna::test::SettingsShell;

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRect sceneRect(const QQuickItem* item, const QQuickWindow* window)
{
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(at.topLeft() * ratio, at.size() * ratio).toAlignedRect();
}

// The strongest contrast between any pixel of `area` and the colour at `background`.
double strongestContrast(const QImage& image, const QRect& area, QPoint background)
{
    const QRgb ground = image.pixel(background);
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixel(x, y), ground));
    }
    return best;
}

struct BoxCase {
    const char* name;
    const char* box;
    std::function<void(SettingsShell&)> show;
    bool downDisabled; // the − sign cannot step: the box is disabled or at its minimum
    bool upDisabled;
};

TEST(NumberBoxes, DisabledBoxesAndSignsAtTheirLimitStayReadable)
{
    const BoxCase cases[] = {
        {"macroRepeatsInModeOnce", "macroRepeats",
            [](SettingsShell& shell) {
                shell.controller().setProperty("macroMode", QStringLiteral("once"));
                shell.window()->setProperty("page", 3);
            },
            true, true},
        {"chordCountAtItsMinimum", "chordCount",
            [](SettingsShell& shell) { QMetaObject::invokeMethod(shell.window(), "showCustomChord"); }, true, false},
    };
    const QString folder = vorna::test::screenshotFolder();
    ASSERT_FALSE(folder.isEmpty());
    for (const BoxCase& c : cases) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(std::string(c.name) + " " + theme);
            SettingsShell shell(vorna::test::stillSeams());
            ASSERT_NE(shell.window(), nullptr);
            shell.controller().setTheme(QString::fromLatin1(theme));
            c.show(shell);
            shell.settle();
            auto* box = shell.find<QQuickItem>(QLatin1String(c.box));
            ASSERT_NE(box, nullptr);
            const QImage image = shell.grab();
            ASSERT_FALSE(image.isNull());
            const QRect whole = sceneRect(box, shell.window());
            EXPECT_TRUE(image.copy(whole.adjusted(-4, -4, 4, 4))
                            .save(folder + QStringLiteral("/number-box-%1-%2.png").arg(c.name, theme)));

            // The number, against the field around it.
            auto* field = box->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(field, nullptr);
            const QRect number = sceneRect(field, shell.window());
            EXPECT_GE(strongestContrast(image, number, number.topLeft() + QPoint(1, 1)), 4.5);

            for (const char* side : {"down", "up"}) {
                SCOPED_TRACE(side);
                auto* step = box->property(side).value<QObject*>();
                ASSERT_NE(step, nullptr);
                auto* indicator = step->property("indicator").value<QQuickItem*>();
                ASSERT_NE(indicator, nullptr);
                EXPECT_EQ(indicator->isEnabled(), !(std::string(side) == "down" ? c.downDisabled : c.upDisabled));
                // The sign in the middle third, against the button's own edge.
                const QRect button = sceneRect(indicator, shell.window());
                const QRect middle(button.center() - QPoint(button.width() / 6, button.height() / 6),
                    QSize(button.width() / 3, button.height() / 3));
                EXPECT_GE(strongestContrast(image, middle, QPoint(button.left() + 2, button.center().y())), 3.0);
            }
        }
    }
}

} // namespace

#pragma once

// The views a change the user sees is looked at in: the narrowest window the project supports
// and the full one, each in Russian and in English.

#include "tests/support/settings_shell.h"

#include <QLatin1String>
#include <QSize>
#include <QString>

namespace vorna::test {

struct WindowView {
    QSize size;
    const char* language;

    bool english() const { return QLatin1String(language) == QLatin1String("en"); }
    // "1000-ru", for screenshot names and traces.
    QString name() const { return QStringLiteral("%1-%2").arg(size.width()).arg(QLatin1String(language)); }
};

inline const WindowView kWindowViews[] = {{{1000, 700}, "ru"}, {{1000, 700}, "en"}, {{1380, 960}, "ru"}, {{1380, 960}, "en"}};

// The shell's window at the view's size and in its language.
inline void showView(SettingsShell& shell, const WindowView& view)
{
    shell.window()->resize(view.size);
    shell.controller().setLanguage(QLatin1String(view.language));
    shell.settle();
}

// Russian groups digits with a no-break space (4 096): as a plain one, for comparing texts.
inline QString plainSpaces(QString text)
{
    return text.replace(QChar(0xA0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
}

} // namespace vorna::test

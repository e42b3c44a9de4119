#include "editor/import_refusal.h"

#include "core/macro.h"
#include "editor/macro_steps.h"
#include "editor/refusal_texts.h"
#include "editor/visible_text.h"

#include <QJsonArray>

#include <memory>

namespace editor {

namespace {

// The library a file holds: a package's, or the file itself when it is a whole library.
QJsonObject libraryOf(const QJsonObject& file)
{
    return file.contains(QLatin1String("packageVersion")) ? file.value(QLatin1String("library")).toObject() : file;
}

// The macro as the user knows it: by its name, or by its place when it has none. The name comes
// from someone else's file and is shown with its layout characters escaped.
QString macroLabel(const QJsonObject& macro, qsizetype index, bool english)
{
    const QString name = macro.value(QLatin1String("name")).toString().trimmed();
    if (!name.isEmpty())
        return (english ? QStringLiteral("macro “%1”") : QStringLiteral("макрос «%1»")).arg(visibleText(name));
    return (english ? QStringLiteral("macro %1") : QStringLiteral("макрос %1")).arg(index + 1);
}

} // namespace

QString importRefusalInLanguage(const QString& error, const QJsonObject& file, bool english)
{
    const QJsonObject library = libraryOf(file);
    const QJsonArray macros = library.value(QLatin1String("macros")).toArray();
    const qsizetype actions = library.value(QLatin1String("actions")).toArray().size();
    const QString refused = english ? QStringLiteral("Import refused: %1") : QStringLiteral("Импорт отклонён: %1");
    // The check goes through the macros in order and stops at the first it refuses: the first
    // that gives this very text is the one it means.
    for (qsizetype index = 0; index < macros.size(); ++index) {
        const QJsonObject macro = macros.at(index).toObject();
        if (const auto step = refusedMacroStep(macro, actions); step && step->reason == error) {
            const QJsonObject stepObject = macro.value(QLatin1String("steps")).toArray().at(step->index).toObject();
            return refused.arg((english ? QStringLiteral("%1, step %2. %3") : QStringLiteral("%1, блок %2. %3"))
                    .arg(macroLabel(macro, index, english), QString::number(step->index + 1),
                        macroStepRefusalInLanguage(error, stepObject, english)));
        }
        auto compiled = std::make_unique<vorna::core::Macro>(); // large: on the heap, as the check keeps it
        QString reason;
        if (!vorna::core::parseMacro(macro, *compiled, reason) && reason == error)
            return refused.arg(macroLabel(macro, index, english) + QStringLiteral(". ") + refusalInLanguage(error, english));
    }
    return refusalInLanguage(error, english);
}

} // namespace editor

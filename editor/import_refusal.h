#pragma once

// Why an import was refused, as the window says it. The core checks a library whole and names
// only what is wrong ("Invalid macro step parameters"); in a file from elsewhere the user cannot
// open the macro editor to find the row it means, so a refusal about one of the file's macros
// names that macro, the step by its row (as the macro editor numbers them) and the limit the step
// broke, as the editor's own refusals do.

#include <QJsonObject>
#include <QString>

namespace editor {

// `error` (the import's refusal) in the window's language; `file` is the JSON object the file
// holds (a package envelope or a whole library), empty when it could not be read. A refusal that
// is not about one of its macros reads as refusalInLanguage gives it.
QString importRefusalInLanguage(const QString& error, const QJsonObject& file, bool english);

} // namespace editor

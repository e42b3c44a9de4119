#pragma once

// The refusals of the core's checks (and of the package reader) in the window's language. The
// core words each refusal in English, as the agent, vornactl and every reader of the library file
// get it; the window shows the same refusal in its own language, as it does the agent's
// two-language texts, and where a refusal is about a length it names the limit.

#include <QJsonObject>
#include <QString>

namespace editor {

// `text` as the window shows it: the table's wording of one of the core's texts, with the names
// and paths a text carries put in place; any text the table does not know as it came.
QString refusalInLanguage(const QString& text, bool english);

// The refusal of a custom action's check (vorna::core::parseAction) as the window shows it: a
// value of the wrong length says whether it is missing or how long an action of `type` may be.
QString actionRefusalInLanguage(const QString& text, const QString& type, const QString& value, bool english);

// The refusal of a macro step (`step`, the object that was checked) as the window shows it: a
// delay outside its range names the range.
QString macroStepRefusalInLanguage(const QString& text, const QJsonObject& step, bool english);

} // namespace editor

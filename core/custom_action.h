// Custom actions of the library (text, application, file, folder, website, window): the checked
// form the agent hands to its action worker, and the check of one stored action object.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vorna::core {

// Custom action types in their stored order; the index is the compiled type.
enum class ActionType : quint32 { Text = 0, Application = 1, File = 2, Folder = 3, Website = 4, Window = 5 };

inline constexpr int kMaxActions = 32;
// Lengths in UTF-16 units: a name, a "text" action's value, and any other value or argument.
inline constexpr qsizetype kMaxActionNameUnits = 80;
inline constexpr qsizetype kMaxActionTextUnits = 4096;
inline constexpr qsizetype kMaxActionValueUnits = 2048;

// The refusal of a value that is empty or longer than its type allows.
inline constexpr char kActionValueLengthError[] = "Action value length exceeded";

// The longest value an action of `type` may hold.
constexpr qsizetype maxActionValueUnits(ActionType type)
{
    return type == ActionType::Text ? kMaxActionTextUnits : kMaxActionValueUnits;
}

// A checked custom action of the library.
struct ParsedAction {
    quint32 type = 0;
    QString name;        // trimmed
    QString value;       // untrimmed
    QStringList arguments;
    bool clipboard = false;
};

// Checks one action object. On success fills `action` and clears `error`; on failure sets
// `error` and leaves `action` unusable.
bool parseAction(const QJsonObject& object, ParsedAction& action, QString& error);

// Stores a fixed English failure text and returns false.
bool setActionError(QString& error, const char* text);

} // namespace vorna::core

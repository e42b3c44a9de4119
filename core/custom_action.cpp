/*
 * Checks one stored custom action object field by field and fills a ParsedAction only when every
 * check passes. parseAction stops at the first problem and reports it through setActionError with
 * a fixed English reason, so the order of the checks decides which reason a bad object gets.
 * textProblem vets a text action's value for control characters and broken surrogates. The
 * type-specific rules for paths, web addresses and window operations come last.
 */
#include "core/custom_action.h"

#include "core/json_checks.h"
#include "core/text_checks.h"
#include "core/windows_path.h"

#include <QJsonArray>
#include <QUrl>

namespace vorna::core {

namespace {

// The cap on the array's length is checked before any argument is looked at.
constexpr qsizetype kMaxArguments = 32;

// Typed text: tab, line feed and carriage return are the only control characters a user can
// mean, and every surrogate must belong to a pair.
const char* textProblem(const QString& text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        // NUL or escape (0x1B) is refused here, while DEL (0x7F) and anything from 0x20 up passes.
        if (unit < 0x20 && unit != 0x09 && unit != 0x0A && unit != 0x0D)
            return "Text contains unsupported control characters";
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 >= size || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return "Invalid Unicode text";
            ++i;
        } else if (QChar::isLowSurrogate(unit)) {
            return "Invalid Unicode text";
        }
    }
    return nullptr;
}

} // namespace

// Returns false so a check can end with `return setActionError(...)`; the Latin-1 conversion keeps
// the texts correct only while they stay in that range.
bool setActionError(QString& error, const char* text)
{
    error = QString::fromLatin1(text);
    return false;
}

bool parseAction(const QJsonObject& object, ParsedAction& action, QString& error)
{
    static const QStringList allowedKeys = {
        QStringLiteral("type"), QStringLiteral("name"), QStringLiteral("value"),
        QStringLiteral("arguments"), QStringLiteral("clipboard"),
    };
    // The position of each name here is cast to ActionType below, so this order must match the
    // enum's values ("text" at 0 through "window" at 5).
    static const QStringList typeNames = {
        QStringLiteral("text"), QStringLiteral("application"), QStringLiteral("file"),
        QStringLiteral("folder"), QStringLiteral("website"),   QStringLiteral("window"),
    };
    static const QStringList windowOperations = {
        QStringLiteral("minimize"), QStringLiteral("maximize"), QStringLiteral("restore"),
        QStringLiteral("close"), QStringLiteral("lock"),
    };

    if (!hasOnlyKeys(object, allowedKeys))
        return setActionError(error, "Unknown action field");
    const QJsonValue nameValue = object.value(QStringLiteral("name"));
    const QJsonValue valueValue = object.value(QStringLiteral("value"));
    // A missing key yields an undefined value, which fails isString like a wrong type does.
    if (!nameValue.isString() || !valueValue.isString())
        return setActionError(error, "Action name and value are required");
    // The name is trimmed before the empty and length checks, so a name of only spaces is refused.
    // The value is kept as typed.
    const QString name = nameValue.toString().trimmed();
    const QString value = valueValue.toString();
    if (name.isEmpty() || name.size() > kMaxActionNameUnits || containsNul(nameValue.toString()) || containsNul(value))
        return setActionError(error, "Invalid action text");

    // A missing or non-string "type" turns into an empty string, which is not in the list and
    // gives -1.
    const qsizetype typeIndex = typeNames.indexOf(object.value(QStringLiteral("type")).toString());
    if (typeIndex < 0)
        return setActionError(error, "Unknown action type");
    const auto type = static_cast<ActionType>(typeIndex);

    bool clipboard = false;
    // The option is optional and false by default; an explicit false is accepted for every type.
    if (object.contains(QStringLiteral("clipboard"))) {
        const QJsonValue clipboardValue = object.value(QStringLiteral("clipboard"));
        if (!clipboardValue.isBool())
            return setActionError(error, "Invalid clipboard option");
        clipboard = clipboardValue.toBool();
        if (clipboard && type != ActionType::Text)
            return setActionError(error, "Clipboard option is only for text");
    }

    // The limit depends on the type: 4096 units for text, 2048 for the others. An empty value is
    // refused for every type.
    if (value.isEmpty() || value.size() > maxActionValueUnits(type))
        return setActionError(error, kActionValueLengthError);

    if (type == ActionType::Text) {
        if (const char* problem = textProblem(value))
            return setActionError(error, problem);
    }

    QStringList arguments;
    if (object.contains(QStringLiteral("arguments"))) {
        const QJsonValue argumentsValue = object.value(QStringLiteral("arguments"));
        // Only a non-empty list is refused below for other types, so "arguments": [] passes on any
        // action.
        if (!argumentsValue.isArray() || argumentsValue.toArray().size() > kMaxArguments)
            return setActionError(error, "Invalid arguments");
        const QJsonArray array = argumentsValue.toArray();
        for (const QJsonValue& argument : array) {
            if (!argument.isString() || argument.toString().size() > kMaxActionValueUnits || containsNul(argument.toString()))
                return setActionError(error, "Invalid argument");
            arguments.append(argument.toString());
        }
    }
    if (!arguments.isEmpty() && type != ActionType::Application)
        return setActionError(error, "Arguments are only available for applications");

    switch (type) {
    case ActionType::Application:
    case ActionType::File:
    case ActionType::Folder:
        if (!isAbsoluteLocalPath(value))
            return setActionError(error, "Choose an absolute local path");
        // The suffix is compared case-insensitively, so "C:\Tools\App.EXE" passes.
        if (type == ActionType::Application && !value.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            return setActionError(error, "Choose a Windows .exe application");
        break;
    case ActionType::Website: {
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
            || !url.userInfo().isEmpty())
            return setActionError(error, "Use an http or https website URL without credentials");
        break;
    }
    case ActionType::Window:
        // Exact and case-sensitive: "Minimize" is refused.
        if (!windowOperations.contains(value))
            return setActionError(error, "Unknown Windows action");
        break;
    case ActionType::Text:
        break;
    }

    // `action` is written only here, after all checks, so a refused object leaves it as it was.
    action.type = static_cast<quint32>(type);
    action.name = name;
    action.value = value;
    action.arguments = arguments;
    action.clipboard = clipboard;
    error.clear();
    return true;
}

} // namespace vorna::core

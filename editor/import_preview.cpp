/*
 * Builds the plain-text preview shown before an import is applied. importPreviewText starts with a
 * headline chosen by the import's scope. It then adds a motion block for each layer that carries
 * motion settings, in profile and layer order, followed by one block per action. Every label is
 * held in Russian and English, and the english flag picks one. Words from the file go through
 * visibleText, or are mapped to the window's own names where a table knows them.
 */
#include "editor/import_preview.h"

#include "editor/count_words.h"
#include "editor/visible_text.h"

#include <QJsonArray>
#include <QStringList>

namespace editor {

namespace {

// A text in both interface languages; the english flag picks one where it is used.
struct Texts {
    const char* russian;
    const char* english;
    QString pick(bool english) const { return QString::fromUtf8(english ? this->english : russian); }
};

// A key or a value of the file's with the words the summary shows for it. Where a value's
// English words are the file's own, a value this window does not know is shown as the file has
// it.
struct Word {
    const char* file;
    Texts shown;
};

// Motion flags in the order the summary lists them; each applies when its value is true.
const Word kFlagLabels[] = {
    {"invertVertical", {"инверсия колеса V", "invert wheel V"}},
    {"invertHorizontal", {"инверсия колеса H", "invert wheel H"}},
    {"invertX", {"инверсия курсора X", "invert cursor X"}},
    {"invertY", {"инверсия курсора Y", "invert cursor Y"}},
    {"pages", {"Page Up/Down", "Page Up/Down"}},
    {"verticalToHorizontal", {"прокрутка V → H", "V to H scroll"}},
};

// An action's type, as the action editor names it.
const Word kActionTypes[] = {
    {"text", {"текст", "text"}},
    {"application", {"приложение", "application"}},
    {"file", {"файл", "file"}},
    {"folder", {"папка", "folder"}},
    {"website", {"сайт", "website"}},
    {"window", {"команда окна", "window"}},
};

// The command a "window" action gives the foreground window.
const Word kWindowCommands[] = {
    {"minimize", {"свернуть активное окно", "minimize"}},
    {"maximize", {"развернуть активное окно", "maximize"}},
    {"restore", {"восстановить размер окна", "restore"}},
    {"close", {"запросить закрытие окна", "close"}},
    {"lock", {"заблокировать сеанс", "lock"}},
};

// A text action's value types as it stands, so the preview shows its beginning and says how long
// it is: a text of thousands of characters would otherwise fill the card ahead of the other
// actions and the import button. Paths, addresses and arguments are shown whole: they say what
// will run.
constexpr qsizetype kShownTextUnits = 200;

QString shownText(const QString& text, bool english)
{
    // A text of 200 units or fewer is shown whole.
    if (text.size() <= kShownTextUnits)
        return visibleText(text);
    // Cuts at 199 units when the 200th unit is the first half of a surrogate pair, so the shown
    // beginning never ends on half a character.
    const qsizetype cut = text.at(kShownTextUnits - 1).isHighSurrogate() ? kShownTextUnits - 1 : kShownTextUnits;
    const CountForms characters{QStringLiteral("знак"), QStringLiteral("знака"), QStringLiteral("знаков"),
        QStringLiteral("character"), QStringLiteral("characters")};
    // The total counts the UTF-16 units of the whole text. A 500-unit text shows its first 200
    // units, then "(only the beginning shown; 500 characters in all)".
    return visibleText(text.left(cut)) + QStringLiteral("… ")
        + Texts{"(показано начало; всего %1)", "(only the beginning shown; %1 in all)"}
              .pick(english)
              .arg(countText(text.size(), characters, english));
}

// A missing or non-whole value shows as 0.
QString number(const QJsonObject& object, const char* key)
{
    return QString::number(object.value(QLatin1String(key)).toInteger(0));
}

// A text from the file, as the preview shows it: see visibleText().
QString textOf(const QJsonObject& object, const char* key)
{
    return visibleText(object.value(QLatin1String(key)).toString());
}

// Returns the table's words for a known value. Any other value, including the empty text of an
// absent key, is shown as visibleText gives it.
template <std::size_t N>
QString wordOf(const QJsonObject& object, const char* key, const Word (&words)[N], bool english)
{
    const QString value = object.value(QLatin1String(key)).toString();
    for (const Word& word : words) {
        if (value == QLatin1String(word.file))
            return word.shown.pick(english);
    }
    return visibleText(value);
}

// Only "collection" and "profile" are matched; any other scope gets the wording for a layer.
QString headline(const QJsonObject& pending, const QString& scope, bool english)
{
    if (scope == QLatin1String("collection")) {
        const QJsonArray profiles = pending.value(QLatin1String("profiles")).toArray();
        // Rules are summed over every layer of every profile. Two profiles whose layers hold 3 and
        // 4 rules give "Rules: 7".
        qint64 rules = 0;
        for (const QJsonValue& profile : profiles) {
            for (const QJsonValue& layer : profile.toObject().value(QLatin1String("layers")).toArray())
                rules += layer.toObject().value(QLatin1String("rules")).toArray().size();
        }
        return Texts{"Профилей: %1. Правил: %2. Импорт заменит набор и остановит назначения. Замену можно отменить.",
                     "Profiles: %1. Rules: %2. Import replaces this collection and pauses all mappings. Undo is available."}
            .pick(english)
            .arg(profiles.size())
            .arg(rules);
    }
    if (scope == QLatin1String("profile"))
        return Texts{"Импорт добавит один профиль. Существующие профили сохранятся. Назначения будут на паузе, доступна отмена.",
                     "Import adds one profile. Existing profiles remain. Mappings will be paused; Undo is available."}
            .pick(english);
    return Texts{"Импорт заменит выбранный слой. Остальные слои сохранятся. Назначения будут на паузе, доступна отмена.",
                 "Import replaces the selected layer. Other layers remain. Mappings will be paused; Undo is available."}
        .pick(english);
}

QString motionBlock(const QString& profileName, int layerNumber, const QJsonObject& layer, bool english)
{
    const QJsonObject motion = layer.value(QLatin1String("motion")).toObject();
    // The multi-argument arg fills all placeholders in one pass, so a profile or layer name
    // containing "%2" is shown as written instead of being substituted.
    QString block = QStringLiteral("\n\n%1 / %2 · %3").arg(profileName, QString::number(layerNumber), textOf(layer, "name"));
    block += QLatin1Char('\n')
        + Texts{"Колесо V/H: %1% / %2%. Курсор X/Y: %3% / %4%.", "Wheel V/H: %1% / %2%. Cursor X/Y: %3% / %4%."}
              .pick(english)
              .arg(number(motion, "wheelVertical"), number(motion, "wheelHorizontal"), number(motion, "cursorX"),
                   number(motion, "cursorY"));

    QStringList flags;
    // Only flags set to true are listed, in the table's order.
    for (const Word& flag : kFlagLabels) {
        if (motion.value(QLatin1String(flag.file)).toBool(false))
            flags.append(flag.shown.pick(english));
    }
    // An axis of 1 reads as X only, and any other nonzero value as Y only. A zero or missing axis
    // adds nothing.
    if (const qint64 axis = motion.value(QLatin1String("axis")).toInteger(0); axis != 0)
        flags.append((axis == 1 ? Texts{"только X", "X only"} : Texts{"только Y", "Y only"}).pick(english));
    if (!flags.isEmpty())
        block += QLatin1Char('\n') + flags.join(QStringLiteral(", "));

    const CountForms pixels{QStringLiteral("пиксель"), QStringLiteral("пикселя"), QStringLiteral("пикселей"),
        QStringLiteral("pixel"), QStringLiteral("pixels")};
    // scrollPixels goes through countText so the noun agrees with the number, as in "3 pixels" or
    // "21 пиксель".
    block += QLatin1Char('\n')
        + Texts{"При удержании: скорость %1%; %2 на шаг прокрутки.", "While held: speed %1%; %2 per scroll notch."}
              .pick(english)
              .arg(number(motion, "temporarySpeed"),
                  countText(motion.value(QLatin1String("scrollPixels")).toInteger(0), pixels, english));
    return block;
}

QString actionBlock(const QJsonObject& action, bool english)
{
    const QString type = action.value(QLatin1String("type")).toString();
    // Only a text action's value is shortened. A window action's value is translated through
    // kWindowCommands, and any other value is shown whole.
    const QString value = type == QLatin1String("window") ? wordOf(action, "value", kWindowCommands, english)
        : type == QLatin1String("text") ? shownText(action.value(QLatin1String("value")).toString(), english)
                                        : textOf(action, "value");
    QString block = QStringLiteral("\n\n%1 · %2\n%3")
                        .arg(textOf(action, "name"), wordOf(action, "type", kActionTypes, english), value);
    // Each argument goes on its own indented line; an argument that is not a string shows as an
    // empty line.
    for (const QJsonValue& argument : action.value(QLatin1String("arguments")).toArray())
        block += QStringLiteral("\n  ") + visibleText(argument.toString());
    if (action.value(QLatin1String("clipboard")).toBool(false))
        block += QLatin1Char('\n') + Texts{"Использует буфер обмена", "Uses clipboard"}.pick(english);
    return block;
}

} // namespace

QString importPreviewText(const QJsonObject& pending, const QString& scope, bool english)
{
    QString preview = headline(pending, scope, english);
    for (const QJsonValue& profileValue : pending.value(QLatin1String("profiles")).toArray()) {
        const QJsonObject profile = profileValue.toObject();
        const QJsonArray layers = profile.value(QLatin1String("layers")).toArray();
        // Numbering follows the layer's position, so a layer without motion is skipped but still
        // takes its number. Motion on the second layer alone gives "/ 2".
        for (qsizetype index = 0; index < layers.size(); ++index) {
            const QJsonObject layer = layers.at(index).toObject();
            if (layer.contains(QLatin1String("motion")))
                preview += motionBlock(textOf(profile, "name"), static_cast<int>(index + 1), layer, english);
        }
    }
    // Action blocks follow all motion blocks, in the file's order.
    for (const QJsonValue& action : pending.value(QLatin1String("actions")).toArray())
        preview += actionBlock(action.toObject(), english);
    return preview;
}

} // namespace editor

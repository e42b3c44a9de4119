/*
 * Turns the core's English refusal texts into the window's language. Each table entry pairs a core
 * text with a Russian wording and, when the English wording differs, an English one. Core texts
 * with "%1" or "%2" are matched through a regular expression built from them and cached per entry,
 * and the captured parts are put into the wording; a limit is formatted for the locale. A file
 * refusal's trailing note about a moved file is split off first and translated on its own, and any
 * text the table lacks comes back unchanged. The action and macro-step variants refine one shared
 * core text using the refused values.
 */
#include "editor/refusal_texts.h"

#include "core/custom_action.h"
#include "core/library_document.h"
#include "core/macro.h"
#include "core/rules_snapshot.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <optional>

namespace editor {

namespace {

// Shared by the table and macroStepRefusalInLanguage, so both compare against the same text.
constexpr char kMacroStepParametersError[] = "Invalid macro step parameters";

// One refusal: the core's own English text, and the window's wording in each language (no
// English wording: the core's text is the window's). Where the core's text has "%1" and "%2",
// they stand for what the refusal names (a path, the system's reason) and go into the window's
// wording as they came; where the entry has a limit, its wording's "%1" is that number (a
// wording without "%1" leaves it out).
struct Refusal {
    // Plain UTF-8 text; entries with "%" in it are matched as patterns, all others only exactly.
    const char* core;
    const char* russian;
    // nullptr means the English window shows the core text itself.
    const char* english = nullptr;
    // Used only by entries without a placeholder in the core text, and only when the wording holds
    // "%1".
    qsizetype limit = 0;
};

// Scanned in order and the first match wins, so a specific entry must stand before a general one
// of the same shape: "Cannot move X aside: too many copies" would match "Cannot move %1 aside: %2"
// too, and reaches its own wording only because it comes first.
const Refusal kRefusals[] = {
    // A custom action.
    {"Unknown action field", "В действии есть неизвестное поле"},
    {"Action name and value are required", "Нужны название и значение действия"},
    {"Invalid action text", "Название действия — от 1 до %1 знаков; в названии и значении не может быть символа NUL",
        "The action's name takes 1 to %1 characters; neither its name nor its value may hold a NUL character",
        vorna::core::kMaxActionNameUnits},
    {"Unknown action type", "Неизвестный тип действия"},
    {"Invalid clipboard option", "Неверный параметр буфера обмена"},
    {"Clipboard option is only for text", "Через буфер обмена вставляется только текст"},
    {vorna::core::kActionValueLengthError, "Значение действия пустое или слишком длинное"},
    {"Invalid arguments", "Неверный список аргументов"},
    {"Invalid argument", "Неверный аргумент"},
    {"Arguments are only available for applications", "Аргументы бывают только у приложений"},
    {"Choose an absolute local path", "Укажите полный путь на этом компьютере"},
    {"Choose a Windows .exe application", "Выберите приложение Windows (.exe)"},
    {"Use an http or https website URL without credentials", "Укажите адрес сайта http или https без имени и пароля"},
    {"Unknown Windows action", "Неизвестное действие с окном"},
    {"Text contains unsupported control characters", "В тексте есть недопустимые управляющие символы"},
    {"Invalid Unicode text", "В тексте есть неверные символы Юникода"},
    // A macro and its steps.
    {"Expected chord action", "Нужно сочетание клавиш"},
    {"Chord requires 2..4 keys", "В сочетании должно быть от 2 до 4 клавиш"},
    {"Unknown chord key", "Неизвестная клавиша в сочетании"},
    {"Movement requires X,Y pixel deltas", "Для движения нужны сдвиги X,Y в пикселях"},
    {"Unknown macro action", "Неизвестное действие: выберите текст или команду из списка"},
    {"Unknown macro layer", "Неизвестный слой"},
    {"Profile block selects next or previous profile", "Блок профиля выбирает следующий или предыдущий профиль"},
    {"Unknown macro key", "Неизвестная клавиша или кнопка"},
    {"Invalid macro object", "Неверный макрос"},
    {"Invalid macro mode, repeat or step count", "Неверный режим, число повторов или число блоков макроса"},
    {"Invalid macro step", "Неверный блок макроса"},
    {"Unknown macro step field", "В блоке макроса есть неизвестное поле"},
    {kMacroStepParametersError, "Неверные параметры блока макроса"},
    {"Wheel block requires a wheel direction", "Для прокрутки нужно направление колеса"},
    {"Unbalanced macro or timing limit exceeded",
        "В макросе нажатие без отпускания (или наоборот), либо он длится дольше допустимого"},
    {vorna::core::kMissingActionError, "Макрос ссылается на несуществующее действие"},
    // Wheel and cursor settings.
    {"Incomplete motion settings", "Настройки колеса и курсора неполные"},
    {"Invalid motion setting: %1", "Неверная настройка колеса и курсора: %1"},
    {"Unknown pointer axis", "Неизвестная ось курсора"},
    {"Motion value is outside its limit, or pages conflict with horizontal conversion",
        "Значение вне допустимых пределов, или прокрутка страницами несовместима с горизонтальной прокруткой"},
    // A rule's output, its trigger and the rule itself.
    {"Invalid layer action", "Неверное действие со слоем"},
    {"Layer timer required", "Для временного слоя нужно время"},
    {"Unexpected layer timer", "Время задаётся только временному слою"},
    {"Invalid chord", "Неверное сочетание клавиш"},
    {"Invalid chord key", "Неверная клавиша в сочетании"},
    {"Unknown pointer action", "Неизвестное действие курсора"},
    {"Invalid action reference", "Ссылка на несуществующее действие"},
    {"Invalid toggle output", "Неверная клавиша для фиксации"},
    {"Invalid macro slot", "Ссылка на несуществующий макрос"},
    {"Unknown output", "Неизвестное действие"},
    {"Unknown input", "Неизвестная клавиша или кнопка"},
    {"Wheel cannot be held for a temporary layer", "Колесо нельзя удерживать для временного слоя"},
    {"Invalid mapping", "Неверное назначение"},
    {"Invalid trigger object", "Неверная настройка нажатия"},
    {"Unknown trigger field", "В настройке нажатия есть неизвестное поле"},
    {"Trigger interval must be 100..2000 ms", "Интервал нажатия — от 100 до 2000 мс"},
    {"Source chord needs 1..3 preceding keys", "Для исходного сочетания нужно от 1 до 3 предшествующих клавиш"},
    {"Unknown source chord key", "Неизвестная клавиша в исходном сочетании"},
    {"Trigger fallback must be an output text", "Неверное запасное действие нажатия"},
    {"Expected rule object", "Неверное правило"},
    {"Unknown rule field", "В правиле есть неизвестное поле"},
    {"Rule name must be at most 80 characters without control characters",
        "Название правила — не длиннее 80 знаков, без управляющих символов"},
    {"Invalid modifiers", "Неверные модификаторы"},
    {"Duplicate source in layer", "В слое уже есть правило для этой кнопки или клавиши"},
    {"Invalid original policy", "Неверный выбор исходного действия"},
    {"Too many rules", "Слишком много правил: не больше %1", nullptr, qsizetype(vorna::core::kMaxRules)},
    {"Invalid rules", "Неверный список правил"},
    // The library as a whole.
    {"Unsupported library schema", "Неподдерживаемая версия набора"},
    {"Invalid legacy library fields", "Неверные поля набора старой версии"},
    {"Invalid action collection", "Неверный список действий"},
    {"Action count limit exceeded", "Слишком много действий: не больше %1", nullptr, vorna::core::kMaxActions},
    {"Expected action object", "Неверное действие"},
    {"Invalid macro collection", "Неверный список макросов"},
    {"Macro count limit exceeded", "Слишком много макросов: не больше %1", nullptr, qsizetype(vorna::core::kMaxMacros)},
    {"Expected macro object", "Неверный макрос"},
    {"Invalid library settings", "Неверные настройки набора"},
    {"Profile count must be 1..16", "Профилей должно быть от 1 до 16"},
    {"Invalid selection", "Неверный выбор профиля или слоя"},
    {"Window conditions require schema v3", "Условия окна требуют набора версии 3"},
    {"Invalid window condition", "Неверное условие окна"},
    {"Invalid window condition text", "Неверный текст условия окна"},
    {"Expected profile object", "Неверный профиль"},
    {"Unknown profile field", "В профиле есть неизвестное поле"},
    {"Invalid profile identity", "Неверный идентификатор профиля"},
    {"Invalid profile name or application", "Неверное название профиля или приложение"},
    {"Invalid priority", "Неверный приоритет"},
    {"Global profile cannot target an application", "Глобальный профиль не привязывается к приложению"},
    {"Exactly ten layers required", "В профиле должно быть ровно десять слоёв"},
    {"Expected layer object", "Неверный слой"},
    {"Invalid layer", "Неверный слой"},
    {"Invalid motion settings", "Неверные настройки колеса и курсора"},
    {"Library rule limit exceeded", "Слишком много правил в наборе"},
    {"Advanced triggers require schema v3", "Особые нажатия требуют набора версии 3"},
    {"Rule names require schema v3", "Названия правил требуют набора версии 3"},
    {"Fallback references a missing macro", "Запасное действие ссылается на несуществующий макрос"},
    {"Fallback references a missing action", "Запасное действие ссылается на несуществующее действие"},
    {"Rule references a missing macro", "Правило ссылается на несуществующий макрос"},
    {"Rule references a missing action", "Правило ссылается на несуществующее действие"},
    {"Wheel cannot hold a macro trigger", "Колесо не может запускать макрос удержанием"},
    {"Library too large", "Набор слишком большой"},
    {"Unexpected profile fields", "Лишние поля в профиле старой версии"},
    {"Unexpected profile field", "Лишнее поле в профиле старой версии"},
    {"Unsupported profile version or model", "Неподдерживаемая версия профиля или модель мыши"},
    {"Missing mapping", "В профиле старой версии нет назначения"},
    // Files.
    {"Cannot read library or file too large", "Не удалось прочитать набор, или файл слишком большой"},
    {"Invalid library JSON", "Файл набора — не JSON-объект"},
    {"Cannot create settings folder", "Не удалось создать папку настроек"},
    {"Cannot create folder %1", "Не удалось создать папку %1"},
    {"Cannot replace %1: it is not a file", "Не удалось заменить %1: это не файл"},
    {"Cannot replace the link %1", "Не удалось заменить ссылку %1"},
    {"Cannot move %1 aside: too many copies", "Не удалось перенести %1: слишком много копий"},
    {"Cannot move %1 aside: %2", "Не удалось перенести %1: %2"},
    {"Cannot write %1: %2", "Не удалось записать %1: %2"},
    {"Cannot read %1: %2", "Не удалось прочитать %1: %2"},
    // Export and import packages.
    {"Unknown export scope", "Неизвестный объём экспорта"},
    {"Package is too large", "Файл экспорта слишком большой"},
    {"Cannot read package or file too large", "Не удалось прочитать файл, или он слишком большой"},
    {"Invalid package envelope", "Это не файл экспорта профилей"},
    {"Invalid scoped library", "Неверный набор в файле экспорта"},
    {"Unexpected global settings in profile package", "В файле экспорта профиля есть общие настройки набора"},
    {"Unexpected extra layers in layer package", "В файле экспорта слоя есть другие слои"},
    {"Invalid package JSON", "Файл экспорта — не JSON-объект"},
};

// What the core adds to a file's refusal once it moved a file aside.
const Refusal kTails[] = {
    {"; the file that stood there is now %1", "; файл, который там был, теперь %1"},
};

QString number(qsizetype value, bool english)
{
    // Digits are grouped as the locale does; in English 2000 becomes "2,000".
    return QLocale(english ? QLocale::English : QLocale::Russian).toString(qlonglong(value));
}

QString wording(const Refusal& refusal, bool english)
{
    // The table holds UTF-8 bytes, decoded here; English falls back to the core text.
    return QString::fromUtf8(english ? (refusal.english != nullptr ? refusal.english : refusal.core) : refusal.russian);
}

// The core's text with its "%n" as groups; the last may take any rest, the others as little as
// they can.
const QRegularExpression& pattern(const Refusal& refusal, bool tail)
{
    // Keyed by the entry's address, so each entry's expression is built once and then reused.
    static QHash<const Refusal*, QRegularExpression> patterns;
    auto found = patterns.constFind(&refusal);
    if (found != patterns.constEnd())
        return *found;
    static const QRegularExpression placeholder(QStringLiteral("%[12]"));
    const QString core = QString::fromUtf8(refusal.core);
    // A tail's expression first takes everything before it as group 1, so the tail's own "%1"
    // becomes group 2.
    QString expression = tail ? QStringLiteral("(.*)") : QString();
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(core); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        expression += QRegularExpression::escape(core.mid(from, found.capturedStart() - from))
            + (found.captured() == QLatin1String("%1") ? QStringLiteral("(.+?)") : QStringLiteral("(.+)"));
        from = found.capturedEnd();
    }
    expression += QRegularExpression::escape(core.mid(from));
    // Anchored, so the whole text must match, not just a part of it.
    return *patterns.insert(&refusal, QRegularExpression(QRegularExpression::anchoredPattern(expression)));
}

bool hasPlaceholder(const Refusal& refusal)
{
    // Limit entries keep "%1" only in their wordings, so they count as plain here and are compared
    // exactly.
    return QString::fromUtf8(refusal.core).contains(QLatin1Char('%'));
}

// The refusal of the table that is `text`, or nothing.
std::optional<QString> fromTable(const QString& text, bool english)
{
    for (const Refusal& refusal : kRefusals) {
        if (!hasPlaceholder(refusal)) {
            if (text != QLatin1String(refusal.core))
                continue;
            const QString shown = wording(refusal, english);
            // Example: "Too many rules" shows its wording with kMaxRules written in for "%1".
            return shown.contains(QLatin1String("%1")) ? shown.arg(number(refusal.limit, english)) : shown;
        }
        const QRegularExpressionMatch match = pattern(refusal, false).match(text);
        if (!match.hasMatch())
            continue;
        // Both at once, so that a "%2" inside a path stays as it is.
        const QString shown = wording(refusal, english);
        // An entry with only "%1" captures one group; entries with "%1" and "%2" capture two.
        return match.lastCapturedIndex() == 1 ? shown.arg(match.captured(1))
                                              : shown.arg(match.captured(1), match.captured(2));
    }
    return std::nullopt;
}

} // namespace

QString refusalInLanguage(const QString& text, bool english)
{
    // The tail is split off first and the text before it translated recursively. Example: "Cannot
    // write X: Y; the file that stood there is now Z" becomes the translation of "Cannot write X:
    // Y" followed by the tail's wording with Z.
    for (const Refusal& tail : kTails) {
        const QRegularExpressionMatch match = pattern(tail, true).match(text);
        if (match.hasMatch())
            return refusalInLanguage(match.captured(1), english) + wording(tail, english).arg(match.captured(2));
    }
    // A text the table lacks is shown as the core wrote it, in English even in a Russian window.
    return fromTable(text, english).value_or(text);
}

QString actionRefusalInLanguage(const QString& text, const QString& type, const QString& value, bool english)
{
    // Only the value-length refusal is refined; every other text goes through the table.
    if (text != QLatin1String(vorna::core::kActionValueLengthError))
        return refusalInLanguage(text, english);
    if (value.isEmpty())
        return english ? QStringLiteral("Enter the action's value") : QStringLiteral("Введите значение действия");
    // "text" takes the text limit; every other type is measured against the file limit.
    const auto actionType = type == QLatin1String("text") ? vorna::core::ActionType::Text : vorna::core::ActionType::File;
    const QString limit = number(vorna::core::maxActionValueUnits(actionType), english);
    return english ? QStringLiteral("The value is longer than %1 characters").arg(limit)
                   : QStringLiteral("Значение длиннее %1 знаков").arg(limit);
}

QString macroStepRefusalInLanguage(const QString& text, const QJsonObject& step, bool english)
{
    // The core refuses a type, an input and a delay with one text; only the delay has a range.
    const double ms = step.value(QStringLiteral("ms")).toDouble(-1);
    // The range test comes before the cast, so qint64(ms) only ever sees values within the limit;
    // a fraction fails the round trip. Example: 1.5 becomes 1, and 1.0 differs from 1.5, so 1.5 is
    // out of range.
    const bool delayOutOfRange = ms < 0 || ms > vorna::core::kMaxMacroStepMs || ms != double(qint64(ms));
    // The duration wording replaces the core text only when both hold; a faulty type or input
    // under the same text keeps the general wording.
    if (text != QLatin1String(kMacroStepParametersError) || !delayOutOfRange)
        return refusalInLanguage(text, english);
    const QString limit = number(vorna::core::kMaxMacroStepMs, english);
    return english ? QStringLiteral("A step's duration is 0 to %1 ms").arg(limit)
                   : QStringLiteral("Длительность блока — от 0 до %1 мс").arg(limit);
}

} // namespace editor

/*
 * Implements the helpers declared in the protocol header that both the agent and its clients call.
 * They detect a closing error line, hash a library's compact JSON, and copy a library with every
 * rule name removed. They also pick one language from an agent text that holds both, and translate
 * the agent's Russian profile reasons into English.
 */
#include "core/agent_protocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <iterator>

namespace vorna::protocol {

namespace {

// Entries that are not objects pass through unchanged, so the number and order of rules stay the
// same.
QJsonArray withoutNames(const QJsonArray& rules)
{
    QJsonArray result;
    for (const QJsonValue& value : rules) {
        QJsonObject rule = value.toObject();
        if (value.isObject())
            rule.remove(QStringLiteral("name"));
        result.append(value.isObject() ? QJsonValue(rule) : value);
    }
    return result;
}

} // namespace

QString closingErrorText(const QJsonObject& message)
{
    // Any line with a "type" gets an empty result, even one that carries an "error" of its own, as
    // "state" does.
    if (message.contains(kTypeKey))
        return {};
    return message.value(QStringLiteral("error")).toString();
}

QString documentHash(const QJsonObject& library)
{
    // QJsonObject keeps its keys sorted, so the compact form is the canonical one.
    const QByteArray bytes = QJsonDocument(library).toJson(QJsonDocument::Compact);
    // toHex gives lower-case digits, so the result is always 64 of them.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonObject stripRuleNames(const QJsonObject& library)
{
    const QString profilesKey = QStringLiteral("profiles");
    const QString layersKey = QStringLiteral("layers");
    const QString rulesKey = QStringLiteral("rules");
    // Without a "profiles" array there is nothing to strip, and the library comes back as it is.
    if (!library.value(profilesKey).isArray())
        return library;
    QJsonArray profiles = library.value(profilesKey).toArray();
    for (qsizetype p = 0; p < profiles.size(); ++p) {
        QJsonObject profile = profiles.at(p).toObject();
        // A profile that is not an object, or has no "layers" array, is left in place untouched.
        if (!profiles.at(p).isObject() || !profile.value(layersKey).isArray())
            continue;
        QJsonArray layers = profile.value(layersKey).toArray();
        for (qsizetype l = 0; l < layers.size(); ++l) {
            QJsonObject layer = layers.at(l).toObject();
            if (!layers.at(l).isObject() || !layer.value(rulesKey).isArray())
                continue;
            layer[rulesKey] = withoutNames(layer.value(rulesKey).toArray());
            // Qt JSON values are held by value, so each edited level is written back up the chain:
            // layer into layers, layers into profile, profiles into the copy.
            layers[l] = layer;
        }
        profile[layersKey] = layers;
        profiles[p] = profile;
    }
    QJsonObject stripped = library;
    stripped[profilesKey] = profiles;
    return stripped;
}

QString textInLanguage(const QString& text, bool english)
{
    // Searches from the end of the text for the last Cyrillic letter. For example, in "Папка a/b /
    // Folder a/b" it is at 4, so the separator found is at 9 and the halves are "Папка a/b" and
    // "Folder a/b".
    qsizetype lastCyrillic = -1;
    for (qsizetype i = text.size() - 1; i >= 0 && lastCyrillic < 0; --i) {
        if (text.at(i).script() == QChar::Script_Cyrillic)
            lastCyrillic = i;
    }
    const qsizetype separator = lastCyrillic < 0 ? -1 : text.indexOf(kLanguageSeparator, lastCyrillic);
    // Returns the text unchanged when it has no Cyrillic letter, has no separator after one, or
    // ends with the separator.
    if (separator < 0 || separator + kLanguageSeparator.size() == text.size())
        return text; // one language only
    return english ? text.mid(separator + kLanguageSeparator.size()) : text.left(separator);
}

QString contextReasonInLanguage(const QString& reason, bool english)
{
    if (!english)
        return reason;
    struct Fixed {
        const char* russian;
        const char* english;
    };
    static constexpr Fixed fixed[] = {
        {kReasonAutomatic, "Chosen automatically by application"},
        {kReasonManual, "Profile chosen by hand"},
        {kReasonGlobal, "Global profile: no application or window condition matched"},
        {kReasonMacro, "A macro chose the profile. Applying the collection restores the chosen mode."},
    };
    for (const Fixed& f : fixed) {
        if (reason == QString::fromUtf8(f.russian))
            return QString::fromUtf8(f.english);
    }
    static constexpr Fixed windows[] = {
        {kReasonUnderCursor, "Window under the pointer: "},
        {kReasonForeground, "Active window: "},
    };
    static constexpr Fixed matched[] = {
        {kReasonTitleMatched, " · title matched"},
        {kReasonClassMatched, " · class matched"},
    };
    for (const Fixed& w : windows) {
        // The prefix is the template up to "%1", for example "Активное окно: ".
        const QString prefix = QString::fromUtf8(w.russian).section(QLatin1Char('%'), 0, 0);
        if (!reason.startsWith(prefix))
            continue;
        QString window = reason.mid(prefix.size());
        // What matched besides the program is said at the end, title before class.
        QString suffixes;
        // Walks the suffixes last to first, because the agent writes title before class. Text
        // ending "· заголовок совпал · класс совпал" loses the class part first, and prepending
        // the English keeps "· title matched · class matched".
        for (qsizetype i = std::size(matched); i-- > 0;) {
            const QString russian = QString::fromUtf8(matched[i].russian);
            if (window.endsWith(russian)) {
                window.chop(russian.size());
                suffixes.prepend(QString::fromUtf8(matched[i].english));
            }
        }
        return QString::fromUtf8(w.english) + window + suffixes;
    }
    // Any other text, such as an error the agent wrote, is shown as it came.
    return reason;
}

} // namespace vorna::protocol

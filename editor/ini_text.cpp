/*
 * Builds the bytes of an INI settings file from a flat map of keys to values. iniText splits each
 * key at its first slash into a section and the rest, groups the entries by section in map order,
 * and writes a header line for each section followed by one key=value line per entry. Keys and
 * section names pass through appendKey. Each value goes through valueText, which picks a plain,
 * "@" tagged or serialised form, and then through appendValueText, which escapes and quotes it.
 * List values are written as comma-separated items, each escaped on its own.
 */
#include "editor/ini_text.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace editor {

namespace {

// Uppercase digits, indexed by a nibble from 0 to 15.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Tests ASCII ranges only, so letters from other scripts are not kept raw in keys but
// percent-encoded.
bool isAsciiLetterOrDigit(char16_t ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// Decides whether a character after a "\0" or "\x.." escape would be read as more digits of that
// escape.
bool isHexDigit(char16_t ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// A key or section name: letters, digits, "_", "-" and "." as they are, "/" as "\", other
// characters as "%XX" or "%UXXXX".
void appendKey(const QString& key, QByteArray& out)
{
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        // Each UTF-16 unit is handled on its own, so a character outside the BMP becomes two "%U"
        // groups.
        if (ch == '/') {
            out += '\\';
        } else if (isAsciiLetterOrDigit(ch) || ch == '_' || ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
}

// A value as the text Qt's reader turns back into it: plain text and numbers as text (a
// leading "@" doubled), the few types with a text form of their own, anything else as its
// serialised bytes.
QString valueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    // A QVariant that holds no value.
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        // Each byte becomes one character from 0 to 255, which appendValueText turns back into
        // single bytes or "\x.." escapes.
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        // Text that starts with "@" would read as one of the tagged forms, so the sign is doubled:
        // "@home" is written "@@home".
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect rect = value.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(point.x()).arg(point.y());
    }
    default:
        break;
    }
    // Every other type is serialised with QDataStream, and date-times get their own tag and a
    // later stream version.
    const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
    QByteArray bytes;
    {
        // The stream is kept in its own block so that it is finished before the bytes are read.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
    }
    return QLatin1String(dateTime ? "@DateTime(" : "@Variant(") + QString::fromLatin1(bytes) + QLatin1Char(')');
}

// One value's text: control characters, quotes and backslashes escaped, quoted when it holds a
// separator or starts or ends with a blank. Serialised bytes stay bytes ("\x.." above 0x7E);
// other text is UTF-8.
void appendValueText(const QString& text, QByteArray& out)
{
    const bool bytes = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
        || text.startsWith(QLatin1String("@DateTime("));
    // Marks where this value begins in the output, so that quotes can go around this value alone.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHexDigit = false; // "\x" reads as many hex digits as follow
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        // Quoting is decided from the unescaped text, so an escaped character never adds quotes.
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        // An escape only ends when a non-hex character follows. A NUL followed by "ab" is
        // therefore written "\0\x61\x62", because the flag stays set through each hex digit.
        if (escapeNextIfHexDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case 0:
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // The remaining control characters are written in hex, and so is everything from 0x7F
            // up in serialised bytes: byte 0xC3 gives "\xc3" (lowercase, as QByteArray::number
            // writes it).
            if (ch <= 0x1F || (ch >= 0x7F && bytes)) {
                out += "\\x" + QByteArray::number(uint(ch), 16);
                escapeNextIfHexDigit = true;
            } else if (ch < 0x7F) {
                out += char(ch);
            } else {
                // A surrogate pair is one character.
                const qsizetype length =
                    text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
                out += text.mid(i, length).toUtf8();
                i += length - 1;
            }
        }
    }
    // Quotes are added when there is a separator, or when the escaped output begins or ends with a
    // space. The check on start < out.size() skips an empty value.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendValue(const QVariant& value, QByteArray& out)
{
    const int type = value.metaType().id();
    // A plain value and a QVariantList with exactly one item go through valueText as a whole, and
    // the one-item list is written in its serialised "@Variant(" form. A string list, or a variant
    // list of zero or of two or more items, is written as its items.
    if (type != QMetaType::QStringList && !(type == QMetaType::QVariantList && value.toList().size() != 1)) {
        appendValueText(valueText(value), out);
        return;
    }
    const QVariantList list = value.toList();
    // An empty list reads back from "@Invalid()" as a value with no items.
    if (list.isEmpty())
        out += "@Invalid()";
    // The ", " between items is written raw, while a comma inside an item adds quotes around that
    // item.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += ", ";
        appendValueText(valueText(list.at(i)), out);
    }
}

QByteArray sectionLine(const QString& section)
{
    QByteArray name;
    appendKey(section, name);
    // Keys without a slash get the empty section name, and they are written under "[General]".
    if (name.isEmpty())
        return "[General]";
    // "[General]" means no group; a group really named so is written "[%General]".
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%General]";
    return '[' + name + ']';
}

} // namespace

QByteArray iniText(const QMap<QString, QVariant>& values)
{
    // Both maps are ordered, so sections come sorted by name, with the empty (general) section
    // first, and so do the keys within each section.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Only the first slash splits: "a/b/c" gives section "a" and key "b/c", which appendKey
        // writes as "b\c".
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].insert(slash < 0 ? it.key() : it.key().mid(slash + 1), it.value());
    }
    QByteArray text;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        // A blank line goes between sections, but not before the first one.
        if (!text.isEmpty())
            text += '\n';
        text += sectionLine(section.key()) + '\n';
        for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
            appendKey(entry.key(), text);
            text += '=';
            appendValue(entry.value(), text);
            text += '\n';
        }
    }
    return text;
}

} // namespace editor

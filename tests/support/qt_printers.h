// Readable Qt values in GoogleTest's failure messages.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRectF>
#include <QString>

#include <ostream>

// Quotes the text, so an empty string or surrounding spaces show in a failure message.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A document takes only an object or array, so the value is wrapped under "value": the string "a"
// prints as {"value":"a"}.
inline void PrintTo(const QJsonValue& value, std::ostream* out)
{
    *out << QJsonDocument(QJsonObject{{QStringLiteral("value"), value}}).toJson(QJsonDocument::Compact).toStdString();
}

// A rectangle at (10,20), 300 wide and 40 high, prints as "10,20 300x40".
inline void PrintTo(const QRectF& rect, std::ostream* out)
{
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

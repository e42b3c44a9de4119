// The settings file's text against Qt's own writer: for every kind of key and value, a file in
// this text reads back exactly as the file Qt writes for the same values, and reading it and
// writing it again gives the same text.

#include "editor/ini_text.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

namespace {

QMap<QString, QVariant> readBack(const QString& path)
{
    const QSettings file(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(IniText, EveryValueReadsBackAsFromQtsOwnFile)
{
    const QString astral = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QMap<QString, QVariant> values{
        {"ui/language", "ru"},
        {"ui/theme", "contrast"},
        {"ui/mouseLiveExpanded", true},
        {"ui/favorites", QStringList{"key_65", "chord:key_162+key_67", "action:3"}},
        {"ui/oneFavorite", QStringList{"key_65"}},
        {"ui/noFavorites", QStringList{}},
        {"bindings/vorna-b1/side back", "mouse_back"},
        {"bindings/vorna-b1/deeper/still", "x"},
        {"top", "no group"},
        {"General/named", "a group called General"},
        {QString::fromUtf8("ui/ключ"), QString::fromUtf8("Слой 2 ") + astral},
        {"text/at", "@starts with an at"},
        {"text/quotes", "a \"q\" b\\c"},
        {"text/separators", "a,b;c=d"},
        {"text/blanks", " both ends "},
        {"text/controls", QString("tab\there\nline\r\x01" "a\x7f")},
        {"text/null", QString(QChar(0)) + "0f"},
        {"text/empty", ""},
        {"numbers/int", 42},
        {"numbers/negative", -7},
        {"numbers/double", 0.25},
        {"numbers/big", qlonglong(1) << 40},
        {"typed/bytes", QByteArray("\x00\x01\xff" "a9", 5)},
        {"typed/rect", QRect(1, -2, 30, 40)},
        {"typed/size", QSize(5, 6)},
        {"typed/point", QPoint(-3, 4)},
        {"typed/map", QVariantMap{{"k", 1}, {"text", "v"}}},
        {"typed/list", QVariantList{1, "x", true}},
        {"typed/singleList", QVariantList{7}},
        {"typed/time", QDateTime(QDate(2024, 1, 5), QTime(9, 30), Qt::UTC)},
    };
    QTemporaryDir folder;
    const QString written = folder.filePath("written-by-qt.ini");
    {
        QSettings file(written, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            file.setValue(it.key(), it.value());
    }
    // Read from the disk under a name the process has not seen: the store keeps the values it
    // wrote in memory, with their types, for as long as the process runs.
    const QString byQt = folder.filePath("qt.ini");
    ASSERT_TRUE(QFile::copy(written, byQt));
    const QByteArray text = editor::iniText(values);
    const QString ours = folder.filePath("ours.ini");
    ASSERT_TRUE(writeFile(ours, text));

    const QMap<QString, QVariant> expected = readBack(byQt);
    const QMap<QString, QVariant> actual = readBack(ours);
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(actual.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(actual.value(it.key()).metaType(), it.value().metaType()) << it.key().toStdString();
    }

    // What is read back is written again as the same text.
    EXPECT_EQ(editor::iniText(actual), text);
}

TEST(IniText, NoValuesNoText)
{
    EXPECT_EQ(editor::iniText({}), QByteArray());
}

} // namespace

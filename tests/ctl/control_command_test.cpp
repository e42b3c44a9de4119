/*
 * Checks that `parseControlCommand` turns the tool's arguments into a newline-ended JSON request
 * line and a settings-window quit flag, or into nothing when the usage text applies. It also
 * checks that the README's console section agrees with the tool. That section must name both build
 * locations, give a table row for each word in the usage text, and contain the texts for no agent
 * and no answer.
 */
#include "ctl/control_command.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using vorna::ctl::parseControlCommand;

struct WordCase {
    QStringList arguments;
    const char* request; // nullptr: refused with the usage text
    bool quitsWindow;
};

TEST(ControlCommand, WordsAreMatchedExactlyAndOnlyTheFirstCounts)
{
    // No arguments means state, and only the first argument counts. Words match case-sensitively
    // and exactly, so an empty first word is refused even when "state" follows it. "shutdown-all"
    // sends the same request as "shutdown" and sets only the quit flag.
    const WordCase cases[] = {
        {{}, R"({"command":"state","version":1})", false},
        {{"state"}, R"({"command":"state","version":1})", false},
        {{"state", "panic"}, R"({"command":"state","version":1})", false},
        {{"panic"}, R"({"command":"panic","version":1})", false},
        {{"shutdown"}, R"({"command":"shutdown","version":1})", false},
        {{"shutdown-all"}, R"({"command":"shutdown","version":1})", true},
        {{"State"}, nullptr, false},
        {{"STATE"}, nullptr, false},
        {{"shutdown-all2"}, nullptr, false},
        {{""}, nullptr, false},
        {{"", "state"}, nullptr, false},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const auto command = parseControlCommand(c.arguments);
        if (!c.request) {
            EXPECT_FALSE(command.has_value());
            continue;
        }
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->requestLine, QByteArray(c.request) + '\n');
        EXPECT_EQ(command->quitSettingsWindow, c.quitsWindow);
    }
}

// The README says where the tool is built and what each of its commands does, and names the
// texts a script sees when there is no agent or no answer: a command added to the tool cannot
// be left out of it.
TEST(ControlCommand, TheReadmeSaysWhereTheToolIsAndEachCommand)
{
    QFile readme(qEnvironmentVariable("VORNA_SOURCE_DIR") + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << readme.fileName().toStdString();
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("## Controlling the agent from a console"));
    ASSERT_GE(start, 0);
    // The section runs from its own heading up to the next level-two heading.
    const QString section = text.mid(start, text.indexOf(QStringLiteral("\n## "), start + 1) - start);

    const QString built = QDir(qEnvironmentVariable("VORNA_BINARY_DIR")).filePath(QStringLiteral("ctl/vornactl"));
    EXPECT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
    EXPECT_TRUE(section.contains(QStringLiteral("build/test/ctl/vornactl")));
    EXPECT_TRUE(section.contains(QStringLiteral("build/release/ctl/vornactl")));

    const QString usage = QString::fromLatin1(vorna::ctl::kUsageText);
    // The command words are the text between the usage text's first '[' and the ']' after it,
    // split on '|'.
    const QStringList words = usage.mid(usage.indexOf(QLatin1Char('[')) + 1)
                                  .section(QLatin1Char(']'), 0, 0)
                                  .split(QLatin1Char('|'));
    ASSERT_EQ(words.size(), 4);
    for (const QString& word : words) {
        EXPECT_TRUE(parseControlCommand({word}).has_value()) << word.toStdString();
        EXPECT_TRUE(section.contains(QStringLiteral("| `vornactl %1`").arg(word))) << word.toStdString();
    }
    // The texts are trimmed before the search, so surrounding whitespace in them does not have to
    // appear in the README.
    for (const char* said : {vorna::ctl::kNotRunningText, vorna::ctl::kNoResponseText})
        EXPECT_TRUE(section.contains(QString::fromLatin1(said).trimmed())) << said;
}

} // namespace

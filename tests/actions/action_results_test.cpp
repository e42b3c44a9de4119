// The executor's decisions on plain values: the worker's verdict and the start window; and its
// texts, which the settings window shows in one language.
#include "agent/actions/action_results.h"

#include "agent/actions/action_texts.h"
#include "core/agent_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorna::actions {
namespace {

TEST(ActionResults, WindowTextIsAnUnsignedDecimalOrNothing)
{
    // Only a plain unsigned decimal parses. A leading space, a sign, a hex prefix, a trailing
    // letter or a value too large all give 0, as do "0" itself and the empty text.
    EXPECT_EQ(parseWindowText(QStringLiteral("65554")), 65554u);
    for (const char* bad : {"", "0", " 12", "+12", "-12", "0x12", "12a", "99999999999999999999999"})
        EXPECT_EQ(parseWindowText(QString::fromLatin1(bad)), 0u) << bad;
}

TEST(ActionResults, AWorkerSucceedsOnlyWithExitZeroANormalExitAndOkTrue)
{
    // judgeWorker takes the exit code, whether the exit was normal, and the worker's output.
    const QByteArray ok = R"({"ok":true,"detail":"d","error":0})";
    EXPECT_EQ(judgeWorker(0, true, ok).result, kResultAccepted);
    EXPECT_EQ(judgeWorker(2, true, ok).result, kResultFailed);
    EXPECT_EQ(judgeWorker(0, false, ok).result, kResultFailed);
    // Without an ok field the verdict is a failure, even with exit code 0.
    EXPECT_EQ(judgeWorker(0, true, R"({"detail":"d"})").result, kResultFailed);
    const WorkerOutcome refused = judgeWorker(0, true, R"({"ok":false,"detail":"no","error":1155})");
    EXPECT_EQ(refused.result, kResultFailed);
    EXPECT_EQ(refused.detail, QStringLiteral("no"));
    EXPECT_EQ(refused.error, 1155);
    // Output that is not a JSON object yields an empty detail and error 0.
    const WorkerOutcome garbage = judgeWorker(0, true, "[1,2]");
    EXPECT_EQ(garbage.detail, QString());
    EXPECT_EQ(garbage.error, 0);
}

TEST(ActionResults, StartWindowIsFixedAndCountsOnlyAdmittedStarts)
{
    // Four starts are admitted in the window opened at 1000, and a fifth at 1999 is refused. At
    // 2000 a new window opens and counts that start. The last argument is the number already
    // running: 4 refuses, 3 admits, and the refusal at 2001 leaves starts at 1.
    StartWindow window{1000, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(admitExternalStart(window, 1000 + i, 0));
    EXPECT_FALSE(admitExternalStart(window, 1999, 0));
    EXPECT_TRUE(admitExternalStart(window, 2000, 0)); // the window restarts here
    EXPECT_FALSE(admitExternalStart(window, 2001, 4)); // four running
    EXPECT_EQ(window.starts, 1);
    EXPECT_TRUE(admitExternalStart(window, 2002, 3));
}

bool cyrillic(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// The settings window shows the half of the interface's language: each text must split there.
TEST(ActionTexts, EachSplitsIntoItsRussianAndItsEnglishHalf)
{
    const char* const bilingual[] = {texts::kWindowChanged, texts::kNoWindowInFront, texts::kTextBusy, texts::kNoTargetWindow,
        texts::kRateLimit, texts::kReleaseModifiers, texts::kUnicodeSent, texts::kPartiallySent, texts::kTargetChanged,
        texts::kPasteSubmitted, texts::kPasteFailed, texts::kPasteCompleted, texts::kApplicationLaunched,
        texts::kApplicationNoDrive, texts::kApplicationNoFile, texts::kApplicationNoFolder, texts::kApplicationNoAccess,
        texts::kApplicationUnreachable, texts::kApplicationIsAFolder, texts::kApplicationNotStarted, texts::kOpenRequested, texts::kOpenFailed, texts::kWindowCommandSent,
        texts::kWindowCommandUnavailable};
    for (const char* text : bilingual) {
        const QString whole = QString::fromUtf8(text);
        const QString russian = protocol::textInLanguage(whole, false);
        const QString english = protocol::textInLanguage(whole, true);
        // The Russian half, the separator and the English half must rebuild the whole text
        // exactly.
        EXPECT_EQ(russian + protocol::kLanguageSeparator + english, whole) << text;
        EXPECT_TRUE(cyrillic(russian)) << text;
        EXPECT_FALSE(english.isEmpty() || cyrillic(english)) << text;
    }
    // A text without a separator comes back whole when the Russian half is asked for.
    const QString englishOnly = QString::fromUtf8(texts::kInvalidRequest);
    EXPECT_EQ(protocol::textInLanguage(englishOnly, false), englishOnly);
}

} // namespace
} // namespace vorna::actions

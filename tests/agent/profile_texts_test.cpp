// Context reasons, device entries and action results.
#include "agent/profile_texts.h"

#include <gtest/gtest.h>

using namespace vorna::ipc;

// Both windows run different executables, so each expected reason shows which window the
// condition's mode picked. Index 0 gives the global text whatever the condition says. A missing
// mode names the foreground window, as "foreground" does. Each title or class in the condition
// adds its own " · … совпал" part, title first.
TEST(ProfileTexts, ContextReasonNamesTheMatchedWindowAndConditions)
{
    const QJsonObject foreground{{"executable", "C:\\Tools\\editor.exe"}};
    const QJsonObject underCursor{{"executable", "C:\\Games\\game.exe"}};
    const struct {
        const char* name;
        int index;
        QJsonObject condition;
        const char* reason;
    } cases[] = {
        {"global", 0, {}, "Глобальный профиль: условия приложения/окна не совпали"},
        {"foreground", 2, {{"mode", "foreground"}}, "Активное окно: C:\\Tools\\editor.exe"},
        {"under the cursor with title", 1, {{"mode", "underCursor"}, {"title", "Doc"}},
         "Окно под курсором: C:\\Games\\game.exe · заголовок совпал"},
        {"title and class", 1, {{"title", "Doc"}, {"class", "Edit"}},
         "Активное окно: C:\\Tools\\editor.exe · заголовок совпал · класс совпал"},
    };
    // The condition goes to automaticSwitchReason wrapped under "condition", and the case name is
    // streamed so a failure shows its row.
    for (const auto& c : cases)
        EXPECT_EQ(automaticSwitchReason(c.index, QJsonObject{{"condition", c.condition}}, foreground, underCursor), c.reason)
            << c.name;
}

TEST(ProfileTexts, DevicesAreNumberedByTheirPlaceInTheList)
{
    // The labels number devices from 1 by their place in the vector: kind 1 is a keyboard, 0 a
    // mouse and 2 HID. The keyboard keeps its default buttons, and its entry shows 0.
    std::vector<vorna::windows::RawInputDevice> devices(3);
    devices[0].kind = 1;
    devices[1].kind = 0;
    devices[1].buttons = 5;
    devices[2].kind = 2;
    const QJsonArray entries = deviceEntries(devices);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].toObject(), (QJsonObject{{"kind", "Клавиатура"}, {"label", "Клавиатура · устройство 1"}, {"buttons", 0}}));
    EXPECT_EQ(entries[1].toObject(), (QJsonObject{{"kind", "Мышь"}, {"label", "Мышь · устройство 2"}, {"buttons", 5}}));
    EXPECT_EQ(entries[2].toObject()["label"].toString(), "HID · устройство 3");
}

TEST(ProfileTexts, ActionResultsTable)
{
    // Results 3 and 6 notify without ok, while 7, 10 and a complete 11 notify with ok. Result 11
    // notifies only when progress reaches total (5 of 5, not 4 of 5). Notify is also off when
    // "final" is false or when "operation" is missing or not a number ("x9"). setError is true
    // only for a failure that carries a detail.
    const struct {
        const char* name;
        QJsonObject event;
        bool notify, ok, setError;
    } cases[] = {
        {"failure with detail", {{"result", 3}, {"operation", "9"}, {"detail", "boom"}}, true, false, true},
        {"failure without detail keeps the error", {{"result", 3}, {"operation", "9"}}, true, false, false},
        {"refused", {{"result", 6}, {"operation", "9"}}, true, false, false},
        {"done", {{"result", 7}, {"operation", "9"}}, true, true, false},
        {"finished", {{"result", 10}, {"operation", "9"}}, true, true, false},
        {"progress complete", {{"result", 11}, {"operation", "9"}, {"progress", 5}, {"total", 5}}, true, true, false},
        {"progress partial", {{"result", 11}, {"operation", "9"}, {"progress", 4}, {"total", 5}}, false, true, false},
        {"not final", {{"result", 7}, {"operation", "9"}, {"final", false}}, false, true, false},
        {"no operation", {{"result", 7}}, false, true, false},
        {"operation not a number", {{"result", 7}, {"operation", "x9"}}, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ActionResultDecision d = decideActionResult(c.event);
        EXPECT_EQ(d.notify, c.notify);
        // The operation and ok values are only checked when notify is set; a silent decision may
        // carry anything there.
        if (d.notify) {
            EXPECT_EQ(d.operation, 9u);
            EXPECT_EQ(d.ok, c.ok);
        }
        EXPECT_EQ(d.setError, c.setError);
    }
}

// A text a modifier stopped after the emergency chord stopped the engine was stopped by the
// chord: its Ctrl and Alt are the modifiers seen. Any other reason, or no chord, stays.
TEST(ProfileTexts, AModifierCutUnderTheChordsStopIsTheChords)
{
    const struct {
        const char* reason;
        bool chordStopped;
        const char* said;
    } cases[] = {
        {"modifier", true, "chord"}, {"modifier", false, "modifier"}, {"window", true, "window"}, {"stopped", true, "stopped"},
    };
    for (const auto& c : cases) {
        // Only "modifier" becomes "chord", and only when the chord flag is set; other reasons keep
        // their own text.
        const QJsonObject cut{{"result", 6}, {"reason", c.reason}, {"progress", 16}, {"total", 40}};
        EXPECT_EQ(decideActionResult(cut, c.chordStopped).textCut, c.said) << c.reason << c.chordStopped;
    }
    // A progress result (11) gives no textCut, even with reason "modifier" and the chord flag.
    EXPECT_TRUE(decideActionResult(QJsonObject{{"result", 11}, {"reason", "modifier"}}, true).textCut.isEmpty());
}

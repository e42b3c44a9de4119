// Input keeps its order through a running backend on the simulated session. Each burst is
// injected at once, as another program's auto-type, a barcode scanner or two changes in one USB
// report arrive, so the whole burst waits in the session's input stream before the engine sends
// any output. What reached the system is read back from the session's sink. A mark "/i" shows a
// held-back event sent again (it is injected now), as on the engine's own output.
#include "engine_test_support.h"
#include "live_session.h"

#include "engine/hook_thread/input_thread.h"
#include "engine/mapping/injection_marker.h"
#include "engine/safety/watchdog.h"
#include "platform/sim/driver/driver.h"
#include "platform/sim/session/keyboard_hardware.h"
#include "tests/support/output_notation.h"

#include <atomic>
#include <map>

namespace vorna::enginetest {
namespace {

using Strings = std::vector<std::string>;
using core::TriggerKind;

// Keys of the program below. X, Z and the buttons have no rule.
constexpr unsigned kA = 65, kB = 66, kF1 = 112, kH = 72, kD = 68, kL = 76, kU = 85, kM = 77, kK = 75, kQ = 81,
                   kX = 88, kZ = 90;

// The user's key sent again: it carries the marker, and the time it first arrived (the engine's
// own output leaves the time to the system).
bool sentAgainForTheUser(const INPUT& input)
{
    return input.type == INPUT_KEYBOARD && input.ki.dwExtraInfo == ULONG_PTR(windows::kInjectionMarker) && input.ki.time != 0;
}

// Events that reach the engine's hooks: every one but pointer moves.
std::size_t hookedEvents(const std::vector<Physical>& events)
{
    return std::size_t(std::count_if(events.begin(), events.end(),
                                     [](const Physical& p) { return p.type != sim::PhysicalEvent::Type::MoveBy; }));
}

class InputOrder : public LiveSession {
protected:
    // A remap, a chord output, a hold-tap, a double press, a held layer, a macro, a blocked key, a
    // mouse button mapped to a key and a remap that keeps its original.
    bool startProgram()
    {
        const std::initializer_list<core::CompiledRule> base = {
            rule("key_65", "key_66"),
            rule("key_112", "chord:key_162+key_67"),
            timedRule("key_72", "key_73", TriggerKind::HoldTap, "key_89", 2'000),
            timedRule("key_68", "key_69", TriggerKind::Double, "key_70", 2'000),
            rule("key_76", "layer:hold:2"),
            rule("key_77", "macro:1"),
            rule("key_75", "blocked"),
            rule("mouse_back", "key_78"),
            rule("key_81", "key_87", 0, true),
        };
        macros[0] = macroFrom("once", 1, R"([{"type":"down","input":"key_80","ms":0},{"type":"up","input":"key_80","ms":0}])");
        layers->enabled = 1;
        layers->layers[0] = snapshot(base);
        std::vector<core::CompiledRule> layer(base);
        layer.push_back(rule("key_85", "key_86"));
        for (std::size_t i = 0; i < layer.size(); ++i)
            layer[i].id = uint32_t(i + 1);
        EXPECT_EQ(core::compileRules(layer.data(), layer.size(), layers->layers[1]), core::kCompileOk);
        return start(layers->layers[0]);
    }

    // Nothing left down: not in the system, not held by the engine's output.
    void expectNothingDown()
    {
        for (int vk = 1; vk < 256; ++vk) {
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
            EXPECT_EQ(journal->engineHeldKey(uint32_t(vk)), 0u) << "key " << vk << " is held by the engine";
        }
    }
};

struct BurstCase {
    const char* name;
    std::vector<Physical> burst;
    Strings system;
};

class Bursts : public InputOrder, public testing::WithParamInterface<BurstCase> {};

TEST_P(Bursts, ReachTheSystemInTheOrderTheyHappened)
{
    const BurstCase& c = GetParam();
    ASSERT_TRUE(startProgram());
    const uint64_t before = backend.status().inputEvents;
    inject(c.burst);
    EXPECT_EQ(sink(c.system.size()), c.system);
    EXPECT_EQ(backend.status().inputEvents - before, hookedEvents(c.burst)) << "each event taken once, not on its return";
    expectNothingDown();
}

INSTANTIATE_TEST_SUITE_P(Program, Bursts, testing::Values(
    BurstCase{"remap_then_two_keys", {keyDown(kA), keyUp(kA), keyDown(kX), keyUp(kX), keyDown(kZ), keyUp(kZ)},
              {"+key_66/i", "-key_66/i", "+key_88/i", "-key_88/i", "+key_90/i", "-key_90/i"}},
    BurstCase{"keys_before_a_remap_pass_as_they_are", {keyDown(kX), keyUp(kX), keyDown(kA), keyUp(kA), keyDown(kZ), keyUp(kZ)},
              {"+key_88", "-key_88", "+key_66/i", "-key_66/i", "+key_90/i", "-key_90/i"}},
    BurstCase{"chord_output", {keyDown(kF1), keyUp(kF1), keyDown(kX), keyUp(kX)},
              {"+key_162/i", "+key_67/i", "-key_67/i", "-key_162/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"hold_tap_tapped", {keyDown(kH), keyUp(kH), keyDown(kX), keyUp(kX)},
              {"+key_89/i", "-key_89/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"double_press", {keyDown(kD), keyUp(kD), keyDown(kD), keyUp(kD), keyDown(kX), keyUp(kX)},
              {"+key_69/i", "-key_69/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"held_layer", {keyDown(kL), keyDown(kU), keyUp(kU), keyUp(kL), keyDown(kX), keyUp(kX)},
              {"+key_86/i", "-key_86/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"macro", {keyDown(kM), keyUp(kM), keyDown(kX), keyUp(kX)}, {"+key_80/i", "-key_80/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"blocked_key_between", {keyDown(kA), keyUp(kA), keyDown(kK), keyUp(kK), keyDown(kX), keyUp(kX)},
              {"+key_66/i", "-key_66/i", "+key_88/i", "-key_88/i"}},
    BurstCase{"mouse_button_mapped_between_keys",
              {keyDown(kX), keyUp(kX), buttonDown(4), buttonUp(4), keyDown(kZ), keyUp(kZ)},
              {"+key_88", "-key_88", "+key_78/i", "-key_78/i", "+key_90/i", "-key_90/i"}},
    BurstCase{"click_and_wheel_steps_behind_a_remap",
              {keyDown(kA), keyUp(kA), buttonDown(1), buttonUp(1), wheelTurn(120), wheelTurn(-120, true)},
              {"+key_66/i", "-key_66/i", "+mouse_left/i", "-mouse_left/i", "w:wheel_up:120/i", "w:wheel_left:120/i"}},
    BurstCase{"auto_repeat_behind_a_remap", {keyDown(kA), keyUp(kA), keyDown(kX), keyDown(kX), keyDown(kX), keyUp(kX)},
              {"+key_66/i", "-key_66/i", "+key_88/i", "+key_88/i", "+key_88/i", "-key_88/i"}},
    // A kept original goes ahead of its own output, as it does when nothing waits.
    BurstCase{"kept_original", {keyDown(kA), keyUp(kA), keyDown(kQ), keyUp(kQ)},
              {"+key_66/i", "-key_66/i", "+key_81/i", "+key_87/i", "-key_81/i", "-key_87/i"}},
    BurstCase{"interleaved_presses",
              {keyDown(kA), keyDown(kX), keyUp(kA), keyUp(kX), keyDown(kF1), keyDown(kZ), keyUp(kF1), keyUp(kZ)},
              {"+key_66/i", "+key_88/i", "-key_66/i", "-key_88/i", "+key_162/i", "+key_67/i", "+key_90/i", "-key_67/i",
               "-key_162/i", "-key_90/i"}}),
    [](const testing::TestParamInfo<BurstCase>& i) { return std::string(i.param.name); });

TEST_F(InputOrder, KeysPressedWhileAHoldTapIsHeldFollowItsTarget)
{
    ASSERT_TRUE(startProgram());
    inject({keyDown(kH)});
    EXPECT_TRUE(sink().empty());
    session.stepClock(2'000); // held past its time, on the session's clock: the target applies
    inject({keyDown(kX), keyUp(kX), keyUp(kH), keyDown(kZ), keyUp(kZ)});
    EXPECT_EQ(test::withoutInjectedMarks(sink(6)), (Strings{"+key_73", "+key_88", "-key_88", "-key_73", "+key_90", "-key_90"}));
    expectNothingDown();
}

// The system sees a held-back event as it saw the same event passing: same key, scan code,
// extended flag, button data and wheel delta. Only the injected flag tells, and the marker that
// everything this program sends carries.
TEST_F(InputOrder, HeldBackInputLooksToTheSystemAsItDidPassingDirectly)
{
    ASSERT_TRUE(startProgram());
    const std::vector<Physical> events = {
        keyDown(sim::kNumpadEnter), keyUp(sim::kNumpadEnter), scanDown(0x47, false), scanUp(0x47, false), // keypad 7, NumLock off
        keyDown(VK_RCONTROL),       keyUp(VK_RCONTROL),       keyDown(VK_HOME),      keyUp(VK_HOME),
        buttonDown(5),              buttonUp(5),              wheelTurn(-240),       wheelTurn(360, true),
    };
    std::vector<sim::SinkEvent> direct;
    for (const Physical& event : events) {
        inject({event});
        for (const sim::SinkEvent& e : sinkEvents(1))
            direct.push_back(e);
    }
    std::vector<Physical> burst = {keyDown(kA), keyUp(kA)};
    burst.insert(burst.end(), events.begin(), events.end());
    inject(burst);
    const std::vector<sim::SinkEvent> reached = sinkEvents(burst.size());
    ASSERT_EQ(direct.size(), events.size());
    ASSERT_EQ(reached.size(), burst.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const sim::SinkEvent& was = direct[i];
        const sim::SinkEvent& now = reached[i + 2];
        SCOPED_TRACE(describe(was));
        EXPECT_EQ(now.message, was.message);
        if (was.kind == sim::HookKind::Keyboard) {
            EXPECT_EQ(now.key.vkCode, was.key.vkCode);
            EXPECT_EQ(now.key.scanCode, was.key.scanCode);
            EXPECT_EQ(now.key.flags, was.key.flags | LLKHF_INJECTED);
            EXPECT_EQ(now.key.dwExtraInfo, ULONG_PTR(windows::kInjectionMarker));
        } else {
            EXPECT_EQ(now.mouse.mouseData, was.mouse.mouseData);
            EXPECT_EQ(now.mouse.flags, was.mouse.flags | LLMHF_INJECTED);
            EXPECT_EQ(now.mouse.dwExtraInfo, ULONG_PTR(windows::kInjectionMarker));
        }
    }
    expectNothingDown();
}

// Text typed in one burst, as another program types it: 200 characters with capitals, digits and
// punctuation, four of its letters remapped (one to the extended numpad Enter), twenty times.
TEST_F(InputOrder, TwoHundredCharactersTypedAtOnceKeepTheirOrderEveryTime)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("key_69", "key_70"), rule("key_84", "key_89"),
                                rule("key_79", "key_numpad_enter")})));
    const std::map<unsigned, std::string> remapped = {{65, "key_66"}, {69, "key_70"}, {84, "key_89"}, {79, "key_13/x"}};
    std::wstring text;
    while (text.size() < 200)
        text += L"The quick brown fox jumps over the lazy dog, 1234567890! Pack my box with five dozen liquor jugs? ";
    text.resize(200);
    const auto groups = sim::usTypingEvents(text);
    ASSERT_TRUE(groups);
    std::vector<Physical> burst;
    Strings expected;
    for (const auto& group : *groups) {
        for (const Physical& p : group) {
            burst.push_back(p);
            const char sign = p.type == sim::PhysicalEvent::Type::KeyDown ? '+' : '-';
            const auto target = remapped.find(p.key);
            expected.push_back(target != remapped.end() ? sign + target->second : test::keyText(sign, p.key));
        }
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const uint64_t before = backend.status().inputEvents;
        inject(burst);
        ASSERT_EQ(test::withoutInjectedMarks(sink(expected.size())), expected);
        EXPECT_EQ(backend.status().inputEvents - before, burst.size());
    }
    expectNothingDown();
}

// An output function that goes dead, as a killed agent does, the moment after it sent a
// held-back press: the release the engine then holds back never leaves.
std::atomic<bool> g_alive{true};

UINT WINAPI sendUntilKilled(UINT count, LPINPUT inputs, int size)
{
    if (!g_alive.load()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    const UINT sent = SendInput(count, inputs, size);
    if (sentAgainForTheUser(inputs[0]) && (inputs[0].ki.dwFlags & KEYEVENTF_KEYUP) == 0)
        g_alive = false;
    return sent;
}

TEST_F(InputOrder, AHeldBackPressIsTheAgentsForItsWatchdogToRelease)
{
    g_alive = true;
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    windows::InputThread::activeBackend.load()->m_state.output.outputFunction = &sendUntilKilled;
    inject({keyDown(kA), keyDown(kX), keyUp(kA), keyUp(kX)});
    EXPECT_EQ(sink(2), (Strings{"+key_66/i", "+key_88/i"}));
    // The user let both go; the system still holds B and X, and the journal says the agent does.
    for (const unsigned vk : {kB, kX}) {
        EXPECT_NE(GetAsyncKeyState(int(vk)) & 0x8000, 0) << vk;
        EXPECT_EQ(journal->engineHeldKey(vk), 1u) << vk;
        EXPECT_EQ(journal->physicalKey(vk), 0u) << vk;
    }
    const windows::ReleasePlan plan = windows::Watchdog::planRelease(*journal);
    ASSERT_EQ(SendInput(UINT(plan.count), const_cast<INPUT*>(plan.inputs.data()), sizeof(INPUT)), UINT(plan.count));
    EXPECT_EQ(sink(2), (Strings{"-key_66/i", "-key_88/i"}));
    for (const unsigned vk : {kB, kX})
        EXPECT_EQ(GetAsyncKeyState(int(vk)) & 0x8000, 0) << vk;
}

// An output function under which a held-back press stays on its way: sent, but it reaches the
// system only when the test delivers it, behind whatever passed meanwhile.
std::vector<INPUT> g_onTheWay;

UINT WINAPI sendHeldBackPressesLater(UINT count, LPINPUT inputs, int size)
{
    if (sentAgainForTheUser(inputs[0]) && (inputs[0].ki.dwFlags & KEYEVENTF_KEYUP) == 0) {
        g_onTheWay.push_back(inputs[0]);
        return count;
    }
    return SendInput(count, inputs, size);
}

// The hook thread hung while a held-back press was on its way, and the system removed the keyboard
// hook; the user's release went straight to the system ahead of the press. The recovery lets go
// of the key, though the engine saw it pressed and never released.
TEST_F(InputOrder, AHeldBackPressThatOutranItsReleaseIsLetGoByTheReinstall)
{
    g_onTheWay.clear();
    session.setHookTimeout(300);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    windows::InputThread::activeBackend.load()->m_state.output.outputFunction = &sendHeldBackPressesLater;
    inject({keyDown(kA), keyUp(kA), keyDown(kX)});
    EXPECT_EQ(sink(2), (Strings{"+key_66/i", "-key_66/i"}));
    ASSERT_TRUE(eventually([&] { return g_onTheWay.size() == 1; }));
    // The press reaches the stream only after X's release went by the dropped hook, and the
    // thread, running again, finds the loss by its probe behind both.
    ASSERT_TRUE(holdHookThreadStill());
    session.inject({keyUp(kX)}, false);
    session.waitIdle();
    ASSERT_EQ(SendInput(1, g_onTheWay.data(), sizeof(INPUT)), 1u);
    session.waitIdle();
    letHookThreadGo();
    EXPECT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; }));
    EXPECT_EQ(test::withoutProbes(sink(3)), (Strings{"-key_88", "+key_88/i", "-key_88/i"}));
    session.setHookTimeout(60000);
    expectNothingDown();
}

} // namespace
} // namespace vorna::enginetest

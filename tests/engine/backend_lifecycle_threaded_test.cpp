// The backend's life on the simulated session: starting, handing over configurations, the
// resets that session, power and device notices and the panic chord cause, and hook recovery.
#include "engine_test_support.h"
#include "foreign_hook.h"
#include "live_session.h"

#include "engine/raw_input_devices.h"
#include "platform/sim/session/keyboard_hardware.h"
#include "tests/support/condition_wait.h"
#include "tests/support/hook_thread.h"
#include "tests/support/output_notation.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace vorna::enginetest {
namespace {

using Strings = std::vector<std::string>;

Strings injectedOnly(const Strings& events)
{
    Strings out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out), test::isInjected);
    return out;
}

TEST_F(LiveSession, SecondBackendInTheProcessIsRefusedAndTheFirstKeepsRunning)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    windows::WindowsInputBackend other;
    std::string error;
    EXPECT_FALSE(other.start(core::RulesSnapshot{}, error, macros, *layers, 1));
    EXPECT_EQ(error, "Another Windows input backend is already active in this process.");
    EXPECT_FALSE(other.status().running);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_66/i", "-key_66/i"}));

    backend.stop();
    EXPECT_TRUE(other.start(core::RulesSnapshot{}, error, macros, *layers, 1)) << error;
    other.stop();
}

TEST_F(LiveSession, StartTwiceReplacesTheThreadAndKeepsObservation)
{
    ASSERT_TRUE(start(core::RulesSnapshot{}));
    backend.setObservation(true);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")}), 2));
    EXPECT_EQ(backend.status().appliedGeneration, 2u);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_66/i", "-key_66/i"}));
    const std::vector<windows::ObservationRecord> seen = backend.drainObservations();
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const windows::ObservationRecord& r) {
        return r.kind == windows::kRecordInput && r.id == key(65) && r.suppressed == 1;
    }));
    backend.setObservation(false);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}).size(), 2u);
    EXPECT_TRUE(backend.drainObservations().empty());
}

TEST_F(LiveSession, HookThatCannotBeInstalledFailsTheStartWithItsError)
{
    session.setFailure(sim::FailPoint::SetWindowsHook, sim::Failure{5, 1, 0});
    EXPECT_EQ(startError(core::RulesSnapshot{}), "Windows input backend could not start. Win32 error 5");
    const windows::BackendStatus status = backend.status();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.stopReason, windows::ResetWin32Failure);
    EXPECT_EQ(status.win32Error, 5u);
    EXPECT_TRUE(start(core::RulesSnapshot{})); // the failure was a single one
}

TEST_F(LiveSession, TwoAppliesInARowLeaveTheSecondInForce)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    std::string error;
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_67")}), 2, error, macros, *layers)) << error;
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_68")}), 3, error, macros, *layers)) << error;
    ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == 3; }));
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_68/i", "-key_68/i"}));
}

TEST_F(LiveSession, ApplyIsRefusedWhileACaptureRunsOrItsKeysAreDown)
{
    ASSERT_TRUE(start(core::RulesSnapshot{}));
    const HWND window = addForegroundWindow();
    ASSERT_TRUE(backend.beginCapture(window));
    ASSERT_TRUE(eventually([&] { return backend.captureState().state == windows::CaptureCapturing; }));
    std::string error;
    EXPECT_FALSE(backend.applyRules(snapshot({rule("key_65", "key_66")}), 2, error, macros, *layers));
    EXPECT_EQ(error, "Finish shortcut capture and release its keys before applying mappings.");

    EXPECT_TRUE(type({keyDown(65)}).empty());
    EXPECT_EQ(backend.captureState().state, windows::CaptureCapturing);
    EXPECT_TRUE(type({keyUp(65)}).empty());
    EXPECT_EQ(backend.captureState().state, windows::CaptureComplete);
    EXPECT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_66")}), 2, error, macros, *layers)) << error;
    ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == 2; }));
}

TEST_F(LiveSession, LockedSessionDropsTheConfigurationUntilUnlocked)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(65)}), (Strings{"+key_66/i"}));
    session.notify(sim::Notice::Session, WTS_SESSION_LOCK);
    EXPECT_EQ(sink(1), (Strings{"-key_66/i"}));
    EXPECT_EQ(backend.status().stopReason, windows::ResetSession);

    std::string error;
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_67")}), 2, error, macros, *layers)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(backend.status().appliedGeneration, 1u);

    session.notify(sim::Notice::Session, WTS_SESSION_LOGON); // changes nothing
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_67")}), 3, error, macros, *layers)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(backend.status().appliedGeneration, 1u);

    session.notify(sim::Notice::Session, WTS_SESSION_UNLOCK);
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_67")}), 4, error, macros, *layers)) << error;
    ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == 4; }));
    type({keyUp(65)});
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_67/i", "-key_67/i"}));
}

// Every reset releases each held output exactly once and leaves nothing marked in the journal.
class Resets;

struct ResetCase {
    const char* name;
    uint8_t reason;
    // Returns what reached the system while the cause was typed (nothing for a notice).
    Strings (*cause)(Resets&, sim::SessionApi&);
    Strings physical; // what of the cause itself reaches the system
    bool running = true;
    bool active = false;
    Strings sourceReleases = {};            // when the held sources are let go afterwards
    Strings laterTap = {"+key_65", "-key_65"};      // a later tap of the remapped key
};

core::RulesSnapshot heldOutputRules()
{
    return snapshot({rule("key_65", "key_66"), rule("key_112", "chord:key_160+key_67"), rule("key_113", "toggle:key_69"),
                     rule("key_114", "key_70")});
}

class Resets : public LiveSession, public testing::WithParamInterface<ResetCase> {
public:
    using LiveSession::type;

    Strings applyAgain()
    {
        std::string error;
        EXPECT_TRUE(backend.applyRules(heldOutputRules(), 2, error, macros, *layers)) << error;
        EXPECT_TRUE(eventually([&] { return backend.status().appliedGeneration == 2; }));
        return {};
    }
    Strings stopBackend()
    {
        backend.stop();
        return {};
    }
    // The hook thread stands still past the time-out while K is tapped, so the system drops the
    // keyboard hook, and putting it back fails: the thread gives up. K reached the system as
    // typed; what else reached it is the reset's.
    Strings failReinstall()
    {
        session.setHookTimeout(300);
        LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
        EXPECT_TRUE(GetLastInputInfo(&last));
        backend.checkHookHealth(last.dwTime, false); // the agent's look: the thread learns the time-out
        session.setFailure(sim::FailPoint::SetWindowsHook, sim::Failure{5, 1, 0});
        EXPECT_TRUE(holdHookThreadStill());
        session.inject({keyDown(75), keyUp(75)}, true);
        letHookThreadGo();
        EXPECT_TRUE(eventually([&] { return !backend.status().running; }));
        EXPECT_EQ(backend.status().hookRecoveryError, 5u);
        session.setHookTimeout(60000);
        Strings seen = sink(2);
        seen.erase(std::remove_if(seen.begin(), seen.end(), [](const std::string& e) { return e == "+key_75" || e == "-key_75"; }),
                   seen.end());
        return seen;
    }
};

TEST_P(Resets, ReleaseEveryHeldOutputOnceAndClearTheJournal)
{
    const ResetCase& c = GetParam();
    ASSERT_TRUE(start(heldOutputRules()));
    EXPECT_EQ(type({keyDown(65), keyDown(112), keyDown(113), keyUp(113)}), (Strings{"+key_66/i", "+key_160/i", "+key_67/i", "+key_69/i"}));
    for (unsigned vk : {66u, 67u, 69u, 160u})
        EXPECT_EQ(journal->engineHeldKey(vk), 1u) << vk;
    EXPECT_TRUE(backend.status().active);

    Strings seen = c.cause(*this, session);
    for (std::string& e : sink(4 - std::min<size_t>(4, injectedOnly(seen).size())))
        seen.push_back(std::move(e));
    EXPECT_EQ(injectedOnly(seen), (Strings{"-key_66/i", "-key_67/i", "-key_69/i", "-key_160/i"}));
    seen.erase(std::remove_if(seen.begin(), seen.end(), test::isInjected), seen.end());
    EXPECT_EQ(seen, c.physical);

    const windows::BackendStatus status = backend.status();
    EXPECT_EQ(status.stopReason, c.reason);
    EXPECT_EQ(status.active, c.active);
    EXPECT_EQ(status.running, c.running);
    EXPECT_EQ(journal->hooksArmed(), c.running);
    for (unsigned vk = 0; vk < 256; ++vk)
        EXPECT_EQ(journal->engineHeldKey(vk), 0u) << vk;
    EXPECT_EQ(journal->engineHoldsNumpadEnter(), 0u);

    // The sources' own releases send nothing more.
    EXPECT_EQ(type({keyUp(65), keyUp(112)}), c.sourceReleases);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), c.laterTap);
}

Strings panic(Resets& test, unsigned ctrl, unsigned alt, unsigned key)
{
    return test.type({keyDown(ctrl), keyDown(alt), keyDown(key), keyDown(key), keyUp(key), keyUp(alt), keyUp(ctrl)});
}

Strings notice(sim::SessionApi& s, sim::Notice notice, WPARAM code)
{
    s.notify(notice, code);
    return {};
}

INSTANTIATE_TEST_SUITE_P(Reasons, Resets, testing::Values(
    ResetCase{"new_rules", windows::ResetNewRules, [](Resets& t, sim::SessionApi&) { return t.applyAgain(); }, {},
              true, true, {}, {"+key_66/i", "-key_66/i"}},
    ResetCase{"output_failed", windows::ResetOutputFailed,
              [](Resets& t, sim::SessionApi& s) {
                  s.setFailure(sim::FailPoint::SendInput, sim::Failure{5, 1, 0});
                  return t.type({keyDown(114), keyUp(114)});
              },
              {}},
    ResetCase{"hooks_lost_for_good", windows::ResetWin32Failure,
              [](Resets& t, sim::SessionApi&) { return t.failReinstall(); }, {}, false, false, {"-key_65", "-key_112"}},
    ResetCase{"stop", windows::ResetStop, [](Resets& t, sim::SessionApi&) { return t.stopBackend(); }, {}, false,
              false, {"-key_65", "-key_112"}},
    ResetCase{"device_removed", windows::ResetDeviceRemoved,
              [](Resets&, sim::SessionApi& s) {
                  const windows::RawInputDeviceList list = windows::RawInputDevices::list();
                  EXPECT_FALSE(list.devices.empty());
                  if (!list.devices.empty())
                      s.removeRawDevice(list.devices.front().handle);
                  return Strings{};
              },
              {}},
    ResetCase{"session_locked", windows::ResetSession,
              [](Resets&, sim::SessionApi& s) { return notice(s, sim::Notice::Session, WTS_SESSION_LOCK); }, {}},
    ResetCase{"logoff", windows::ResetSession,
              [](Resets&, sim::SessionApi& s) { return notice(s, sim::Notice::Session, WTS_SESSION_LOGOFF); }, {}},
    ResetCase{"end_of_session", windows::ResetSession,
              [](Resets&, sim::SessionApi& s) { return notice(s, sim::Notice::QueryEndSession, 0); }, {}},
    ResetCase{"suspend", windows::ResetSuspend,
              [](Resets&, sim::SessionApi& s) { return notice(s, sim::Notice::Power, PBT_APMSUSPEND); }, {}},
    ResetCase{"panic_left_ctrl_alt_pause", windows::ResetPanic,
              [](Resets& t, sim::SessionApi&) { return panic(t, 162, 164, 19); }, {"+key_162", "+key_164", "-key_164", "-key_162"}},
    ResetCase{"panic_right_ctrl_alt_f12", windows::ResetPanic,
              [](Resets& t, sim::SessionApi&) { return panic(t, 163, 165, 123); }, {"+key_163/x", "+key_165/x", "-key_165/x", "-key_163/x"}},
    ResetCase{"panic_mixed_sides_f12", windows::ResetPanic,
              [](Resets& t, sim::SessionApi&) { return panic(t, 162, 165, 123); }, {"+key_162", "+key_165/x", "-key_165/x", "-key_162"}}),
    [](const testing::TestParamInfo<ResetCase>& i) { return std::string(i.param.name); });

// The chord's key swallows its repeats after Alt is let go, as well as its release: otherwise
// a repeat reaches the system as a down whose up is then swallowed.
TEST_F(LiveSession, APanicKeyRepeatingAfterAltIsLetGoNeverReachesTheSystem)
{
    for (unsigned panicKey : {123u, 19u}) {
        SCOPED_TRACE(panicKey);
        ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
        EXPECT_EQ(type({keyDown(162), keyDown(164), keyDown(panicKey), keyUp(164), keyDown(panicKey), keyDown(panicKey),
                        keyUp(panicKey), keyUp(162)}),
                  (Strings{"+key_162", "+key_164", "-key_164", "-key_162"}));
        EXPECT_EQ(backend.status().stopReason, windows::ResetPanic);
        for (int vk = 1; vk < 256; ++vk)
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << vk;
        backend.stop();
    }
}

TEST_F(LiveSession, ResumeAfterSuspendAcceptsNewRules)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    session.notify(sim::Notice::Power, PBT_APMSUSPEND);
    ASSERT_TRUE(eventually([&] { return backend.status().stopReason == windows::ResetSuspend; }));
    session.notify(sim::Notice::Power, PBT_APMRESUMEAUTOMATIC);
    std::string error;
    ASSERT_TRUE(backend.applyRules(snapshot({rule("key_65", "key_67")}), 2, error, macros, *layers)) << error;
    ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == 2; }));
    EXPECT_EQ(backend.status().stopReason, 0);
    EXPECT_TRUE(backend.status().active);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_67/i", "-key_67/i"}));
}

TEST_F(LiveSession, SoftResetReleasesTogglesAndEndsTheMacroButKeepsMappings)
{
    core::Macro slow;
    slow.steps[0].kind = core::MacroStepKind::Down;
    slow.steps[0].input = key(70);
    slow.steps[1].kind = core::MacroStepKind::Wait;
    slow.steps[1].time = 10'000;
    slow.steps[2].kind = core::MacroStepKind::Up;
    slow.steps[2].input = key(70);
    slow.stepCount = 3;
    macros[0] = slow;
    ASSERT_TRUE(start(snapshot({rule("key_113", "toggle:key_69"), rule("key_114", "macro:1"), rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(113), keyUp(113), keyDown(114), keyUp(114)}), (Strings{"+key_69/i", "+key_70/i"}));
    EXPECT_TRUE(backend.status().macroActive);
    backend.resetState();
    Strings released = sink(2);
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (Strings{"-key_69/i", "-key_70/i"}));
    EXPECT_FALSE(backend.status().macroActive);
    EXPECT_TRUE(backend.status().active);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_66/i", "-key_66/i"}));
}

// What the agent's 20 ms tick does for the hooks, played by the test on the session's clock.
bool healthCheck(windows::WindowsInputBackend& backend, bool elevatedInFront = false)
{
    LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
    return GetLastInputInfo(&last) && backend.checkHookHealth(last.dwTime, elevatedInFront);
}

// Keyboard input runs only the keyboard hook: a mouse that stayed still meanwhile is no sign of
// lost hooks. Taking it for one would release a held output two seconds after the last input.
TEST_F(LiveSession, KeyboardOnlyInputSeenByTheHooksNeedsNoReinstall)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(65)}), (Strings{"+key_66/i"}));
    LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
    ASSERT_TRUE(GetLastInputInfo(&last));
    session.stepClock(2'500);
    EXPECT_FALSE(backend.checkHookHealth(last.dwTime, false));
    EXPECT_EQ(backend.status().hookRecoveries, 0u);
    EXPECT_EQ(type({keyUp(65)}), (Strings{"-key_66/i"}));
}

// The hook thread hung while keys were held and let go, and the system removed the keyboard hook:
// the recovery at the next input releases what the engine holds and reads the held keys again,
// so that no kind of held state outlives a release the engine never saw.
struct LostHookCase {
    const char* name;
    core::RulesSnapshot (*setUp)(windows::MacroBank&, windows::LayerProgram&);
    std::vector<Physical> held;     // pressed before the hooks go
    std::vector<Physical> released; // let go while they are gone
    Strings resync;                 // what the reinstall sends
    std::vector<Physical> probe;    // typed afterwards
    Strings probeSeen;
};

class LostHooks : public LiveSession, public testing::WithParamInterface<LostHookCase> {
protected:
    // The engine holds nothing, the user holds nothing, and the probe is mapped as it should be.
    void expectResynchronised(const LostHookCase& c)
    {
        const windows::BackendStatus status = backend.status();
        EXPECT_TRUE(status.running);
        EXPECT_TRUE(status.active) << "the engine resumes";
        EXPECT_EQ(status.stopReason, 0);
        EXPECT_FALSE(status.macroActive);
        const windows::HeldStateSnapshot held = backend.safeStateSnapshot();
        ASSERT_TRUE(held.valid);
        for (size_t i = 0; i < held.physical.size(); ++i) {
            EXPECT_EQ(held.physical[i], 0) << "input " << i;
            EXPECT_EQ(held.output[i], 0) << "input " << i;
        }
        for (unsigned vk = 0; vk < 256; ++vk) {
            EXPECT_EQ(journal->engineHeldKey(vk), 0u) << vk;
            EXPECT_EQ(journal->physicalKey(vk), 0u) << vk;
        }
        EXPECT_EQ(type(c.probe), c.probeSeen);
        for (int vk = 1; vk < 256; ++vk)
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down in the system";
    }
};

TEST_P(LostHooks, TheReinstallReleasesWhatTheEngineHoldsAndReadsTheKeysAgain)
{
    const LostHookCase& c = GetParam();
    session.setHookTimeout(300);
    ASSERT_TRUE(start(c.setUp(macros, *layers)));
    type(c.held);
    hangWhile(c.released);
    expectRecoveries(1);
    const Strings reached = test::withoutMoves(test::withoutProbes(sink()));
    ASSERT_GE(reached.size(), c.resync.size());
    EXPECT_EQ(Strings(reached.end() - std::ptrdiff_t(c.resync.size()), reached.end()), c.resync)
        << "after what the hang let by: " << ::testing::PrintToString(reached);
    session.setHookTimeout(60000);
    expectResynchronised(c);
}

core::RulesSnapshot remapAToB(windows::MacroBank&, windows::LayerProgram&)
{
    return snapshot({rule("key_65", "key_66")});
}

// G holds Shift and X down.
core::RulesSnapshot chordShiftX(windows::MacroBank&, windows::LayerProgram&)
{
    return snapshot({rule("key_71", "chord:key_160+key_88")});
}

// F1 holds layer 2, where A is B.
core::RulesSnapshot layerHold(windows::MacroBank&, windows::LayerProgram& l)
{
    l.enabled = 1;
    l.layers[0] = snapshot({rule("key_112", "layer:hold:2")});
    l.layers[1] = snapshot({rule("key_65", "key_66")});
    return l.layers[0];
}

const LostHookCase kMappedOutput{"mapped_output", remapAToB, {keyDown(65)}, {keyUp(65)}, {"-key_66/i"},
                                 {keyDown(65), keyUp(65)}, {"+key_66/i", "-key_66/i"}};
const LostHookCase kChordOutput{"chord_output_holding_shift_and_x", chordShiftX, {keyDown(71)}, {keyUp(71)},
                                {"-key_88/i", "-key_160/i"}, {keyDown(81), keyUp(81)}, {"+key_81", "-key_81"}};
const LostHookCase kLayerHold{"layer_hold", layerHold, {keyDown(112)}, {keyUp(112)}, {}, {keyDown(65), keyUp(65)},
                              {"+key_65", "-key_65"}};

INSTANTIATE_TEST_SUITE_P(HeldState, LostHooks, testing::Values(
    kMappedOutput,
    LostHookCase{"pass_through_entry", remapAToB, {keyDown(66)}, {keyUp(66)}, {}, {keyDown(65), keyUp(65)},
                 {"+key_66/i", "-key_66/i"}},
    LostHookCase{"modifier",
                 [](windows::MacroBank&, windows::LayerProgram&) {
                     return snapshot({rule("key_75", "key_76", core::kModifierCtrl)});
                 },
                 {keyDown(162)}, {keyUp(162)}, {}, {keyDown(75), keyUp(75)}, {"+key_75", "-key_75"}},
    kChordOutput, kLayerHold,
    LostHookCase{"pointer_hold",
                 [](windows::MacroBank&, windows::LayerProgram&) { return snapshot({rule("key_112", "pointer:axis-x")}); },
                 {keyDown(112)}, {keyUp(112)}, {}, {moveBy(5, 20)}, {"move(965,560)"}},
    LostHookCase{"hold_mode_macro",
                 [](windows::MacroBank& m, windows::LayerProgram&) {
                     m[0] = macroFrom("hold", 1, R"([{"type":"down","input":"key_70","ms":0},
                                                     {"type":"wait","input":"","ms":60000},
                                                     {"type":"up","input":"key_70","ms":0}])");
                     return snapshot({rule("key_114", "macro:1")});
                 },
                 {keyDown(114)}, {keyUp(114)}, {"-key_70/i"}, {keyDown(65), keyUp(65)}, {"+key_65", "-key_65"}}),
    [](const testing::TestParamInfo<LostHookCase>& i) { return std::string(i.param.name); });

// The hook thread hangs while an output is held and the user lets its key go; once it runs again
// the user types on at once. The loss is recovered before that key: what the engine held goes up
// ahead of it, and the key is typed as it was.
class LostWhileTyping : public LostHooks {};

TEST_P(LostWhileTyping, EverythingHeldIsReleasedBeforeTheNextKey)
{
    const LostHookCase& c = GetParam();
    session.setHookTimeout(300);
    ASSERT_TRUE(start(c.setUp(macros, *layers)));
    type(c.held);
    hangThenRunAgain(c.released);
    inject({keyDown(81), keyUp(81)});
    ASSERT_TRUE(eventually([&] { return backend.status().hookRecoveries == 1; }));
    Strings expected = test::withoutInjectedMarks(c.resync);
    expected.insert(expected.end(), {"+key_81", "-key_81"});
    const Strings reached = test::withoutMoves(test::withoutProbes(test::withoutInjectedMarks(sink())));
    ASSERT_GE(reached.size(), expected.size());
    EXPECT_EQ(Strings(reached.end() - std::ptrdiff_t(expected.size()), reached.end()), expected)
        << "let go of first, after what the hang let by: " << ::testing::PrintToString(reached);
    session.setHookTimeout(60000);
    expectResynchronised(c);
}

INSTANTIATE_TEST_SUITE_P(HeldState, LostWhileTyping, testing::Values(kMappedOutput, kChordOutput, kLayerHold),
                         [](const testing::TestParamInfo<LostHookCase>& i) { return std::string(i.param.name); });

// Healthy hooks under a minute of continuous input, 1,000 events a second of the session's clock,
// checked on every 20 ms tick while the hook thread works on an event: never a reinstall. An
// elevated window in front is played by another program's hook ahead of the engine's that passes
// its input to the system without calling the engine's (as Windows keeps a normal program's hooks
// from an elevated window's input).
struct ContinuousInputCase {
    const char* name;
    std::vector<Physical> cycle; // repeated
    bool elevatedWindow;         // in front for the first half
};

class HealthyHooks : public LiveSession, public testing::WithParamInterface<ContinuousInputCase> {};

TEST_P(HealthyHooks, AMinuteOfContinuousInputNeverReinstallsThem)
{
    const ContinuousInputCase& c = GetParam();
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66"), rule("mouse_middle", "key_67")})));
    std::atomic<bool> elevatedInFront{c.elevatedWindow};
    std::optional<test::HookThread> elevatedWindow;
    if (c.elevatedWindow) {
        elevatedWindow.emplace(WH_KEYBOARD_LL, [&](int code, WPARAM message, LPARAM data) -> LRESULT {
            return elevatedInFront.load() ? 0 : test::HookThread::passOn(code, message, data);
        });
    }
    constexpr int kSeconds = 60;
    constexpr int kTicksPerSecond = 50;
    constexpr int kEventsPerTick = 20; // one a millisecond
    // Each cycle of four events maps one press and its release (A, or the middle button).
    constexpr uint64_t kOutputsPerTick = kEventsPerTick / 2;
    size_t next = 0;
    int requests = 0;
    uint64_t outputsDue = 0;
    for (int tick = 0; tick < kSeconds * kTicksPerSecond; ++tick) {
        if (tick == kSeconds * kTicksPerSecond / 2)
            elevatedInFront = false;
        // One at a time, as keys and a mouse send them: a stream of hook calls queued back to
        // back would keep the hook thread from its loop, which sends the output. The tick's last
        // event is still in flight when the check runs.
        for (int e = 0; e < kEventsPerTick; ++e) {
            session.stepClock(1);
            session.inject({c.cycle[next++ % c.cycle.size()]}, e + 1 < kEventsPerTick);
        }
        requests += healthCheck(backend, elevatedInFront) ? 1 : 0;
        session.waitIdle();
        // A millisecond apart, input leaves the hook thread time for its loop, which sends what
        // the hooks queued. Injected back to back on a loaded machine, the session could keep it
        // answering hook calls for ticks on end, until the output queue is full.
        if (!elevatedInFront) {
            outputsDue += kOutputsPerTick;
            ASSERT_TRUE(eventually([&] { return backend.status().outputEvents >= outputsDue; })) << "tick " << tick;
        }
    }
    EXPECT_EQ(requests, 0);
    const windows::BackendStatus status = backend.status();
    EXPECT_EQ(status.hookRecoveries, 0u);
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.stopReason, 0) << "error " << status.win32Error << " after " << status.outputEvents << " outputs";
    elevatedWindow.reset();
    sink();
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), (Strings{"+key_66/i", "-key_66/i"}));
}

INSTANTIATE_TEST_SUITE_P(Input, HealthyHooks, testing::Values(
    ContinuousInputCase{"keyboard_only", {keyDown(65), keyUp(65), keyDown(90), keyUp(90)}, false},
    ContinuousInputCase{"mouse_only", {moveBy(3, 1), buttonDown(3), moveBy(-3, -1), buttonUp(3)}, false},
    ContinuousInputCase{"keyboard_with_an_elevated_window_in_front", {keyDown(65), keyUp(65), keyDown(90), keyUp(90)},
                        true}),
    [](const testing::TestParamInfo<ContinuousInputCase>& i) { return std::string(i.param.name); });

TEST_F(LiveSession, StatusPercentilesFollowTheHistogram)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    windows::BackendStatus status = backend.status();
    EXPECT_EQ(status.timedEvents, 0u);
    EXPECT_EQ(status.p50Ns, 0u);
    EXPECT_EQ(status.p99Ns, 0u);
    type({keyDown(65), keyUp(65), keyDown(67), keyUp(67)});
    status = backend.status();
    EXPECT_EQ(status.timedEvents, 2u); // only events a rule applied to
    EXPECT_EQ(status.inputEvents, 4u);
    EXPECT_EQ(status.suppressed, 2u);
    EXPECT_EQ(status.outputEvents, 2u);
    EXPECT_GE(status.p99Ns, status.p50Ns);
    EXPECT_GT(status.p50Ns, 0u);
    EXPECT_LE(status.maxNs, status.p99Ns);
}

TEST_F(LiveSession, SafeStateSnapshotShowsPhysicalAndOutputState)
{
    EXPECT_FALSE(backend.safeStateSnapshot().valid); // nothing runs yet
    inject({keyDown(90)});                           // held before the thread begins
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    type({keyDown(65)});
    const windows::HeldStateSnapshot held = backend.safeStateSnapshot();
    ASSERT_TRUE(held.valid);
    EXPECT_EQ(held.physical[90], 2);
    EXPECT_EQ(held.physical[65], 1);
    EXPECT_EQ(held.output[66], 1);
    EXPECT_EQ(held.output[65], 0);
    EXPECT_EQ(type({keyUp(90)}), (Strings{"-key_90"})); // the user's own key stays the user's
}

// Another program lets B go while the backend starts: its release, kept by that program's hook,
// is still on its way when the start reads the keys held, and B is taken for a key the user
// holds. The release reaches the system past every hook of the backend; from the next event on
// the system shows B up, and A (mapped to B) types B.
TEST_F(LiveSession, AKeyTakenAsHeldAtStartEndsOnceTheSystemShowsItUp)
{
    session.setHookTimeout(3000);
    std::atomic<bool> started{false};
    ForeignHook keepsTheRelease(WH_KEYBOARD_LL, [&](DWORD vk, bool up, bool) {
        for (int ms = 0; vk == 66 && up && !started.load() && ms < 2000; ms += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ForeignHook::Verdict{};
    });
    sendAsAnotherProgram(66, false, 0);
    session.waitIdle();
    sendAsAnotherProgram(66, true, 0);
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    started = true;
    session.waitIdle();
    ASSERT_EQ(GetAsyncKeyState(66) & 0x8000, 0);
    sink();
    EXPECT_EQ(test::withoutInjectedMarks(type({keyDown(65), keyUp(65)})), (Strings{"+key_66", "-key_66"}));
}

// The key state names numpad Enter as Enter and, with NumLock off, keypad 7 as Home: a key held
// while the backend starts is released under its own name, and that release must clear it.
struct RenamedKeyCase {
    const char* name;
    unsigned held;     // physical key held while the backend starts
    const char* target; // of the rule key_65 -> target
    Strings release;   // what the held key's release gives the system
    Strings tap;       // a tap of key_65 afterwards
};

class RenamedAtStart : public LiveSession, public testing::WithParamInterface<RenamedKeyCase> {};

TEST_P(RenamedAtStart, ItsReleaseClearsIt)
{
    const RenamedKeyCase& c = GetParam();
    inject({keyDown(c.held)});
    sink();
    ASSERT_TRUE(start(snapshot({rule("key_65", c.target)})));
    EXPECT_EQ(type({keyUp(c.held)}), c.release);
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), c.tap);
    const windows::HeldStateSnapshot held = backend.safeStateSnapshot();
    ASSERT_TRUE(held.valid);
    for (size_t i = 0; i < held.physical.size(); ++i)
        EXPECT_EQ(held.physical[i], 0) << "input " << i;
}

INSTANTIATE_TEST_SUITE_P(Keys, RenamedAtStart, testing::Values(
    RenamedKeyCase{"numpad_enter", sim::kNumpadEnter, "key_13", {"-key_13/x"}, {"+key_13/i", "-key_13/i"}},
    RenamedKeyCase{"keypad_7_without_num_lock", 0x67, "key_36", {"-key_36"}, {"+key_36/xi", "-key_36/xi"}},
    RenamedKeyCase{"main_enter", 13, "key_13", {"-key_13"}, {"+key_13/i", "-key_13/i"}},
    RenamedKeyCase{"navigation_home", 0x24, "key_36", {"-key_36/x"}, {"+key_36/xi", "-key_36/xi"}}),
    [](const testing::TestParamInfo<RenamedKeyCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace vorna::enginetest

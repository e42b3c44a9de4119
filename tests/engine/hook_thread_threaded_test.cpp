// End to end through the simulated session: physical input in, the backend's hook thread
// deciding, and what the system finally received.
#include "engine_test_support.h"
#include "live_session.h"

#include "engine/mapping/injection_marker.h"
#include "platform/sim/session/keyboard_hardware.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

namespace vorna::enginetest {
namespace {

using Strings = std::vector<std::string>;
using core::TriggerKind;

core::Macro pressWaitRelease(core::InputId key, uint32_t waitMs)
{
    core::Macro m;
    m.steps[0].kind = core::MacroStepKind::Down;
    m.steps[0].input = key;
    m.steps[1].kind = core::MacroStepKind::Wait;
    m.steps[1].time = waitMs;
    m.steps[2].kind = core::MacroStepKind::Up;
    m.steps[2].input = key;
    m.stepCount = 3;
    return m;
}

struct KeyCase {
    const char* name;
    std::vector<core::CompiledRule> rules;
    std::vector<Physical> input;
    Strings system;
};

class KeyPaths : public LiveSession, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPaths, WhatTheSystemReceives)
{
    const KeyCase& c = GetParam();
    core::RulesSnapshot rules;
    std::vector<core::CompiledRule> numbered = c.rules;
    for (size_t i = 0; i < numbered.size(); ++i)
        numbered[i].id = uint32_t(i + 1);
    ASSERT_EQ(core::compileRules(numbered.data(), numbered.size(), rules), core::kCompileOk);
    ASSERT_TRUE(start(rules));
    EXPECT_EQ(type(c.input), c.system);
}

INSTANTIATE_TEST_SUITE_P(Rules, KeyPaths, testing::Values(
    KeyCase{"remap", {rule("key_65", "key_66")}, {keyDown(65), keyUp(65)}, {"+key_66/i", "-key_66/i"}},
    KeyCase{"swallowed", {rule("key_65", "blocked")}, {keyDown(65), keyUp(65)}, {}},
    KeyCase{"pass_through", {rule("key_65", "key_66")}, {keyDown(67), keyUp(67)}, {"+key_67", "-key_67"}},
    KeyCase{"keep_original", {rule("key_65", "key_66", 0, true)}, {keyDown(65), keyUp(65)}, {"+key_65", "+key_66/i", "-key_65", "-key_66/i"}},
    KeyCase{"chord_output", {rule("key_112", "chord:key_162+key_67")}, {keyDown(112), keyUp(112)},
            {"+key_162/i", "+key_67/i", "-key_67/i", "-key_162/i"}},
    KeyCase{"auto_repeat_repeats_the_output", {rule("key_65", "key_66")}, {keyDown(65), keyDown(65), keyDown(65), keyUp(65)},
            {"+key_66/i", "+key_66/i", "+key_66/i", "-key_66/i"}},
    KeyCase{"modifier_rule", {rule("key_65", "key_67", 2), rule("key_65", "key_66")},
            {keyDown(162), keyDown(65), keyUp(65), keyUp(162), keyDown(65), keyUp(65)},
            {"+key_162", "+key_67/i", "-key_67/i", "-key_162", "+key_66/i", "-key_66/i"}},
    KeyCase{"button_to_key", {rule("mouse_back", "key_66")}, {buttonDown(4), buttonUp(4)}, {"+key_66/i", "-key_66/i"}},
    KeyCase{"key_to_button", {rule("key_65", "mouse_middle")}, {keyDown(65), keyUp(65)}, {"+mouse_middle/i", "-mouse_middle/i"}},
    KeyCase{"keypad_key_with_numlock_off", {rule("key_103", "key_65")},
            {scanDown(0x47, false), scanUp(0x47, false)}, {"+key_65/i", "-key_65/i"}},
    KeyCase{"navigation_home_stays_home", {rule("key_103", "key_65")},
            {scanDown(0x47, true), scanUp(0x47, true)}, {"+key_36/x", "-key_36/x"}},
    KeyCase{"numpad_enter", {rule("key_numpad_enter", "key_66")},
            {keyDown(sim::kNumpadEnter), keyUp(sim::kNumpadEnter), keyDown(13), keyUp(13)},
            {"+key_66/i", "-key_66/i", "+key_13", "-key_13"}},
    KeyCase{"to_numpad_enter", {rule("key_65", "key_numpad_enter")}, {keyDown(65), keyUp(65)}, {"+key_13/xi", "-key_13/xi"}},
    KeyCase{"wheel_rule_fires_once_per_notch", {rule("wheel_up", "key_65")},
            {wheelTurn(40), wheelTurn(40), wheelTurn(40), wheelTurn(120)}, {"+key_65/i", "-key_65/i", "+key_65/i", "-key_65/i"}},
    KeyCase{"wheel_to_wheel_keeps_amount", {rule("wheel_up", "wheel_left")}, {wheelTurn(240)}, {"w:wheel_left:240/i"}},
    // One event carries at most 32,760: the largest turn is two events, never a wrapped one.
    KeyCase{"wheel_to_wheel_at_the_largest_delta", {rule("wheel_down", "wheel_up")}, {wheelTurn(-32768)},
            {"w:wheel_up:32760/i", "w:wheel_up:8/i"}},
    KeyCase{"wheel_to_wheel_at_the_largest_positive_delta", {rule("wheel_up", "wheel_down")}, {wheelTurn(32767)},
            {"w:wheel_down:32760/i", "w:wheel_down:7/i"}}),
    [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST_F(LiveSession, HoldTapTapsFallbackAndHoldsTargetWithoutFurtherInput)
{
    // The longest hold time, on the session's clock, which the test steps: a loaded machine that
    // stalls between the press and the release still makes a tap.
    ASSERT_TRUE(start(snapshot({timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 2'000)})));
    inject({keyDown(65), keyUp(65)});
    EXPECT_EQ(sink(2), (Strings{"+key_67/i", "-key_67/i"}));

    const DWORD beforePress = GetTickCount();
    inject({keyDown(65)});
    std::vector<sim::SinkEvent> held = sinkEvents(); // empty, unless a stall let the clock reach the deadline
    if (held.empty()) {
        session.stepClock(2'000);
        held = sinkEvents(1); // the deadline alone resolves it
    }
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(describe(held[0]), "+key_66/i");
    EXPECT_GE(held[0].key.time - beforePress, 2'000u); // never before the deadline
    inject({keyUp(65)});
    EXPECT_EQ(sink(1), (Strings{"-key_66/i"}));
}

TEST_F(LiveSession, HoldTapOpenedInOneWindowIsReleasedWhenTheForegroundMoves)
{
    addForegroundWindow(L"First");
    ASSERT_TRUE(start(snapshot({timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 2'000)})));
    EXPECT_TRUE(type({keyDown(65)}).empty());
    addForegroundWindow(L"Second");
    // The deadline passes once the foreground has moved: the test steps the session's clock.
    session.stepClock(2'000);
    EXPECT_TRUE(sink().empty());
    EXPECT_TRUE(type({keyUp(65)}).empty()); // neither target nor fallback went to the new window
}

// A trigger still pending when new rules are taken over (the window re-applies the library on
// every edit) resolves as it would have without them, by the rule it began under, and a key
// tapped afterwards follows the new rules. Whatever else the rules hold: an unrelated chord rule
// changes nothing. The triggers' interval is the longest there is, and the test steps the
// session's clock past it.
struct PendingStep {
    enum Kind { Type, Apply, PassDeadline } kind;
    std::vector<Physical> keys; // typed (Type)
    Strings reached;            // what the system receives for the step
};

struct PendingCase {
    const char* name;
    std::vector<PendingStep> steps;
};

class PendingAtApply : public LiveSession,
                       public testing::WithParamInterface<std::tuple<PendingCase, bool, bool>> {
protected:
    static constexpr uint32_t kIntervalMs = 2'000;

    // A: hold-tap, B main, C fallback; D: double press, E main, F fallback; with `chord`, an
    // unrelated chord rule (Ctrl, then K: L).
    static core::RulesSnapshot firstRules(bool chord)
    {
        return chord ? snapshot({timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", kIntervalMs),
                                 timedRule("key_68", "key_69", TriggerKind::Double, "key_70", kIntervalMs),
                                 chordRule("key_75", "key_76", {"key_162"}, 500)})
                     : snapshot({timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", kIntervalMs),
                                 timedRule("key_68", "key_69", TriggerKind::Double, "key_70", kIntervalMs)});
    }
    // Changed rules: A and D become plain remaps to X and Y.
    static core::RulesSnapshot changedRules(bool chord)
    {
        return chord ? snapshot({rule("key_65", "key_88"), rule("key_68", "key_89"),
                                 chordRule("key_75", "key_76", {"key_162"}, 500)})
                     : snapshot({rule("key_65", "key_88"), rule("key_68", "key_89")});
    }
};

TEST_P(PendingAtApply, ResolvesByTheRuleItBeganUnder)
{
    const auto& [c, changed, chord] = GetParam();
    ASSERT_TRUE(start(firstRules(chord)));
    uint64_t generation = 1;
    for (const PendingStep& step : c.steps) {
        Strings reached;
        switch (step.kind) {
        case PendingStep::Type:
            reached = type(step.keys);
            break;
        case PendingStep::Apply: {
            std::string error;
            ++generation;
            ASSERT_TRUE(backend.applyRules(changed ? changedRules(chord) : firstRules(chord), generation, error,
                                           macros, *layers))
                << error;
            ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == generation; }));
            reached = sink();
            break;
        }
        case PendingStep::PassDeadline:
            session.stepClock(kIntervalMs);
            reached = sink(step.reached.size());
            break;
        }
        EXPECT_EQ(reached, step.reached) << "step " << (&step - c.steps.data());
    }
    // The new rules are in force for the next tap.
    EXPECT_EQ(type({keyDown(65), keyUp(65)}), changed ? (Strings{"+key_88/i", "-key_88/i"})
                                                      : (Strings{"+key_67/i", "-key_67/i"}));
    for (int vk = 1; vk < 256; ++vk)
        EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down in the system";
}

INSTANTIATE_TEST_SUITE_P(Gestures, PendingAtApply, testing::Combine(testing::Values(
    PendingCase{"hold_tap_released_after_the_apply_taps_its_fallback",
                {{PendingStep::Type, {keyDown(65)}, {}}, {PendingStep::Apply, {}, {}},
                 {PendingStep::Type, {keyUp(65)}, {"+key_67/i", "-key_67/i"}}}},
    PendingCase{"hold_tap_held_past_its_deadline_holds_its_target_until_released",
                {{PendingStep::Type, {keyDown(65)}, {}}, {PendingStep::Apply, {}, {}},
                 {PendingStep::PassDeadline, {}, {"+key_66/i"}}, {PendingStep::Type, {keyUp(65)}, {"-key_66/i"}}}},
    PendingCase{"double_press_tapped_once_taps_its_fallback_at_the_deadline",
                {{PendingStep::Type, {keyDown(68), keyUp(68)}, {}}, {PendingStep::Apply, {}, {}},
                 {PendingStep::PassDeadline, {}, {"+key_70/i", "-key_70/i"}}}},
    PendingCase{"double_press_completed_after_the_apply_holds_its_target",
                {{PendingStep::Type, {keyDown(68), keyUp(68)}, {}}, {PendingStep::Apply, {}, {}},
                 {PendingStep::Type, {keyDown(68)}, {"+key_69/i"}}, {PendingStep::Type, {keyUp(68)}, {"-key_69/i"}}}},
    PendingCase{"double_press_held_past_its_deadline_holds_its_fallback",
                {{PendingStep::Type, {keyDown(68)}, {}}, {PendingStep::Apply, {}, {}},
                 {PendingStep::PassDeadline, {}, {"+key_70/i"}}, {PendingStep::Type, {keyUp(68)}, {"-key_70/i"}}}},
    // Resolved before the apply: its target goes up with every other output, and its release
    // sends nothing more.
    PendingCase{"hold_tap_resolved_before_the_apply_is_released_by_it",
                {{PendingStep::Type, {keyDown(65)}, {}}, {PendingStep::PassDeadline, {}, {"+key_66/i"}},
                 {PendingStep::Apply, {}, {"-key_66/i"}}, {PendingStep::Type, {keyUp(65)}, {}}}}),
    testing::Bool(), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<PendingCase, bool, bool>>& i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_rules_changed" : "_same_rules") +
               (std::get<2>(i.param) ? "_with_a_chord_rule" : "");
    });

// A key pressed as new rules arrive: the hooks answer its press and queue its output, whose
// flush message comes after the configuration's. The press is typed all the same; the test
// applies the rules again right behind the press, round after round, to land in that moment.
TEST_F(LiveSession, APressWhoseOutputIsStillQueuedWhenNewRulesArriveIsTyped)
{
    const core::RulesSnapshot rules = snapshot({rule("key_65", "key_66")});
    ASSERT_TRUE(start(rules));
    for (uint64_t generation = 2; generation < 52; ++generation) {
        SCOPED_TRACE("round " + std::to_string(generation - 1));
        session.inject({keyDown(65)}, false);
        std::string error;
        ASSERT_TRUE(backend.applyRules(rules, generation, error, macros, *layers)) << error;
        inject({keyUp(65)});
        ASSERT_TRUE(eventually([&] { return backend.status().appliedGeneration == generation; }));
        ASSERT_EQ(sink(2), (Strings{"+key_66/i", "-key_66/i"}));
    }
}

TEST_F(LiveSession, KeyReleasedWhileAMappingHoldsItStaysDownForTheSystem)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    EXPECT_EQ(type({keyDown(65), keyDown(66)}), (Strings{"+key_66/i", "+key_66"}));
    EXPECT_TRUE(type({keyUp(66)}).empty()); // the mapping still holds it
    EXPECT_EQ(journal->engineHeldKey(66), 1u);
    EXPECT_EQ(journal->physicalKey(66), 0u);
    EXPECT_EQ(type({keyUp(65)}), (Strings{"-key_66/i"}));
    EXPECT_EQ(journal->engineHeldKey(66), 0u);
}

TEST_F(LiveSession, ActionRequestsArriveWithObservationOffAndAFullRingResets)
{
    layers->actionCount = 1;
    ASSERT_TRUE(start(snapshot({rule("key_65", "action:1")})));
    type({keyDown(65), keyUp(65)});
    std::vector<windows::ObservationRecord> actions = backend.drainEngineEvents();
    ASSERT_EQ(actions.size(), 2u);
    for (uint8_t phase : {0, 1}) {
        EXPECT_EQ(actions[phase].kind, windows::kRecordAction);
        EXPECT_EQ(actions[phase].result, windows::kResultQueued);
        EXPECT_EQ(actions[phase].command, 1);
        EXPECT_EQ(actions[phase].phase, phase);
    }
    EXPECT_EQ(actions[0].execution, actions[1].execution); // press and release share one execution
    EXPECT_TRUE(backend.drainObservations().empty());

    std::vector<Physical> taps;
    for (int i = 0; i < 256; ++i) {
        taps.push_back(keyDown(65));
        taps.push_back(keyUp(65));
    }
    inject(taps); // 512 requests, nobody drains: the ring holds 511
    ASSERT_TRUE(eventually([&] { return backend.status().stopReason == windows::ResetCapacity; }));
    EXPECT_FALSE(backend.status().active);
    EXPECT_EQ(backend.drainEngineEvents().size(), 511u);
}

TEST_F(LiveSession, NinthHeldLayerKeyResetsForCapacity)
{
    layers->enabled = 1;
    std::vector<core::CompiledRule> holds;
    for (int i = 0; i < 9; ++i)
        holds.push_back(rule(("key_" + std::to_string(112 + i)).c_str(), "layer:hold:1")); // held on layer 0
    std::vector<core::CompiledRule> numbered = holds;
    for (size_t i = 0; i < numbered.size(); ++i)
        numbered[i].id = uint32_t(i + 1);
    ASSERT_EQ(core::compileRules(numbered.data(), numbered.size(), layers->layers[0]), core::kCompileOk);
    ASSERT_TRUE(start(layers->layers[0]));
    for (unsigned vk = 112; vk < 120; ++vk)
        type({keyDown(vk)});
    EXPECT_EQ(backend.status().stopReason, 0);
    EXPECT_TRUE(backend.status().active);
    type({keyDown(120)});
    EXPECT_EQ(backend.status().stopReason, windows::ResetCapacity);
    EXPECT_FALSE(backend.status().active);
}

TEST_F(LiveSession, TimedLayerExpiresWithoutFurtherInput)
{
    layers->enabled = 1;
    // The layer's minute passes on the session's clock, stepped by the test: no stall of a loaded
    // machine can end it before the next key, and the test need not wait it out.
    layers->layers[0] = snapshot({rule("key_65", "layer:timed:3:60000")});
    layers->layers[2] = snapshot({rule("key_70", "key_71")});
    ASSERT_TRUE(start(layers->layers[0]));

    inject({keyDown(65), keyUp(65)});
    ASSERT_TRUE(eventually([&] { return backend.status().currentLayer == 2; }));
    session.stepClock(30'000);
    inject({keyDown(70), keyUp(70)});
    EXPECT_EQ(sink(2), (Strings{"+key_71/i", "-key_71/i"})); // half way, still on the layer
    EXPECT_EQ(backend.status().currentLayer, 2);

    session.stepClock(30'000);
    ASSERT_TRUE(eventually([&] { return backend.status().currentLayer == 0; }));
    inject({keyDown(70), keyUp(70)});
    EXPECT_EQ(sink(2), (Strings{"+key_70", "-key_70"}));
}

TEST_F(LiveSession, OnceLayerServesOneKey)
{
    layers->enabled = 1;
    layers->layers[0] = snapshot({rule("key_65", "layer:once:2")});
    layers->layers[1] = snapshot({rule("key_70", "key_71")});
    ASSERT_TRUE(start(layers->layers[0]));
    EXPECT_EQ(type({keyDown(65), keyUp(65), keyDown(70), keyUp(70), keyDown(70), keyUp(70)}),
              (Strings{"+key_71/i", "-key_71/i", "+key_70", "-key_70"}));
}

TEST_F(LiveSession, MacroPressesWaitsAndReleases)
{
    macros[0] = pressWaitRelease(key(66), 50);
    ASSERT_TRUE(start(snapshot({rule("key_65", "macro:1")})));
    const DWORD beforePress = GetTickCount();
    inject({keyDown(65), keyUp(65)});
    const std::vector<sim::SinkEvent> sent = sinkEvents(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(describe(sent[0]), "+key_66/i");
    EXPECT_EQ(describe(sent[1]), "-key_66/i");
    EXPECT_GE(sent[1].key.time - beforePress, 50u); // the wait, on the session's clock
    EXPECT_FALSE(backend.status().macroActive);
}

TEST_F(LiveSession, MacroStepRecordsNameTheMacroAndItsStep)
{
    macros[2] = pressWaitRelease(key(66), 30);
    ASSERT_TRUE(start(snapshot({rule("key_65", "macro:3")})));
    backend.setObservation(true);
    ASSERT_TRUE(start(snapshot({rule("key_65", "macro:3")}), 2)); // the hook thread has taken the flag
    inject({keyDown(65), keyUp(65)});
    EXPECT_EQ(sink(2), (Strings{"+key_66/i", "-key_66/i"}));
    std::vector<std::pair<int, int>> stepped; // (result, step) of the loop's engine records
    for (const windows::ObservationRecord& r : backend.drainObservations()) {
        if (r.kind == windows::kRecordEngine && r.macro != 0) {
            EXPECT_EQ(r.macro, 3);
            stepped.emplace_back(r.result, r.step);
        }
    }
    ASSERT_FALSE(stepped.empty());
    EXPECT_EQ(stepped.back().first, windows::kResultCompleted);
    EXPECT_EQ(stepped.back().second, 2); // the last step run was the release
}

// What the observation records say of each execution: the physical presses that began one, in
// order, what each sent ("+key_72"), and the macro whose end each records.
struct Executions {
    std::vector<uint64_t> presses;
    std::map<uint64_t, Strings> outputs;
    std::map<uint64_t, int> ended;
};

Executions byExecution(const std::vector<windows::ObservationRecord>& records)
{
    Executions seen;
    for (const windows::ObservationRecord& r : records) {
        if (r.kind == windows::kRecordInput && r.phase == core::kPhaseDown)
            seen.presses.push_back(r.execution);
        else if (r.kind == windows::kRecordOutput)
            // Appended: GCC 12 at -O3 takes `"literal" + std::string&&` for an overlapping copy.
            seen.outputs[r.execution].push_back(std::string(r.phase == core::kPhaseUp ? "-" : "+").append(core::inputIdName(r.id).toStdString()));
        else if (r.kind == windows::kRecordEngine && r.result == windows::kResultCompleted)
            seen.ended[r.execution] = r.macro;
    }
    return seen;
}

// Each run of a macro is an execution of its own: what it sends and its end are recorded under
// the press that started it, whichever step sent them (the first from the hook call, the rest
// from the thread's loop), so that a run's result never names what an earlier run sent.
TEST_F(LiveSession, EachMacroRunRecordsOnlyWhatItSentUnderItsOwnExecution)
{
    macros[0] = macroFrom("once", 1, R"([{"type":"tap","input":"key_72","ms":20},{"type":"tap","input":"key_73","ms":20}])");
    macros[1] = macroFrom("once", 1,
        R"([{"type":"tap","input":"key_79","ms":20},{"type":"tap","input":"key_75","ms":20},)"
        R"({"type":"tap","input":"mouse_right","ms":20}])");
    const core::RulesSnapshot rules = snapshot({rule("key_112", "macro:1"), rule("key_113", "macro:2")});
    ASSERT_TRUE(start(rules));
    backend.setObservation(true);
    ASSERT_TRUE(start(rules, 2)); // the hook thread has taken the flag
    const Strings first{"+key_72", "-key_72", "+key_73", "-key_73"};
    const Strings second{"+key_79", "-key_79", "+key_75", "-key_75", "+mouse_right", "-mouse_right"};
    const struct {
        unsigned key;
        int macro;
        Strings sent;
    } runs[] = {{112, 1, first}, {113, 2, second}, {112, 1, first}};
    std::vector<windows::ObservationRecord> records;
    for (const auto& run : runs) {
        inject({keyDown(run.key), keyUp(run.key)});
        EXPECT_EQ(sink(run.sent.size()).size(), run.sent.size());
        ASSERT_TRUE(eventually([&] { return !backend.status().macroActive; }));
        for (const windows::ObservationRecord& r : backend.drainObservations())
            records.push_back(r);
    }

    Executions seen = byExecution(records);
    ASSERT_EQ(seen.presses.size(), 3u);
    EXPECT_EQ(seen.outputs.size(), 3u) << "no output is recorded outside the run that sent it";
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.outputs[seen.presses[i]], runs[i].sent);
        EXPECT_EQ(seen.ended[seen.presses[i]], runs[i].macro);
    }
    EXPECT_NE(seen.presses[0], seen.presses[2]);
}

// A toggle's second press stops the run the first began: the run's releases and its end are
// recorded as the run's, and the second press sent nothing of its own.
TEST_F(LiveSession, ATogglesSecondPressEndsTheRunInTheRunsOwnRecord)
{
    macros[0] = macroFrom("toggle", 1,
        R"([{"type":"down","input":"key_72","ms":0},{"type":"wait","input":"","ms":1000},{"type":"up","input":"key_72","ms":0}])");
    const core::RulesSnapshot rules = snapshot({rule("key_114", "macro:1")});
    ASSERT_TRUE(start(rules));
    backend.setObservation(true);
    ASSERT_TRUE(start(rules, 2)); // the hook thread has taken the flag
    inject({keyDown(114), keyUp(114)});
    EXPECT_FALSE(sink(1).empty());
    inject({keyDown(114), keyUp(114)});
    ASSERT_TRUE(eventually([&] { return !backend.status().macroActive; }));
    sink();

    Executions seen = byExecution(backend.drainObservations());
    ASSERT_EQ(seen.presses.size(), 2u);
    ASSERT_FALSE(seen.outputs[seen.presses[0]].empty());
    EXPECT_EQ(seen.outputs[seen.presses[0]].back(), "-key_72");
    EXPECT_EQ(seen.ended[seen.presses[0]], 1);
    EXPECT_EQ(seen.outputs.count(seen.presses[1]), 0u) << "the stopping press sent nothing of its own";
    EXPECT_EQ(seen.outputs.size(), 1u);
}

struct WheelCase {
    const char* name;
    void (*motion)(core::MotionSettings&);
    std::vector<Physical> input;
    Strings system;
};

class WheelMotion : public LiveSession, public testing::WithParamInterface<WheelCase> {};

TEST_P(WheelMotion, ScalesInvertsAndConverts)
{
    GetParam().motion(layers->motion[0]);
    ASSERT_TRUE(start(core::RulesSnapshot{}));
    EXPECT_EQ(type(GetParam().input), GetParam().system);
}

INSTANTIATE_TEST_SUITE_P(Settings, WheelMotion, testing::Values(
    WheelCase{"neutral_passes", [](core::MotionSettings&) {}, {wheelTurn(120)}, {"w:wheel_up:120"}},
    WheelCase{"half_speed", [](core::MotionSettings& m) { m.wheelVertical = 50; }, {wheelTurn(120), wheelTurn(-120)},
              {"w:wheel_up:60/i", "w:wheel_down:60/i"}},
    WheelCase{"inverted", [](core::MotionSettings& m) { m.invertVertical = true; }, {wheelTurn(120)}, {"w:wheel_down:120/i"}},
    WheelCase{"horizontal_inverted", [](core::MotionSettings& m) { m.invertHorizontal = true; }, {wheelTurn(120, true)},
              {"w:wheel_left:120/i"}},
    WheelCase{"vertical_to_horizontal", [](core::MotionSettings& m) { m.verticalToHorizontal = true; }, {wheelTurn(120)},
              {"w:wheel_right:120/i"}},
    WheelCase{"pages_up", [](core::MotionSettings& m) { m.pages = true; }, {wheelTurn(120)}, {"+key_33/xi", "-key_33/xi"}},
    WheelCase{"pages_down_after_two_half_notches", [](core::MotionSettings& m) { m.pages = true; },
              {wheelTurn(-60), wheelTurn(-60)}, {"+key_34/xi", "-key_34/xi"}}),
    [](const testing::TestParamInfo<WheelCase>& i) { return std::string(i.param.name); });

struct CursorCase {
    const char* name;
    void (*motion)(core::MotionSettings&);
    sim::ScreenState screen;
    std::vector<Physical> input;
    Strings system;
};

sim::ScreenState clippedScreen()
{
    sim::ScreenState screen;
    screen.clipped = 1;
    screen.clip = RECT{900, 500, 1000, 600};
    return screen;
}

class CursorMotion : public LiveSession, public testing::WithParamInterface<CursorCase> {};

TEST_P(CursorMotion, ReplacesThePhysicalMove)
{
    const CursorCase& c = GetParam();
    c.motion(layers->motion[0]);
    session.setScreen(c.screen);
    session.setCursor(POINT{960, 540});
    ASSERT_TRUE(start(core::RulesSnapshot{}));
    EXPECT_EQ(type(c.input), c.system);
}

INSTANTIATE_TEST_SUITE_P(Settings, CursorMotion, testing::Values(
    CursorCase{"neutral_passes", [](core::MotionSettings&) {}, {}, {moveBy(10, 5)}, {"move(970,545)"}},
    CursorCase{"half_speed_on_x", [](core::MotionSettings& m) { m.cursorX = 50; }, {},
               {moveBy(10, 4), moveBy(1, 0), moveBy(1, 0)}, {"move(965,544)/i", "move(966,544)/i"}},
    CursorCase{"inverted_y", [](core::MotionSettings& m) { m.invertY = true; }, {}, {moveBy(3, 7)}, {"move(963,533)/i"}},
    CursorCase{"axis_lock_x_only", [](core::MotionSettings& m) { m.axis = 1; }, {}, {moveBy(10, 10), moveBy(0, 5)},
               {"move(970,540)/i"}},
    CursorCase{"fast_move_stays_in_the_clip", [](core::MotionSettings& m) { m.cursorX = 400; }, clippedScreen(),
               {moveBy(30, 0), moveBy(-200, 0)}, {"move(999,540)/i", "move(900,540)/i"}}),
    [](const testing::TestParamInfo<CursorCase>& i) { return std::string(i.param.name); });

TEST_F(LiveSession, AxisHoldIgnoresVerticalMotionAndScrollHoldScrolls)
{
    layers->motion[0].scrollPixels = 40;
    session.setCursor(POINT{960, 540});
    ASSERT_TRUE(start(snapshot({rule("key_112", "pointer:axis-x"), rule("key_113", "pointer:scroll")})));
    EXPECT_EQ(type({keyDown(112), moveBy(5, 20), keyUp(112)}), (Strings{"move(965,540)/i"}));
    // 40 pixels up: one notch up, and the cursor stays
    EXPECT_EQ(type({keyDown(113), moveBy(0, -40), keyUp(113)}), (Strings{"w:wheel_up:120/i"}));
}

// Another program's A is never mapped, whatever it carries: nothing, the tag and process ids
// this program once marked its input with, or made-up ones; the engine sees it and lets it pass.
// Only the marker with the injected flag is this program's own, passed untouched and unseen.
TEST_F(LiveSession, AnotherProgramsInputIsNeverMappedAndOnlyTheMarkerIsOwn)
{
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const std::uint64_t pid = GetCurrentProcessId();
    const struct {
        const char* what;
        std::uint64_t extraInfo;
        bool own;
    } cases[] = {
        {"unmarked", 0, false},
        {"the old tag of the user's input sent again, with this process's id", (0x566F7255ull << 32) | pid, false},
        {"the same with a made-up process id", (0x566F7255ull << 32) | 4242, false},
        {"the marker's high half with this process's id", (windows::kInjectionMarker & ~0xFFFFFFFFull) | pid, false},
        {"another program's own mark", 0x5045455250454552ull, false},
        {"the marker", windows::kInjectionMarker, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t before = backend.status().inputEvents;
        INPUT keys[2]{};
        for (INPUT& key : keys) {
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = 65;
            key.ki.dwExtraInfo = ULONG_PTR(c.extraInfo);
        }
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
        EXPECT_EQ(sink(2), (Strings{"+key_65/i", "-key_65/i"})) << "A passed as it was sent";
        EXPECT_EQ(backend.status().inputEvents, before + (c.own ? 0 : 2));
    }
}

// A text's keys are the Unicode keys this program types: each counts as it passes the keyboard
// hook, and nothing else does (the user's keys, another program's Unicode keys, a key of this
// program's own), however a restart of the thread falls. No thread, no count.
TEST_F(LiveSession, OnlyThisProgramsTypedUnicodeKeysCountAsTheTextsKeysPassing)
{
    EXPECT_FALSE(backend.textKeysPassed().has_value());
    ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")})));
    const auto send = [](WORD vk, WORD scan, DWORD flags, std::uint64_t extraInfo) {
        INPUT keys[2]{};
        for (INPUT& key : keys) {
            key.type = INPUT_KEYBOARD;
            key.ki.wVk = vk;
            key.ki.wScan = scan;
            key.ki.dwFlags = flags;
            key.ki.dwExtraInfo = ULONG_PTR(extraInfo);
        }
        keys[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
    };
    const struct {
        const char* what;
        std::function<void()> input;
        std::uint64_t counted;
    } cases[] = {
        {"the user's key", [&] { inject({keyDown(67), keyUp(67)}); }, 0},
        {"the user's mapped key", [&] { inject({keyDown(65), keyUp(65)}); }, 0},
        {"another program's Unicode key", [&] { send(0, 'x', KEYEVENTF_UNICODE, 0); }, 0},
        {"a key of this program's own", [&] { send(67, 0, 0, windows::kInjectionMarker); }, 0},
        {"a Unicode key of this program's own", [&] { send(0, 'x', KEYEVENTF_UNICODE, windows::kInjectionMarker); }, 2},
    };
    std::uint64_t passed = 0;
    for (const bool restarted : {false, true}) {
        if (restarted) {
            ASSERT_TRUE(start(snapshot({rule("key_65", "key_66")}), 2));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (restarted ? " after a restart" : ""));
            c.input();
            EXPECT_EQ(sink(2).size(), 2u);
            passed += c.counted;
            EXPECT_EQ(backend.textKeysPassed(), std::optional<std::uint64_t>(passed));
        }
    }
}

} // namespace
} // namespace vorna::enginetest

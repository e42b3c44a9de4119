/*
 * Tests the timed-trigger slot table for hold-tap and double-press rules, both alone and through a
 * Pipeline that drives it in the hook thread's order against a MappingEngine. For each input,
 * Pipeline first expires due slots, then settles double presses still waiting, then looks up the
 * rule; updateTimedSlots then either swallows the event into a slot or leaves it to plain
 * evaluation. Records a slot gives back are replayed as plain rules. Output is compared per step
 * as space-joined words, where the cases show + for a press, - for a release and * for a repeat.
 * The other tests call the table functions directly to check slot states, deadline order,
 * capacity, and what cancelling, new rules and focus release leave behind.
 */
#include "engine/mapping/timed_slots.h"

#include "engine/mapping/mapping_engine.h"
#include "engine/mapping/rule_evaluation.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vorna::enginetest;
using namespace vorna::windows::engine;
using vorna::core::CompiledRule;
using vorna::core::MappingEngine;
using vorna::core::TriggerKind;
using vorna::windows::InputEvent;

// Joins words with one space between them and none before the first, so an expected string such as
// "+key_67 -key_67" matches however many batches made it up.
void appendWord(std::string& out, const std::string& word)
{
    if (!out.empty())
        out += ' ';
    out += word;
}

// The order in which the hook thread drives the table: due table first, then the rule lookup
// and the slot machine; replays and direct evaluations go through the mapping engine.
struct Pipeline {
    // Each Pipeline owns a fresh engine and an empty table, so cases never share slots or held
    // state.
    explicit Pipeline(std::initializer_list<CompiledRule> rules) : engine(std::make_unique<MappingEngine>())
    {
        engine->copySnapshot(snapshot(rules));
    }

    // Each record is evaluated with the rule stored in the record, not with one looked up again.
    // The slot decides which target or fallback is replayed, even after the engine's rules change.
    std::string replay(const SlotUpdate& update)
    {
        std::string out;
        // Records are replayed in the order the update lists them. A chord fallback therefore
        // gives its presses and releases in that order.
        for (std::uint8_t i = 0; i < update.count; ++i) {
            const SlotRecord& record = update.records[i];
            const std::string batch = describe(evaluateInput(*engine, record.event, &record.rule).batch);
            if (!batch.empty())
                appendWord(out, batch);
        }
        return out;
    }

    std::string tick(std::uint64_t now)
    {
        std::string out;
        // expireTimedSlot gives at most one slot per call, earliest deadline first, so this loops
        // until a call gives nothing. The bound of 16 matches the table's capacity, shown by the
        // seventeenth-press test.
        for (int i = 0; i < 16; ++i) {
            const SlotUpdate update = expireTimedSlot(table, now);
            if (update.count == 0)
                break;
            const std::string batch = replay(update);
            if (!batch.empty())
                appendWord(out, batch);
        }
        return out;
    }

    std::string input(const InputEvent& e, SlotUpdate* seen = nullptr)
    {
        // Due deadlines are settled before the event itself. A hold-tap pressed at 0 and released
        // at 500 first gets +key_66 from the deadline at 200, and only then -key_66 from the
        // release.
        std::string out = tick(e.time);
        // A press of another input first settles double presses waiting for their second press.
        for (int i = 0; i < 16; ++i) {
            const SlotUpdate settled = settleDoubleBefore(table, e);
            if (settled.count == 0)
                break;
            appendWord(out, replay(settled));
        }
        // The rule is looked up against the engine's held state as it is after any replays above,
        // because those replays can change what is held.
        const CompiledRule* rule = findRule(engine->rules, engine->held, e);
        const SlotUpdate update = updateTimedSlots(table, e, rule);
        if (seen)
            *seen = update;
        // A consumed event's output, if any, comes only from the slot's records. A consumed press
        // that opens a slot has no records, so it sends nothing.
        const std::string batch =
            update.consumed ? replay(update) : describe(evaluateInput(*engine, e).batch);
        if (!batch.empty())
            appendWord(out, batch);
        return out;
    }

    std::unique_ptr<MappingEngine> engine;
    TimedSlots table{};
};

struct Action {
    // Each action is one step of a case; for 't' only the time is used, and input is left empty.
    char kind; // 'd' down, 'u' up, 'r' repeat, 't' time passes
    const char* input;
    std::uint64_t timeMs;
    // The exact words the step must send; an empty string means it must send nothing.
    const char* expect;
};

struct TimedCase {
    const char* name;
    CompiledRule rule;
    std::vector<Action> actions;
};

// Drives the pipeline through the actions, each expecting what it sends; no slot may stay busy.
void play(Pipeline& pipeline, const std::vector<Action>& actions)
{
    for (const Action& a : actions) {
        SCOPED_TRACE(std::string(1, a.kind) + " " + a.input + " at " + std::to_string(a.timeMs));
        if (a.kind == 't') {
            EXPECT_EQ(pipeline.tick(ms(a.timeMs)), a.expect);
            continue;
        }
        // Anything that is neither 'd' nor 'u' counts as a repeat, phase 2, matching the phases
        // that updateTimedSlots and the engine are given elsewhere in this file.
        const std::uint8_t phase = a.kind == 'd' ? 0 : a.kind == 'u' ? 1 : 2;
        EXPECT_EQ(pipeline.input(event(id(a.input), phase, ms(a.timeMs))), a.expect);
    }
    // A deadline of 0 is what an untouched table reports, as the pass-through test shows.
    EXPECT_EQ(nextTimedDeadline(pipeline.table), 0u) << "a slot stayed busy";
}

TEST(TimedSlots, HoldTapAndDoublePressResolveAtTheirTimes)
{
    // The interval is 200 ms, counted from the press, so a press at 0 has its deadline at 200. A
    // tick at 199 resolves nothing, and a tick at exactly 200 resolves the slot.
    const CompiledRule holdTap = timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 200);
    const CompiledRule doublePress = timedRule("key_65", "key_66", TriggerKind::Double, "key_67", 200);
    const TimedCase cases[] = {
        {"hold-tap released before the interval taps the fallback at the release",
         holdTap,
         {{'d', "key_65", 0, ""}, {'t', "", 150, ""}, {'u', "key_65", 199, "+key_67 -key_67"}, {'t', "", 400, ""}}},
        {"hold-tap held to the interval presses the main target at the deadline",
         holdTap,
         {{'d', "key_65", 0, ""}, {'t', "", 199, ""}, {'t', "", 200, "+key_66"}, {'u', "key_65", 300, "-key_66"}}},
        {"hold-tap resolved late still resolves before the next event",
         holdTap,
         {{'d', "key_65", 0, ""}, {'u', "key_65", 500, "+key_66 -key_66"}}},
        {"a resolved hold-tap repeats its target while held",
         holdTap,
         {{'d', "key_65", 0, ""}, {'t', "", 200, "+key_66"}, {'r', "key_65", 230, "*key_66"}, {'u', "key_65", 260, "-key_66"}}},
        {"double press within the interval holds the main target until released",
         doublePress,
         {{'d', "key_65", 0, ""},
          {'u', "key_65", 50, ""},
          {'d', "key_65", 150, "+key_66"},
          {'t', "", 400, ""},
          {'u', "key_65", 500, "-key_66"}}},
        {"a single press of a double rule taps the fallback when the deadline passes",
         doublePress,
         {{'d', "key_65", 0, ""}, {'u', "key_65", 50, ""}, {'t', "", 199, ""}, {'t', "", 200, "+key_67 -key_67"}}},
        {"the second press after the deadline starts a new gesture",
         doublePress,
         {{'d', "key_65", 0, ""}, {'u', "key_65", 50, ""}, {'d', "key_65", 250, "+key_67 -key_67"}, {'u', "key_65", 260, ""},
          {'t', "", 450, "+key_67 -key_67"}}},
        {"a double press held past the deadline holds the fallback",
         doublePress,
         {{'d', "key_65", 0, ""}, {'t', "", 200, "+key_67"}, {'u', "key_65", 300, "-key_67"}}},
        {"a fallback of unchanged sends the source key itself",
         timedRule("key_65", "key_66", TriggerKind::HoldTap, "unchanged", 200),
         {{'d', "key_65", 0, ""}, {'u', "key_65", 100, "+key_65 -key_65"}}},
        {"a chord fallback is pressed in order and released in reverse",
         timedRule("key_65", "key_66", TriggerKind::HoldTap, "chord:key_162+key_67", 200),
         {{'d', "key_65", 0, ""}, {'u', "key_65", 100, "+key_162 +key_67 -key_67 -key_162"}}},
    };
    // Each case gets its own Pipeline, so a slot left busy by one case cannot affect the next.
    for (const TimedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline pipeline{c.rule};
        play(pipeline, c.actions);
        // This is checked after every case, once play has also confirmed that no deadline is left.
        EXPECT_TRUE(pipeline.engine->indexMatchesTable());
    }
}

// A double press is the same key twice in a row: another input's press makes a double-press key
// waiting for its second press a single press, typed before that input (tapped when released,
// held until its release when not). A hold-tap key waits for its own release or its time.
TEST(TimedSlots, AnotherInputsPressMakesAWaitingDoublePressASinglePress)
{
    // Both rules sit in one Pipeline, so cases can mix a waiting double press with a hold-tap key
    // and with keys that have no rule (key_88, key_90, mouse_left).
    const CompiledRule doublePress = timedRule("key_68", "key_69", TriggerKind::Double, "key_70", 200);
    const CompiledRule holdTap = timedRule("key_72", "key_73", TriggerKind::HoldTap, "key_74", 200);
    const struct {
        const char* name;
        std::vector<Action> actions;
    } cases[] = {
        {"released once, then another key", {{'d', "key_68", 0, ""}, {'u', "key_68", 50, ""}, {'d', "key_88", 60, "+key_70 -key_70"},
                                              {'u', "key_88", 70, ""}}},
        {"held, then another key", {{'d', "key_68", 0, ""}, {'d', "key_88", 50, "+key_70"}, {'u', "key_88", 60, ""},
                                    {'u', "key_68", 70, "-key_70"}}},
        {"a mouse button's press", {{'d', "key_68", 0, ""}, {'u', "key_68", 50, ""}, {'d', "mouse_left", 60, "+key_70 -key_70"},
                                    {'u', "mouse_left", 70, ""}}},
        {"the same key again is its double press", {{'d', "key_68", 0, ""}, {'u', "key_68", 50, ""}, {'d', "key_68", 60, "+key_69"},
                                                    {'u', "key_68", 70, "-key_69"}}},
        {"another key's release or repeat decides nothing",
         {{'d', "key_68", 0, ""}, {'u', "key_68", 50, ""}, {'u', "key_88", 60, ""}, {'r', "key_90", 70, ""}, {'t', "", 200, "+key_70 -key_70"}}},
        {"a hold-tap key waits for its own release", {{'d', "key_72", 0, ""}, {'d', "key_88", 50, ""}, {'u', "key_88", 60, ""},
                                                      {'u', "key_72", 70, "+key_74 -key_74"}}},
        {"a hold-tap key pressed while a double waits decides it",
         {{'d', "key_68", 0, ""}, {'u', "key_68", 50, ""}, {'d', "key_72", 60, "+key_70 -key_70"}, {'u', "key_72", 70, "+key_74 -key_74"}}},
    };
    // Per case, the other key's press must first settle the waiting double press: its fallback
    // comes out before that key is handled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline pipeline{doublePress, holdTap};
        play(pipeline, c.actions);
    }
    // This works on a bare table, without a Pipeline, so that settleDoubleBefore is called
    // directly against a slot that is still waiting.
    TimedSlots table{};
    updateTimedSlots(table, event(id("key_68"), 0, ms(0)), &doublePress);
    InputEvent injected = event(id("key_88"), 0, ms(10));
    // A nonzero origin makes the event count as not physical, the same way it is used in the
    // pass-through test.
    injected.origin = 1;
    EXPECT_EQ(settleDoubleBefore(table, injected).count, 0) << "another program's key is not the user's next key";
    EXPECT_EQ(settleDoubleBefore(table, event(id("wheel_up"), 0, ms(10))).count, 0) << "nor is a wheel step";
}

TEST(TimedSlots, OpeningASlotIsReportedAndSwallowsThePress)
{
    Pipeline pipeline{timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 200)};
    SlotUpdate update;
    // The press at 10 ms is swallowed into slot 0. Its deadline is 10 + 200 = 210.
    pipeline.input(event(key(65), 0, ms(10)), &update);
    EXPECT_EQ(update.consumed, 1);
    EXPECT_EQ(update.started, 1);
    EXPECT_EQ(update.slot, 0);
    EXPECT_EQ(nextTimedDeadline(pipeline.table), ms(210));
    // The repeat at 20 ms is swallowed without records, so it sends nothing and starts no second
    // slot.
    pipeline.input(event(key(65), 2, ms(20)), &update);
    EXPECT_EQ(update.consumed, 1) << "auto-repeat of a pending press belongs to its slot";
    EXPECT_EQ(update.count, 0);
    EXPECT_EQ(update.started, 0);
}

TEST(TimedSlots, TheEarliestDeadlineResolvesFirstAndEqualDeadlinesGoByIndex)
{
    // The fallback "blocked" makes the deadline outputs the only words left to compare.
    Pipeline pipeline{timedRule("key_65", "key_68", TriggerKind::HoldTap, "blocked", 200),
                      timedRule("key_66", "key_69", TriggerKind::HoldTap, "blocked", 200),
                      timedRule("key_67", "key_70", TriggerKind::HoldTap, "blocked", 200)};
    pipeline.input(event(key(65), 0, ms(0)));  // slot 0
    pipeline.input(event(key(66), 0, ms(0)));  // slot 1, same deadline
    // Both presses at 0 ms share the deadline at 200, and the lower index resolves first, so
    // +key_68 comes before +key_69.
    EXPECT_EQ(pipeline.tick(ms(200)), "+key_68 +key_69");

    Pipeline reused{timedRule("key_65", "key_68", TriggerKind::HoldTap, "blocked", 200),
                    timedRule("key_66", "key_69", TriggerKind::HoldTap, "blocked", 200),
                    timedRule("key_67", "key_70", TriggerKind::HoldTap, "blocked", 200)};
    reused.input(event(key(65), 0, ms(0)));   // slot 0
    reused.input(event(key(66), 0, ms(5)));   // slot 1, deadline 205
    // Releasing before the deadline ends slot 0's gesture, which frees the slot for the next
    // press.
    reused.input(event(key(65), 1, ms(10)));  // frees slot 0
    reused.input(event(key(67), 0, ms(12)));  // slot 0 again, deadline 212
    // At 220 ms both deadlines (205 and 212) have passed. Each call gives only the earliest one,
    // so the second call gives the other slot.
    const SlotUpdate first = expireTimedSlot(reused.table, ms(220));
    ASSERT_EQ(first.count, 1);
    EXPECT_EQ(first.slot, 1) << "deadline 205 before 212, although its index is higher";
    EXPECT_EQ(expireTimedSlot(reused.table, ms(220)).slot, 0);
}

TEST(TimedSlots, TheSeventeenthPendingPressFindsNoSlot)
{
    TimedSlots table{};
    const CompiledRule rule = timedRule("mouse_back", "key_66", TriggerKind::HoldTap, "key_67", 200);
    // The fourth argument to event is the device. The same button on 16 different devices takes 16
    // separate slots.
    for (std::uint64_t device = 1; device <= 16; ++device) {
        const SlotUpdate update = updateTimedSlots(table, event(button(4), 0, 0, device), &rule);
        ASSERT_EQ(update.started, 1) << device;
        EXPECT_EQ(update.full, 0);
    }
    const SlotUpdate update = updateTimedSlots(table, event(button(4), 0, 0, 17), &rule);
    // When the table is full, the press is not consumed and is left to ordinary evaluation rather
    // than being lost.
    EXPECT_EQ(update.full, 1);
    EXPECT_EQ(update.consumed, 0);
}

TEST(TimedSlots, EventsOutsideTheSlotMachinePassItUntouched)
{
    TimedSlots table{};
    const CompiledRule plain = rule("key_65", "key_66");
    const CompiledRule holdTap = timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 200);
    InputEvent injected = event(key(65), 0);
    injected.origin = 1;
    // Each of these events must go past the slot machine. None of them may open a slot, which the
    // deadline check at the end confirms.
    EXPECT_EQ(updateTimedSlots(table, event(key(65), 0), &plain).consumed, 0) << "no timed trigger";
    EXPECT_EQ(updateTimedSlots(table, event(key(65), 0), nullptr).consumed, 0) << "no rule";
    EXPECT_EQ(updateTimedSlots(table, injected, &holdTap).consumed, 0) << "not physical";
    EXPECT_EQ(updateTimedSlots(table, event(key(65), 1), &holdTap).consumed, 0) << "an up opens nothing";
    EXPECT_EQ(updateTimedSlots(table, event(wheel(1), 0), &holdTap).consumed, 0) << "wheel steps";
    EXPECT_EQ(nextTimedDeadline(table), 0u);
}

TEST(TimedSlots, WhatCancellingReleasingAndNewRulesLeaveToWaitFor)
{
    const CompiledRule holdTap = timedRule("key_65", "key_66", TriggerKind::HoldTap, "key_67", 200);
    const CompiledRule doublePress = timedRule("key_66", "key_68", TriggerKind::Double, "key_69", 200);
    const CompiledRule held = timedRule("key_67", "key_70", TriggerKind::HoldTap, "key_71", 100);
    // Leaves slot 0 resolved and held, slot 1 a hold-tap still pending with its deadline at 300,
    // and slot 2 a double press released once with its deadline also at 300.
    auto fill = [&](TimedSlots& table) {
        updateTimedSlots(table, event(key(67), 0, 0), &held);                  // slot 0
        expireTimedSlot(table, ms(100));                                      // resolved: state 3
        updateTimedSlots(table, event(key(65), 0, ms(100)), &holdTap);         // slot 1: state 1
        updateTimedSlots(table, event(key(66), 0, ms(100)), &doublePress);     // slot 2
        updateTimedSlots(table, event(key(66), 1, ms(110)), &doublePress);     // state 2
    };

    TimedSlots reset{};
    fill(reset);
    // Slots whose key is still down go on waiting for its release. Slot 2's key is already up, so
    // it is simply freed.
    cancelTimedSlots(reset);
    EXPECT_EQ(reset[0].state, kSlotAwaitRelease);
    EXPECT_EQ(reset[1].state, kSlotAwaitRelease);
    EXPECT_EQ(reset[2].state, kSlotFree);
    // C found down at the system after the loss: its release is the user's to pass, not the
    // slot's to swallow. A is still waited for.
    forgetReleaseWait(reset, reset[0].event.device, key(67));
    EXPECT_EQ(reset[0].state, kSlotFree);
    // Once slot 0 is freed, key_67's release is no longer swallowed, even though its rule is still
    // timed.
    EXPECT_EQ(updateTimedSlots(reset, event(key(67), 1, ms(290)), &held).consumed, 0);
    EXPECT_EQ(reset[1].state, kSlotAwaitRelease);
    // The release of slot 1's key gives one record marked release-only, with phase 1, and frees
    // the slot.
    const SlotUpdate physicalUp = updateTimedSlots(reset, event(key(65), 1, ms(300)), &holdTap);
    ASSERT_EQ(physicalUp.count, 1);
    EXPECT_EQ(physicalUp.records[0].event.phase, 1);
    EXPECT_EQ(physicalUp.records[0].releaseOnly, 1);
    EXPECT_EQ(reset[1].state, kSlotFree);

    TimedSlots newRules{};
    fill(newRules);
    // Only slots that were already resolved are ended. The two pending slots keep their state, and
    // the earliest remaining deadline is at 300.
    endResolvedSlots(newRules);
    EXPECT_EQ(newRules[0].state, kSlotAwaitRelease) << "its output went up with the others";
    EXPECT_EQ(newRules[1].state, kSlotPressed) << "a pending trigger goes on by its own rule";
    EXPECT_EQ(newRules[2].state, kSlotReleasedOnce);
    EXPECT_EQ(nextTimedDeadline(newRules), ms(300));

    TimedSlots focus{};
    fill(focus);
    std::vector<std::uint8_t> released;
    // releaseTimedSlot gives one slot per call, in index order, so this loops until a call gives
    // nothing.
    for (int i = 0; i < 16; ++i) {
        const SlotUpdate update = releaseTimedSlot(focus, ms(400));
        if (update.count == 0)
            break;
        EXPECT_EQ(update.records[0].event.phase, 1);
        // Each release is stamped with the time passed to the call (400) rather than with the
        // key's own press time.
        EXPECT_EQ(update.records[0].event.time, ms(400));
        EXPECT_EQ(update.records[0].releaseOnly, 1);
        released.push_back(update.slot);
    }
    // All three busy slots give a release, including slot 2, whose key was already up, and
    // afterwards it is the only one freed.
    EXPECT_EQ(released, (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(focus[0].state, kSlotAwaitRelease);
    EXPECT_EQ(focus[1].state, kSlotAwaitRelease);
    EXPECT_EQ(focus[2].state, kSlotFree);
}

// A reset left the slot waiting for the key's release, and that release never came (it passed
// while the hook was away). The next press is the user's new key, not a rest of the old one.
TEST(TimedSlots, APressWhoseLastReleaseWasLostStartsItsTriggerAfresh)
{
    const struct {
        TriggerKind kind;
        const char* atRelease;
        const char* atDeadline;
    } cases[] = {{TriggerKind::HoldTap, "+key_72 -key_72", ""}, {TriggerKind::Double, "", "+key_72 -key_72"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // The fallback is the source key itself, so a fresh gesture's outcome is visible as key_72
        // being tapped.
        Pipeline pipeline{timedRule("key_72", "key_163", c.kind, "key_72", 200)};
        EXPECT_EQ(pipeline.input(event(key(72), 0, 0)), "");
        cancelTimedSlots(pipeline.table);
        // After the cancel, the slot still owns its key. A repeat at 40 ms is swallowed rather
        // than passed on.
        EXPECT_EQ(pipeline.input(event(key(72), 2, ms(40))), "") << "a repeat of the old press is still the slot's";
        SlotUpdate seen;
        // A new press of the same key, 500 ms later, reopens the slot as a new gesture. It does
        // not count as the release the slot was waiting for.
        EXPECT_EQ(pipeline.input(event(key(72), 0, ms(500)), &seen), "");
        EXPECT_EQ(seen.started, 1);
        play(pipeline, {{'u', "key_72", 550, c.atRelease}, {'t', "", 800, c.atDeadline}});
    }
}

TEST(TimedSlots, RecordsReplayAsPlainSwallowingRules)
{
    TimedSlot slot;
    slot.state = kSlotPressed;
    slot.event = event(key(65), 0, ms(5));
    slot.rule = timedRule("key_65", "blocked", TriggerKind::Double, "layer:once:3", 200);
    slot.useFallback = 1;
    SlotUpdate update;
    // The record takes the slot index, 4, and the time passed here, 99, in place of the press time
    // of 5, while keeping the event's input.
    appendSlotRecord(update, slot, 4, 0, ms(99), 0);
    ASSERT_EQ(update.count, 1);
    const SlotRecord& record = update.records[0];
    EXPECT_EQ(record.slot, 4);
    EXPECT_EQ(record.useFallback, 1);
    EXPECT_EQ(record.event.time, ms(99));
    EXPECT_EQ(record.event.input, key(65));
    // The record's rule targets the fallback layer, whose text gives 3 and whose index is 2. The
    // trigger is cleared and the original is suppressed, so a replay cannot open a slot again and
    // does not pass the source key through.
    EXPECT_EQ(record.rule.targetKind, vorna::core::TargetKind::Layer);
    EXPECT_EQ(record.rule.layerIndex, 2);
    EXPECT_EQ(record.rule.trigger, TriggerKind::None);
    EXPECT_TRUE(record.rule.suppressOriginal);

    slot.useFallback = 0;
    slot.rule = timedRule("key_65", "unchanged", TriggerKind::HoldTap, "key_67", 200);
    // The new record is appended after the first one, at index 1.
    appendSlotRecord(update, slot, 4, 1, ms(99), 0);
    // With the main target chosen and set to "unchanged", the record sends the source key, key_65,
    // as a plain key output.
    EXPECT_EQ(update.records[1].rule.targetKind, vorna::core::TargetKind::KeyOutput);
    EXPECT_EQ(update.records[1].rule.output, key(65));
}

} // namespace

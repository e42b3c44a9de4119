// Our installations of the hooks, tried against a model of the system's chain: one input stream,
// first in first out, for the user's keys and buttons, another program's keys, what this program
// sends again and its probes; the installations of each kind, newest first, each in the chain until
// the thread takes it out or the system removes it for a call it gave up on; the system's key state
// and last input, which only what passes the whole chain changes. An event meets the installations
// that were in the chain when it entered and still are, newest first, one event at a time. After
// every event the thread does what the order keeping says: it takes installations out (the system
// answering whether each was still there), recovers a kind that missed input, puts spares in, sends
// their probes and what waits to go again, each to the end of the stream. What must hold, whatever
// happens: a probe is never handled as input; the engine handles each of the user's events once and
// in the order they came, or the event went by unseen and its kind is recovered before the engine
// handles another of the user's; a kind is recovered only as often as the system dropped one of its
// installations; at the end one installation of each kind serves, every dropped one is out, and
// where the system dropped nothing, nothing was recovered and every kind kept its first.
#include "engine/hook_thread/order/input_order.h"
#include "engine/mapping/hook_keys.h"
#include "engine/mapping/injection_marker.h"

#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vorna::windows;

constexpr HookKind K = HookKind::Keyboard;
constexpr HookKind M = HookKind::Mouse;
constexpr std::uint64_t kMs = 1000;
constexpr std::uint64_t kStart = 1'000'000'000;
constexpr std::uint64_t kTick = 5'000'000;
constexpr ULONG_PTR kPeerMarker = 0x5045455250454552; // another program marks its own input

struct ModelKeyState final : SystemKeyState {
    std::bitset<256> held;
    bool down(std::uint16_t code) const override { return held.test(code); }
};

class ChainModel {
public:
    enum class Source : std::uint8_t { User, Another, Copy, Probe };
    struct Event {
        HookKind kind = K;
        Source source = Source::User;
        std::uint16_t code = 0; // a key's, or a button's key-state code (the probe's key; 0 a move)
        bool up = false;
        int number = 0;         // the user's event it is (a copy sent again shares it)
        DWORD time = 0;         // its time stamp
        std::uint64_t arrived = 0;
        std::uint32_t tag = 0;  // a probe's
        INPUT sent{};           // a copy: as it was sent
        int recoveriesAtEntry = 0;
    };
    // How late the thread answers the first call an event meets: 298 ms after the system offered
    // it, which the system takes, or 302 ms, after it gave up, removed that installation and passed
    // the event on; the clock cannot tell the two apart.
    enum class Late { No, Taken, GivenUp };

    ChainModel()
    {
        order->started(&m_keys, 0, 300);
        order->retrievalBegan(m_at);
        order->retrievalBegan(m_at);
        for (const HookKind kind : {K, M})
            m_chain[std::size_t(kind)].push_back(Installation{m_next++, 0, true});
    }

    // ---- What enters the stream
    // The user presses, or lets go of, a key or button of `kind`.
    void user(HookKind kind, std::uint16_t code)
    {
        m_at += kMs; // a millisecond apart at least
        Event event;
        event.kind = kind;
        event.code = code;
        event.up = m_userDown.test(code);
        m_userDown.flip(code);
        event.number = ++m_users;
        stamp(event);
        m_stream.push_back(event);
    }
    // Another program's key, injected unmarked.
    void another(std::uint16_t code)
    {
        m_at += kMs;
        Event event;
        event.source = Source::Another;
        event.code = code;
        event.up = m_otherDown.test(code);
        m_otherDown.flip(code);
        stamp(event);
        m_stream.push_back(event);
    }
    bool streamWaits() const { return !m_stream.empty(); }

    // ---- The stream moves: its next event passes the chain. `dropAt` (an installation's id): the
    // thread stands still as the event meets it, the system gives up on that call, removes it and
    // passes the event on; `late`: how late the first call it meets is answered.
    void pass(std::uint32_t dropAt = 0, Late late = Late::No)
    {
        if (m_stream.empty())
            return;
        const Event event = m_stream.front();
        m_stream.pop_front();
        log += "\n" + describe(event) + " meets";
        std::vector<std::uint32_t> meets;
        for (const Installation& in : m_chain[std::size_t(event.kind)])
            meets.push_back(in.id);
        for (const std::uint32_t id : meets)
            log.append(" ").append(std::to_string(id));
        if (dropAt != 0)
            log.append(", given up at ").append(std::to_string(dropAt));
        if (late != Late::No)
            log += late == Late::Taken ? ", answered late" : ", answered after the system gave up";
        bool swallowed = false;
        bool handled = false;
        bool standing = dropAt != 0;
        for (const std::uint32_t id : meets) {
            Installation* in = findIn(event.kind, id);
            if (in == nullptr || !in->present)
                continue; // taken out, or removed by the system
            if (id == dropAt) {
                in->present = false; // given up on: the event goes on without it
                ++m_drops[std::size_t(event.kind)];
                continue;
            }
            if (standing) {
                // The thread runs again as the event waits at this one.
                order->stoodStill(400 * kMs, 400 * kMs, m_at);
                standing = false;
            }
            const Late answered = std::exchange(late, Late::No);
            const CallDecision decision = call(*in, event, answered == Late::Taken ? 298 : answered == Late::GivenUp ? 302 : 0);
            log += ", " + std::to_string(id) + " " + actionName(decision.action);
            if (answered == Late::GivenUp) {
                in->present = false;
                ++m_drops[std::size_t(event.kind)];
            }
            if (event.source == Source::Probe) {
                // Never input: passed on, swallowed, or (one so old its tag is forgotten) passed as ours.
                EXPECT_TRUE(decision.action == CallAction::PassUntouched || decision.action == CallAction::SwallowProbe ||
                            decision.action == CallAction::PassAsOwn)
                    << "a probe handled as input" << log;
                if (decision.action == CallAction::SwallowProbe && answered != Late::GivenUp) {
                    swallowed = true;
                    break;
                }
                continue;
            }
            if (decision.action == CallAction::PassUntouched || decision.action == CallAction::PassAsOwn)
                continue;
            handled = true;
            if (decision.action == CallAction::HandleAsUser)
                handledByTheEngine(event);
            EXPECT_FALSE(event.source == Source::Another && decision.action == CallAction::HandleAsUser)
                << "another program's input handled as the user's" << log;
            if (answered == Late::GivenUp) {
                // The system went on without the answer: what the engine meant to handle when it
                // came back reaches the system unhandled.
                if (decision.action == CallAction::Defer && event.number != 0)
                    unseen(event);
                continue;
            }
            if (decision.action == CallAction::Defer) {
                swallowed = true;
                if (event.number != 0)
                    m_out.emplace_back(event.code | (event.up ? 0x100 : 0), event.number);
                break; // swallowed, to come back once what goes before it has gone
            }
        }
        if (standing)
            order->stoodStill(400 * kMs, 400 * kMs, m_at); // the thread runs again after the event passed
        if (!swallowed)
            reachesTheSystem(event);
        if (!swallowed && !handled && event.number != 0 && event.source != Source::Copy)
            unseen(event);
        else if (!swallowed && !handled && event.source == Source::Copy && event.number != 0 && !m_handled.count(event.number))
            unseen(event); // deferred, and back past every installation of ours
        if (event.kind == K && event.source == Source::User)
            m_rawKeys.push_back(event.arrived); // read by the thread in its loop, a little later
        carryOut();
    }
    // The thread hangs while the next `events` pass: the system gives up on every installation of
    // ours each meets and removes it; they go by unseen. The thread notices once it runs again.
    void hang(int events)
    {
        log += "\nhang";
        for (int n = 0; n < events && !m_stream.empty(); ++n) {
            const Event event = m_stream.front();
            m_stream.pop_front();
            log += "\n  " + describe(event) + " goes by unseen";
            for (Installation& in : m_chain[std::size_t(event.kind)]) {
                if (in.present) {
                    in.present = false;
                    ++m_drops[std::size_t(event.kind)];
                }
            }
            reachesTheSystem(event);
            if (event.number != 0 && (event.source != Source::Copy || !m_handled.count(event.number)))
                unseen(event);
            if (event.kind == K && event.source == Source::User)
                m_rawKeys.push_back(event.arrived);
        }
        runsAgain();
    }
    // The thread stands still with nothing offered, then runs again.
    void runsAgain()
    {
        log += "\nruns again";
        m_at += 400 * kMs;
        order->stoodStill(400 * kMs, 400 * kMs, m_at);
        carryOut();
    }
    // The thread runs on with nothing offered, long enough to judge every call in doubt.
    void timePasses()
    {
        log += "\ntime passes";
        for (int n = 0; n < 5; ++n) {
            m_at += 150 * kMs;
            order->retrievalBegan(m_at);
            carryOut();
        }
    }
    // The agent's look at the hooks, off the hook path: input that reached the system after every
    // call an installation of ours served.
    void agentLooks()
    {
        log += "\nthe agent looks";
        m_at += 500 * kMs;
        order->retrievalBegan(m_at);
        m_unseenSince = m_lastInput;
        carryOut();
    }

    // ---- What the model tells
    bool dropped() const { return m_drops[0] + m_drops[1] != 0; }
    std::uint8_t unseenNotRecovered() const { return m_unseen; }
    std::size_t installations(HookKind kind) const { return m_chain[std::size_t(kind)].size(); }
    bool allPresent() const
    {
        for (const auto& chain : m_chain) {
            for (const Installation& in : chain)
                if (!in.present)
                    return false;
        }
        return true;
    }
    std::uint32_t newest(HookKind kind) const { return m_chain[std::size_t(kind)].front().id; }
    bool inChain(HookKind kind, std::uint32_t id) const
    {
        const auto& chain = m_chain[std::size_t(kind)];
        return std::any_of(chain.begin(), chain.end(), [&](const Installation& in) { return in.id == id; });
    }
    int recoveries(HookKind kind) const { return m_recoveries[std::size_t(kind)]; }
    int drops(HookKind kind) const { return m_drops[std::size_t(kind)]; }
    bool probeKeyDown() const { return m_keys.held.test(kProbeKey); }
    std::vector<int> neverHandled() const
    {
        std::vector<int> missing;
        for (int n = 1; n <= m_users; ++n) {
            if (!m_handled.count(n) && !m_lost.count(n))
                missing.push_back(n);
        }
        return missing;
    }

    std::atomic<std::uint64_t> counted{0};
    std::unique_ptr<InputOrder> order = std::make_unique<InputOrder>(counted);
    std::string log; // what happened, for a script that fails

private:
    struct Installation {
        std::uint32_t id;
        std::uint8_t procedure;
        bool present; // the system still has it
    };

    std::uint64_t tick() const { return kTick + (m_at - kStart) / kMs; }
    void stamp(Event& event)
    {
        event.arrived = tick();
        event.time = event.time != 0 ? event.time : DWORD(event.arrived);
        event.recoveriesAtEntry = m_recoveries[std::size_t(event.kind)];
    }
    Installation* findIn(HookKind kind, std::uint32_t id)
    {
        for (Installation& in : m_chain[std::size_t(kind)])
            if (in.id == id)
                return &in;
        return nullptr;
    }
    static std::string describe(const Event& event)
    {
        static constexpr const char* kSources[] = {"", "another's ", "copy of ", "probe "};
        std::string text = kSources[std::size_t(event.source)];
        text += event.kind == K ? "key " : "mouse ";
        text += std::to_string(event.code) + (event.up ? " up" : " down");
        if (event.number != 0)
            text += " #" + std::to_string(event.number);
        return text;
    }
    static const char* actionName(CallAction action)
    {
        static constexpr const char* kNames[] = {"passes", "passes as own", "swallows its probe", "defers", "handles",
                                                 "handles as another's"};
        return kNames[std::size_t(action)];
    }
    CallDecision call(const Installation& in, const Event& event, int lateMs)
    {
        if (lateMs != 0) {
            m_at += std::uint64_t(lateMs) * kMs;
        } else {
            m_at += kMs;
            order->retrievalBegan(m_at - kMs / 2);
        }
        const bool injected = event.source != Source::User;
        const bool marked = event.source == Source::Copy || event.source == Source::Probe;
        const ULONG_PTR extra = event.source == Source::Copy
                                    ? (event.sent.type == INPUT_KEYBOARD ? event.sent.ki.dwExtraInfo : event.sent.mi.dwExtraInfo)
                                : marked                            ? ULONG_PTR(kInjectionMarker)
                                : event.source == Source::Another ? kPeerMarker
                                                                    : 0;
        const bool move = event.source == Source::Probe && event.kind == M;
        m_key = KBDLLHOOKSTRUCT{event.code, event.source == Source::Probe ? event.tag : event.code,
                                DWORD((event.up ? LLKHF_UP : 0) | (injected ? LLKHF_INJECTED : 0)), event.time, extra};
        m_mouse = MSLLHOOKSTRUCT{};
        m_mouse.flags = injected ? LLMHF_INJECTED : 0;
        m_mouse.time = event.time;
        m_mouse.dwExtraInfo = extra;
        const WPARAM message = move                     ? WPARAM(WM_MOUSEMOVE)
                               : event.kind == K         ? WPARAM(event.up ? WM_KEYUP : WM_KEYDOWN)
                               : event.code == VK_LBUTTON ? WPARAM(event.up ? WM_LBUTTONUP : WM_LBUTTONDOWN)
                                                          : WPARAM(event.up ? WM_RBUTTONUP : WM_RBUTTONDOWN);
        HookCall call;
        call.facts = HookCallFacts{event.kind, injected ? CallOrigin::Injected : CallOrigin::User, event.time,
                                   std::uint16_t(move ? 0 : event.code), event.up, tick(), m_at, in.procedure};
        call.record = event.kind == K ? HookRecord{&m_key, nullptr, message, !injected}
                                      : HookRecord{nullptr, &m_mouse, message, !injected};
        if (injected) {
            call.returns = !move;
            call.marked = isOwnInjection(extra, true);
            if (event.source == Source::Probe)
                call.probeTag = event.tag;
        }
        const CallDecision decision = order->beginCall(call);
        const bool swallows = decision.action == CallAction::Defer || decision.action == CallAction::SwallowProbe;
        order->callAnswered(swallows, m_at + 100);
        return decision;
    }
    void handledByTheEngine(const Event& event)
    {
        if (event.number == 0)
            return;
        EXPECT_EQ(m_handled.count(event.number), 0u) << "#" << event.number << " handled twice" << log;
        EXPECT_GT(event.number, m_lastHandled) << "#" << event.number << " handled out of its order" << log;
        // A loss of its own kind is recovered before then. One of the other kind may be found only
        // by a probe behind this event in the stream.
        EXPECT_EQ(m_unseen & hookBit(event.kind), 0) << "#" << event.number << " handled before a loss of its kind was recovered" << log;
        m_handled.insert(event.number);
        m_lastHandled = std::max(m_lastHandled, event.number);
    }
    void unseen(const Event& event)
    {
        // An event that entered the chain before a recovery of its kind could only reach the lost
        // installation: that recovery read the system after it.
        if (m_recoveries[std::size_t(event.kind)] == event.recoveriesAtEntry)
            m_unseen |= hookBit(event.kind);
        m_lost.insert(event.number);
        log += ", unseen";
    }
    void reachesTheSystem(const Event& event)
    {
        if (event.code != 0)
            m_keys.held.set(event.code, !event.up);
        m_lastInput = std::max(m_lastInput, event.arrived);
    }
    // After the call: the judgement, the thread's look, what the order keeping takes out (the
    // system answering), what is recovered, the spares and probes, and what waits goes out.
    void carryOut()
    {
        m_at += kMs;
        order->threadRan(m_at);
        LoopPass pass;
        pass.tickMs = tick();
        pass.nowUs = m_at;
        pass.rawKeys = m_rawKeys.data();
        pass.rawKeyCount = m_rawKeys.size();
        pass.unseenSinceTick = std::exchange(m_unseenSince, 0);
        pass.look = true;
        pass.lastInputTick = m_lastInput;
        order->passed(pass);
        m_rawKeys.clear();
        for (HookStep step; (step = order->nextHookStep(HookWork::Due, tick(), m_at)).kind != HookStep::Kind::None;)
            order->hookStepDone(step, carryOut(step));
        flush();
    }
    HookStepDone carryOut(const HookStep& step)
    {
        HookStepDone done;
        switch (step.kind) {
        case HookStep::Kind::TakeOut:
            done.wasGone = takeOut(step.hook, step.procedure);
            done.tickMs = tick();
            break;
        case HookStep::Kind::LetGo:
            for (std::uint16_t code = 1; code < 256; ++code)
                if (step.codes.test(code))
                    m_keys.held.reset(code); // the thread lets them go
            break;
        case HookStep::Kind::Recover:
            recovered(step.recovery.lost);
            break;
        case HookStep::Kind::PutIn:
            m_at += kMs;
            done.nowUs = m_at;
            putSpareIn(step.hook, step.procedure);
            break;
        case HookStep::Kind::SendProbe:
            sendProbe(step.hook, step.tag);
            done.nowUs = m_at;
            break;
        case HookStep::Kind::ServeCalls:
        case HookStep::Kind::None:
            break;
        }
        return done;
    }
    void recovered(std::uint8_t now)
    {
        log += "\nrecover " + std::to_string(now);
        for (const HookKind kind : {K, M}) {
            if ((now & hookBit(kind)) == 0)
                continue;
            ++m_recoveries[std::size_t(kind)];
            EXPECT_LE(m_recoveries[std::size_t(kind)], m_drops[std::size_t(kind)])
                << "a recovery where the system dropped nothing" << log;
        }
        m_unseen &= std::uint8_t(~now);
    }
    // Returns whether the system had removed it already.
    bool takeOut(HookKind kind, std::uint8_t procedure)
    {
        auto& chain = m_chain[std::size_t(kind)];
        const auto it = std::find_if(chain.begin(), chain.end(), [&](const Installation& in) { return in.procedure == procedure; });
        EXPECT_NE(it, chain.end()) << "the order keeping took out what is not in";
        if (it == chain.end())
            return false;
        const bool gone = !it->present;
        log += std::string("\ntake out ") + (kind == K ? "key " : "mouse ") + std::to_string(it->id) + (gone ? " (gone)" : "");
        chain.erase(it);
        return gone;
    }
    void putSpareIn(HookKind kind, std::uint8_t procedure)
    {
        log += std::string("\nspare ") + (kind == K ? "key " : "mouse ") + std::to_string(m_next);
        auto& chain = m_chain[std::size_t(kind)];
        chain.insert(chain.begin(), Installation{m_next++, procedure, true});
    }
    // As the thread sends it: both events of a probe in one SendInput, to the end of the stream.
    void sendProbe(HookKind kind, std::uint32_t tag)
    {
        for (const bool second : {false, true}) {
            Event probe;
            probe.kind = kind;
            probe.source = Source::Probe;
            probe.code = kind == K ? kProbeKey : 0;
            probe.up = kind == K && second;
            probe.tag = tag;
            probe.time = kind == K ? 0 : tag;
            stamp(probe);
            m_stream.push_back(probe);
        }
        log += std::string("\nprobe ") + (kind == K ? "key" : "mouse");
    }
    // What the order keeping lets go now goes out again, as the output side sends it.
    void flush()
    {
        for (int batches = 0; batches < 64; ++batches) {
            const NextBatch next = order->nextBatch();
            if (next.entry == nullptr)
                break;
            const vorna::core::OutputBatch batch = next.entry->batch;
            for (std::uint64_t i = 0; i < batch.count; ++i) {
                const vorna::core::OutputEvent& queued = batch.events[i];
                if (queued.resend == vorna::core::kEngineOutput)
                    continue;
                const HeldBackTurn turn = order->depart(queued);
                if (turn.leave == Leave::Wait) {
                    order->sent(SendReport::stopped(batch, i));
                    return;
                }
                if (turn.leave != Leave::Send)
                    continue;
                order->sent(SendReport::heldBack(turn.departure, true));
                m_stream.push_back(copyOf(turn.departure));
            }
        }
        order->sent(SendReport::flushEnded(tick()));
    }
    Event copyOf(const Departure& departure)
    {
        const HeldBackStore::Entry& entry = *departure.entry;
        const INPUT& input = entry.held.input;
        const bool keyboard = input.type == INPUT_KEYBOARD;
        Event event;
        event.kind = keyboard ? K : M;
        event.source = Source::Copy;
        event.sent = input;
        event.up = entry.phase == vorna::core::kPhaseUp;
        const DWORD flags = input.mi.dwFlags;
        event.code = keyboard                                                     ? std::uint16_t(input.ki.wVk)
                     : (flags & (MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP)) != 0 ? VK_LBUTTON
                                                                                  : VK_RBUTTON;
        event.time = keyboard ? input.ki.time : input.mi.time;
        stamp(event);
        // The user's event it is: the one sent of this key and direction, oldest first.
        for (auto it = m_out.begin(); it != m_out.end(); ++it) {
            if (it->first == (event.code | (event.up ? 0x100 : 0))) {
                event.number = it->second;
                m_out.erase(it);
                break;
            }
        }
        return event;
    }

    ModelKeyState m_keys;
    std::array<std::vector<Installation>, 2> m_chain;
    std::deque<Event> m_stream;
    std::vector<std::uint64_t> m_rawKeys;
    std::uint32_t m_next = 1;
    std::uint64_t m_at = kStart;
    std::uint64_t m_lastInput = 0;
    std::uint64_t m_unseenSince = 0; // the agent's look: input went by every hook of ours unseen since then
    std::uint8_t m_unseen = 0;
    std::bitset<256> m_userDown;
    std::bitset<256> m_otherDown;
    int m_users = 0;
    int m_lastHandled = 0;
    std::set<int> m_handled;
    std::set<int> m_lost;
    std::array<int, 2> m_recoveries{};
    std::array<int, 2> m_drops{};
    std::vector<std::pair<int, int>> m_out; // deferred and not back: key and direction, the user's event
    KBDLLHOOKSTRUCT m_key{};
    MSLLHOOKSTRUCT m_mouse{};
};

// Keys and buttons of the model: a few of each.
constexpr std::uint16_t kModelKeys[] = {65, 66, 67, 68};
constexpr std::uint16_t kModelButtons[] = {VK_LBUTTON, VK_RBUTTON};

// Everything in the stream passes; then the user types a key and clicks, which pass too.
void settle(ChainModel& chain)
{
    for (int n = 0; n < 2; ++n) {
        while (chain.streamWaits())
            chain.pass();
        chain.timePasses();
        chain.user(K, 90);
        chain.user(M, VK_RBUTTON);
        chain.user(K, 90);
        chain.user(M, VK_RBUTTON);
    }
    while (chain.streamWaits())
        chain.pass();
    chain.timePasses();
}

// Events of both kinds, some of whose first calls are answered about the time-out (taken by the
// system, in doubt for the clock): spares go in and their probes find the first installations
// there, so that every kind ends with its first installation and nothing is recovered.
TEST(HookChainModel, WhereNothingWasDroppedEveryKindKeepsItsFirstInstallation)
{
    ChainModel chain;
    for (int n = 0; n < 24; ++n) {
        const HookKind kind = n % 3 == 2 ? M : K;
        chain.user(kind, kind == K ? kModelKeys[n % 4] : kModelButtons[n % 2]);
        chain.pass(0, n % 5 == 1 ? ChainModel::Late::Taken : ChainModel::Late::No);
        while (chain.streamWaits())
            chain.pass();
    }
    EXPECT_EQ(chain.installations(K), 1u) << chain.log;
    EXPECT_EQ(chain.installations(M), 1u);
    EXPECT_TRUE(chain.inChain(K, 1)) << "the keyboard's first installation kept its place" << chain.log;
    EXPECT_TRUE(chain.inChain(M, 2));
    EXPECT_EQ(chain.recoveries(K) + chain.recoveries(M), 0);
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
    EXPECT_FALSE(chain.probeKeyDown());
}

// The thread hangs while the user types, clicks, or both: the system drops the hooks those events
// met. As the thread runs again a probe of each kind goes out; each finds its installation there or
// gone, and every loss is recovered before the user's next event, which is handled.
TEST(HookChainModel, EveryLossOfAHangIsRecoveredBeforeTheUsersNextEvent)
{
    const struct {
        const char* what;
        std::vector<HookKind> inTheHang;
        std::uint8_t lost;
    } cases[] = {
        {"a key", {K, K}, hookBit(K)},
        {"a click", {M, M}, hookBit(M)},
        {"a key, then a click", {K, K, M}, kBothHooks},
        {"a click, then a key", {M, K}, kBothHooks},
    };
    for (const auto& c : cases) {
        for (const HookKind next : {K, M}) {
            SCOPED_TRACE(std::string(c.what) + (next == K ? ", then a key" : ", then a click"));
            ChainModel chain;
            const std::uint32_t first[] = {chain.newest(K), chain.newest(M)};
            for (const HookKind kind : c.inTheHang)
                chain.user(kind, kind == K ? 65 : VK_LBUTTON);
            chain.hang(int(c.inTheHang.size()));
            chain.user(next, next == K ? 66 : VK_RBUTTON);
            while (chain.streamWaits())
                chain.pass();
            EXPECT_EQ(chain.unseenNotRecovered(), 0) << chain.log;
            EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
            for (const HookKind kind : {K, M}) {
                const bool lost = (c.lost & hookBit(kind)) != 0;
                EXPECT_EQ(chain.recoveries(kind), lost ? 1 : 0) << chain.log;
                EXPECT_EQ(chain.installations(kind), 1u) << chain.log;
                EXPECT_EQ(chain.newest(kind) == first[std::size_t(kind)], !lost) << "the spare serves where it was lost";
            }
            EXPECT_FALSE(chain.probeKeyDown()) << "the probe's key never stays down";
        }
    }
}

// A call answered about the time-out, which the system gave up on after all: the clock cannot
// tell, so a spare goes in, and its probe, behind the next key in the stream, finds the old one
// gone. The key before the probe went by unseen; everything after it is handled, after the
// recovery.
TEST(HookChainModel, ASpareServesOnceItsProbeShowsTheOneBeforeItGone)
{
    ChainModel chain;
    chain.user(K, 65);
    chain.user(K, 66); // already in the stream, ahead of the probe
    chain.pass(0, ChainModel::Late::GivenUp);
    ASSERT_EQ(chain.installations(K), 2u) << "a spare went in" << chain.log;
    const std::uint32_t spare = chain.newest(K);
    chain.user(K, 66);
    chain.user(K, 65);
    while (chain.streamWaits())
        chain.pass();
    EXPECT_EQ(chain.recoveries(K), 1) << chain.log;
    EXPECT_EQ(chain.unseenNotRecovered(), 0) << chain.log;
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
    EXPECT_EQ(chain.installations(K), 1u);
    EXPECT_EQ(chain.newest(K), spare) << "the spare serves";
}

// A spare the system dropped as it met its own probe (the thread stood still again right then)
// served nothing: the installation behind it had the probe and serves on, the spare comes out gone,
// and nothing is recovered for it.
TEST(HookChainModel, ASpareTheSystemDroppedServedNothingAndResetsNothing)
{
    ChainModel chain;
    chain.user(K, 65);
    chain.pass(0, ChainModel::Late::Taken); // the system took it; the clock cannot tell: a doubt
    ASSERT_EQ(chain.installations(K), 2u) << "a spare went in" << chain.log;
    chain.pass(chain.newest(K)); // its probe meets it as the thread stands still
    settle(chain);
    EXPECT_EQ(chain.drops(K), 1) << chain.log;
    EXPECT_EQ(chain.recoveries(K), 0) << "the spare served nothing" << chain.log;
    EXPECT_TRUE(chain.inChain(K, 1)) << "the first installation serves on" << chain.log;
    EXPECT_EQ(chain.installations(K), 1u) << chain.log;
    EXPECT_TRUE(chain.allPresent()) << chain.log;
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
}

// X entered the stream before the thread hung while a click came, and waits at slow hooks ahead:
// the mouse's loss is found by its probe, and X reaches the keyboard's installation, which serves it;
// the keyboard is never recovered.
TEST(HookChainModel, AnEventOnItsWayReachesTheInstallationItEnteredWith)
{
    ChainModel chain;
    chain.user(M, VK_LBUTTON);
    chain.hang(1);
    chain.user(K, 65);
    while (chain.streamWaits())
        chain.pass();
    EXPECT_EQ(chain.recoveries(K), 0) << chain.log;
    EXPECT_EQ(chain.recoveries(M), 1) << chain.log;
    EXPECT_TRUE(chain.inChain(K, 1));
    EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << chain.log;
}

// Random scripts against the model: the user's keys and clicks, another program's keys, calls
// answered about the time-out, calls the system gives up on, hangs over several events, stand-stills
// with nothing offered, the agent's look, and input deferred and sent again, all in one stream.
// Each script ends with events of each kind. A seed that fails is named.
TEST(HookChainModel, RandomScriptsAgainstTheChain)
{
    // VORNA_CHAIN_SEEDS: "first-last", or one seed to look at it.
    const char* range = std::getenv("VORNA_CHAIN_SEEDS");
    char* end = nullptr;
    const std::uint32_t first = range ? std::uint32_t(std::strtoul(range, &end, 10)) : 1;
    const std::uint32_t last = range ? *end == '-' ? std::uint32_t(std::strtoul(end + 1, nullptr, 10)) : first : 400;
    for (std::uint32_t seed = first; seed <= last && !testing::Test::HasFailure(); ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
        ChainModel chain;
        const auto userEvent = [&] {
            const HookKind kind = pick(3) == 0 ? M : K;
            chain.user(kind, kind == K ? kModelKeys[pick(4)] : kModelButtons[pick(2)]);
        };
        for (int step = 0; step < 60 && !testing::Test::HasFailure(); ++step) {
            switch (pick(10)) {
            case 0:
            case 1: // the user types or clicks
                userEvent();
                break;
            case 2: // the thread hangs while the next events come
                for (int n = 1 + pick(3); n-- > 0;)
                    userEvent();
                chain.hang(1 + pick(3));
                break;
            case 3: { // the thread stands still with nothing offered: what serves a kind stays
                const std::uint32_t serving[] = {chain.newest(K), chain.newest(M)};
                const bool intact = chain.allPresent() && !chain.streamWaits();
                chain.runsAgain();
                while (intact && chain.streamWaits())
                    chain.pass();
                if (intact) {
                    EXPECT_EQ(chain.newest(K), serving[0]) << "moved after an idle stand-still" << chain.log;
                    EXPECT_EQ(chain.newest(M), serving[1]) << chain.log;
                }
                break;
            }
            case 4:
                chain.agentLooks();
                break;
            case 5:
                chain.another(std::uint16_t(70 + pick(2)));
                break;
            case 6:
                chain.timePasses();
                break;
            default: { // the stream moves; its next call answered late, or given up on
                if (!chain.streamWaits())
                    userEvent();
                const bool drop = pick(8) == 0;
                const ChainModel::Late late =
                    drop || pick(5) != 0 ? ChainModel::Late::No : pick(3) == 0 ? ChainModel::Late::GivenUp : ChainModel::Late::Taken;
                chain.pass(drop ? chain.newest(pick(2) == 0 ? K : M) : 0, late);
                break;
            }
            }
        }
        settle(chain);
        EXPECT_EQ(chain.unseenNotRecovered(), 0) << "a loss never recovered" << chain.log;
        EXPECT_EQ(chain.neverHandled(), std::vector<int>{}) << "the user's events the engine never had" << chain.log;
        for (const HookKind kind : {K, M}) {
            EXPECT_EQ(chain.installations(kind), 1u) << "spares left" << chain.log;
            EXPECT_LE(chain.recoveries(kind), chain.drops(kind)) << chain.log;
        }
        EXPECT_TRUE(chain.allPresent()) << "a dropped installation never taken out" << chain.log;
        EXPECT_FALSE(chain.probeKeyDown()) << "the probe's key left down" << chain.log;
        if (!chain.dropped()) {
            EXPECT_TRUE(chain.inChain(K, 1) && chain.inChain(M, 2)) << "moved with nothing dropped" << chain.log;
        }
    }
}

} // namespace

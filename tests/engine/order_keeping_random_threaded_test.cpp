// A randomised run of typing on the simulated session that keeps finding what the tables miss:
// keys rolled into hold-tap keys of every outcome (a key, a layer, nothing at all), a key with
// repeats in the report of its press, wheel notches of one spin, the pointer moving between
// keys, one or two hooks of other programs ahead of ours slow by up to the time-out, other
// programs' keyboard and mouse hooks that keep a quarter of their calls for up to twice the
// time-out (the session drops them then) and put themselves back in every 250 ms, another
// program's hook ahead of ours that takes one key as its hotkey and holds another back for half a
// second to two before it sends it on (putting itself back in every 250 ms too), another program's
// keys stamped long before now, and the hook thread standing still for up to twice the time-out,
// and around it, twice in a row, with keys and clicks typed meanwhile, at random points. After
// each run every press reached the system once and in order, every key pairs up and nothing is
// down, the hotkey reached the system only where that program left it alone (met too late to be
// its own) and the held key did once a press, a hotkey tool that put its hook in once, after the
// agent's, had every tap of its own hotkey and, where nothing of ours was dropped, kept the agent's
// hooks behind its own, and a hook of
// ours was recovered only where the session really dropped one. A failure names its seed and
// shows what the engine held. `make test` runs a short fixed set of seeds; a longer run is one
// command:
//   VORNA_ORDER_SEEDS=1-500 build/test/tests/engine/engine_threaded_tests --gtest_filter='OrderKeepingRandom.*'
#include "engine_test_support.h"
#include "foreign_hook.h"
#include "live_session.h"
#include "order_inspection.h"

#include "engine/hook_thread/input_thread.h"
#include "platform/sim/driver/driver.h"
#include "tests/support/output_notation.h"
#include "core/agent_protocol.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

namespace vorna::enginetest {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;
using core::TriggerKind;

constexpr DWORD kTimeOutMs = 300;

// The keys of a run: A types B; H, J and G are hold-taps (held 200 ms: right Ctrl, layer 2 where K
// types L, layer 3 which sends nothing); the wheel turned down types M; C, D, K and the back
// button pass; X is another program's; F9 is another program's hotkey and F10 a key it holds back.
constexpr unsigned kA = 65, kC = 67, kD = 68, kG = 71, kH = 72, kJ = 74, kK = 75, kX = 88, kF9 = 120, kF10 = 121;

// What a key that reached the system stands for among the keys pressed ("key_66" for A's B).
std::string sourceOf(const std::string& output)
{
    static const std::map<std::string, std::string> kSources = {
        {"key_66", "key_65"}, {"key_163", "key_72"}, {"key_76", "key_75"}, {"key_77", "wheel_down"}};
    const auto found = kSources.find(output);
    return found != kSources.end() ? found->second : output;
}

// "+key_66/x" -> {'+', "key_66"}
std::pair<char, std::string> parse(const std::string& event)
{
    return {event[0], event.substr(1, event.find('/') - 1)};
}

// Another program's keyboard hook ahead of ours that keeps each key press for `perPress`.
std::unique_ptr<ForeignHook> slowHookAhead(std::chrono::milliseconds perPress)
{
    return std::make_unique<ForeignHook>(WH_KEYBOARD_LL, [perPress](DWORD, bool up, bool) {
        return ForeignHook::Verdict{up ? std::chrono::milliseconds(0) : perPress, false};
    });
}

// Other programs' keyboard and mouse hooks ahead of ours that keep a quarter of their calls for up
// to twice the time-out, never within 40 ms of it, and put themselves back in every 250 ms. The
// session drops them for the calls they keep past it (on a busy machine now and then for one kept
// a little short of it): those drops are not ours, which the session tells by the installing thread.
class StallingHooksAhead {
public:
    explicit StallingHooksAhead(std::uint32_t seed) : m_random(seed)
    {
        for (const int id : {WH_KEYBOARD_LL, WH_MOUSE_LL}) {
            m_hooks.push_back(std::make_unique<ForeignHook>(
                id, [this](DWORD, bool, bool) { return ForeignHook::Verdict{stall(), false}; },
                std::chrono::milliseconds(250)));
        }
    }

private:
    std::chrono::milliseconds stall()
    {
        std::lock_guard lock(m_mutex);
        if (m_random() % 4 != 0)
            return std::chrono::milliseconds(0);
        int ms = int(m_random() % (2 * kTimeOutMs));
        if (std::abs(ms - int(kTimeOutMs)) < 40)
            ms = int(kTimeOutMs) + 40;
        return std::chrono::milliseconds(ms);
    }

    std::mutex m_mutex;
    std::mt19937 m_random;
    std::vector<std::unique_ptr<ForeignHook>> m_hooks;
};

// Another program's keyboard hook ahead of ours that takes F9 as its hotkey (swallowed, never to
// reach the system) and holds F10 back, sending it on half a second to two later, as a program
// with triggers of its own does; it puts itself back in every 250 ms, keeping its last three
// installations in behind, so that a release on its way through the stalling hooks ahead still
// reaches it. What it sends carries its own mark.
class HotkeyProgram {
public:
    static constexpr ULONG_PTR kMark = 0x484F544B4559;

    explicit HotkeyProgram(std::uint32_t seed)
        : m_random(seed), m_sender([this] { send(); }),
          m_hook(WH_KEYBOARD_LL, [this](DWORD vk, bool up, bool) { return decide(vk, up); },
                 std::chrono::milliseconds(250), kMark, 3)
    {
    }
    ~HotkeyProgram()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_sender.join();
    }
    // Until what it holds back has gone on.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held.empty(); });
    }
    // Hotkey presses it left alone, come too late to be its own.
    int hotkeysLeftAlone()
    {
        std::lock_guard lock(m_mutex);
        return m_hotkeysLeftAlone;
    }

private:
    // Injected or not: with this program's hooks put back ahead of it, it meets the user's keys as
    // this program sent them again.
    ForeignHook::Verdict decide(DWORD vk, bool up)
    {
        if (vk != kF9 && vk != kF10)
            return {};
        std::lock_guard lock(m_mutex);
        // An event it let pass comes again to an older installation of its hook behind: decided once.
        const std::tuple<DWORD, bool, DWORD> event{vk, up, ForeignHook::eventTime()};
        if (std::exchange(m_lastPassed, event) == event)
            return {};
        // A key met long after it came may be one whose call the session gave up on and passed on
        // (the test's load can keep this thread from its hook that long): a careful program leaves
        // it alone, and its release with it, rather than have it twice.
        // Each press is decided on its own, and a release goes with the press it follows.
        std::deque<bool>& presses = vk == kF9 ? m_f9Presses : m_f10Presses;
        bool takes = false;
        if (up) {
            takes = !presses.empty() && presses.front();
            if (!presses.empty())
                presses.pop_front();
        } else {
            takes = GetTickCount() - ForeignHook::eventTime() <= kTimeOutMs / 2;
            presses.push_back(takes);
        }
        if (!takes) {
            if (vk == kF9 && !up)
                ++m_hotkeysLeftAlone;
            return {};
        }
        if (vk == kF10) {
            const auto later = std::chrono::milliseconds(500 + m_random() % 1500);
            const auto due = m_held.empty() ? std::chrono::steady_clock::now() + later : m_held.back().first;
            m_held.emplace_back(due, up);
            m_changed.notify_all();
        }
        return ForeignHook::Verdict{std::chrono::milliseconds(0), true};
    }
    void send()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_ending || !m_held.empty(); });
            if (m_held.empty())
                return;
            const auto [due, up] = m_held.front();
            if (!m_ending)
                m_changed.wait_until(lock, due, [&] { return m_ending; });
            lock.unlock();
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = WORD(kF10);
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            input.ki.dwExtraInfo = kMark;
            SendInput(1, &input, sizeof input);
            lock.lock();
            m_held.erase(m_held.begin());
            m_changed.notify_all();
        }
    }

    std::mt19937 m_random;
    std::deque<bool> m_f9Presses; // by press not yet released: whether it took it
    std::deque<bool> m_f10Presses;
    int m_hotkeysLeftAlone = 0;
    std::tuple<DWORD, bool, DWORD> m_lastPassed{};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<std::chrono::steady_clock::time_point, bool>> m_held;
    bool m_ending = false;
    std::thread m_sender;
    ForeignHook m_hook;
};

// A hotkey tool that puts its keyboard hook in once, after the agent's, and so is called before
// it: it takes F8 wherever it meets it, the user's or sent again by the agent. F8 never reaches the
// system, and where no hook of the agent's was dropped, the agent's hooks stay behind the tool's.
class HotkeyTool {
public:
    static constexpr unsigned kHotkey = 0x77;
    HotkeyTool()
        : m_hook(WH_KEYBOARD_LL, [this](DWORD vk, bool up, bool) {
              if (vk == kHotkey && !up)
                  ++m_taken;
              return ForeignHook::Verdict{std::chrono::milliseconds(0), vk == kHotkey};
          })
    {
    }
    int taken() const { return m_taken.load(); }
    DWORD threadId() const { return m_hook.threadId(); }

private:
    std::atomic<int> m_taken{0};
    ForeignHook m_hook;
};

// Every press reached the system once and in the order the keys were pressed (a hold-tap held into
// a layer may have sent nothing), and each key's presses and releases pair up; where the agent
// counted keys whose call it could not judge, up to that many may differ. Where the session really
// dropped a hook, what passed it meanwhile went unmapped and the reset that put it back let go of
// a trigger still undecided: then only no key is pressed twice. Empty when so.
std::string runVerdict(const Strings& pressed, const Strings& reached, std::uint64_t counted, bool hookDropped)
{
    Strings presses;
    std::map<std::string, bool> down;
    std::uint64_t unpaired = 0;
    for (const std::string& event : reached) {
        if (event.empty() || (event[0] != '+' && event[0] != '-'))
            continue;
        const auto [sign, key] = parse(event);
        bool& isDown = down[key];
        if (!isDown && sign == '-')
            ++unpaired; // a press while down is a repeat, and counts as the repeat typed
        isDown = sign == '+';
        if (sign == '+')
            presses.push_back(sourceOf(key));
    }
    const auto listed = [](const Strings& events) {
        std::string text;
        for (const std::string& e : events)
            text += " " + e;
        return text;
    };
    for (const auto& [key, isDown] : down) {
        if (isDown)
            return key + " stays down; reached:" + listed(reached);
    }
    std::uint64_t differences = 0;
    if (hookDropped) {
        std::map<std::string, long> extra;
        for (const std::string& key : presses)
            ++extra[key];
        for (const std::string& key : pressed)
            --extra[key];
        for (const auto& [key, n] : extra)
            differences += n > 0 ? std::uint64_t(n) : 0;
        unpaired = 0; // a release the reset let go of ahead of the user's
    } else {
        // Presses missing, extra or out of place: what the longest common order leaves out of the
        // two (a press of J or G left out of what reached the system costs nothing: its hold into a
        // layer sends nothing).
        std::vector<std::vector<std::uint16_t>> common(pressed.size() + 1, std::vector<std::uint16_t>(presses.size() + 1));
        for (std::size_t i = pressed.size(); i-- > 0;) {
            for (std::size_t j = presses.size(); j-- > 0;) {
                common[i][j] = pressed[i] == presses[j]
                                   ? std::uint16_t(common[i + 1][j + 1] + 1)
                                   : std::max(common[i + 1][j], common[i][j + 1]);
            }
        }
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < pressed.size() || j < presses.size()) {
            if (i < pressed.size() && j < presses.size() && pressed[i] == presses[j]) {
                ++i;
                ++j;
            } else if (j == presses.size() || (i < pressed.size() && common[i + 1][j] >= common[i][j + 1])) {
                if (pressed[i] != "key_74" && pressed[i] != "key_71")
                    ++differences;
                ++i;
            } else {
                ++differences;
                ++j;
            }
        }
    }
    if (differences + unpaired > 2 * counted) {
        std::string text = std::to_string(differences) + " presses out of place and " + std::to_string(unpaired) +
                           " unpaired with " + std::to_string(counted) + " counted" +
                           (hookDropped ? " (a hook was dropped)" : "") + "; pressed:";
        for (const std::string& key : pressed)
            text += " " + key;
        text += "; reached:" + listed(reached);
        return text;
    }
    return {};
}

// Injects events on a thread of its own, in the order given, without waiting for them to pass:
// while the hook thread stands still it may hold the session's lock, and the test goes on
// meanwhile, ending the stand-still when it means to.
class Injector {
public:
    explicit Injector(sim::SessionApi& session) : m_session(session), m_thread([this] { run(); }) {}
    ~Injector()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void inject(const std::vector<Physical>& events)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(events);
        }
        m_changed.notify_all();
    }
    // Waits until everything given has been handed to the session.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_ending || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            const std::vector<Physical> events = std::move(m_waiting.front());
            m_waiting.erase(m_waiting.begin());
            m_busy = true;
            lock.unlock();
            m_session.inject(events, false);
            lock.lock();
            m_busy = false;
            m_changed.notify_all();
        }
    }

    sim::SessionApi& m_session;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::vector<Physical>> m_waiting;
    bool m_busy = false;
    bool m_ending = false;
    std::thread m_thread;
};

class OrderKeepingRandom : public LiveSession {
protected:
    void SetUp() override
    {
        LiveSession::SetUp();
        session.setHookTimeout(kTimeOutMs);
        layers->enabled = 1;
        const core::CompiledRule remap = rule("key_65", "key_66");
        const core::CompiledRule wheel = rule("wheel_down", "key_77");
        layers->layers[0] = snapshot({remap, wheel, timedRule("key_72", "key_163", TriggerKind::HoldTap, "key_72", 200),
                                      timedRule("key_74", "layer:hold:2", TriggerKind::HoldTap, "key_74", 200),
                                      timedRule("key_71", "layer:hold:3", TriggerKind::HoldTap, "key_71", 200)});
        layers->layers[1] = snapshot({remap, wheel, rule("key_75", "key_76")});
        layers->layers[2] = snapshot({remap, wheel});
        ASSERT_TRUE(start(layers->layers[0]));
        tickHealth();
    }

    // A hook the session dropped is found by a probe as soon as anything raises a doubt: a key and
    // a button held across the agent's tick make sure of it, so that no run leaves it to the next.
    static DWORD ourHookThread() { return windows::InputThread::activeBackend.load()->m_state.threadId.load(); }

    void settleHooks(Strings& pressed)
    {
        const DWORD hookThread = ourHookThread();
        const auto ours = [&](sim::HookKind kind) {
            const std::vector<sim::HookInfo> hooks = session.hooks();
            return std::any_of(hooks.begin(), hooks.end(), [&](const sim::HookInfo& hook) {
                return hook.kind == kind && hook.threadId == hookThread;
            });
        };
        for (int attempt = 0; attempt < 50 && !(ours(sim::HookKind::Keyboard) && ours(sim::HookKind::Mouse) && chainSettled());
             ++attempt) {
            sim::Driver::passTime(200);
            session.inject({keyDown(kC), buttonDown(4)}, true);
            pressed.push_back("key_67");
            pressed.push_back(test::buttonText('+', 4).substr(1));
            sim::Driver::passTime(60);
            session.inject({keyUp(kC), buttonUp(4)}, true);
        }
        sim::Driver::passTime(100);
    }

    // Every keyboard hook of ours is behind the hotkey tool's.
    bool behindTheTool(DWORD toolThread)
    {
        const DWORD hookThread = ourHookThread();
        bool ours = false;
        for (const sim::HookInfo& hook : session.hooks()) {
            if (hook.kind != sim::HookKind::Keyboard)
                continue;
            if (hook.threadId == hookThread)
                ours = true;
            else if (ours && hook.threadId == toolThread)
                return false;
        }
        return true;
    }

    // The keyboard hooks from the head of the chain: ours, the tool's or another's.
    std::string keyboardChain(DWORD toolThread)
    {
        const DWORD hookThread = ourHookThread();
        std::string chain;
        for (const sim::HookInfo& hook : session.hooks()) {
            if (hook.kind == sim::HookKind::Keyboard)
                chain += hook.threadId == hookThread ? "ours " : hook.threadId == toolThread ? "tool " : "other ";
        }
        return chain;
    }

    // What the engine holds after a run, for a run that failed: its active entries, the layer in
    // force, and the held-back input and batches still queued. Read while the hook thread stands
    // still.
    std::string heldByTheEngine()
    {
        if (!holdHookThreadStill())
            return "(the hook thread did not stand still)";
        const windows::InputThread& thread = *windows::InputThread::activeBackend.load();
        // Appended piece by piece: GCC 12 at -O3 takes `"literal" + std::string&&` for an
        // overlapping copy (-Wrestrict).
        std::string text = std::string("layer ").append(std::to_string(thread.m_layerStacks.current)).append("; active:");
        for (const core::ActiveMapping& entry : thread.m_state.engine.active) {
            if (!entry.occupied)
                continue;
            text.append(" ").append(test::inputText(entry.suppress ? '*' : '=', entry.source));
            if (entry.outputsDown)
                text.append(test::inputText('>', entry.output));
        }
        text += "; queued:";
        const windows::InputOrder& order = thread.m_state.order;
        for (std::uint32_t n = 0; n < order.view().queued(); ++n) {
            text += " [";
            const core::OutputBatch& batch = vorna::windows::OrderInspection(order).queuedBatch(n);
            for (std::uint64_t i = 0; i < batch.count; ++i) {
                const core::OutputEvent& event = batch.events[i];
                text += test::inputText(event.phase == core::kPhaseUp ? '-' : '+', event.input) +
                        (event.resend != core::kEngineOutput ? "/held" : "") + (i + 1 < batch.count ? " " : "");
            }
            text += "]";
        }
        letHookThreadGo();
        return text;
    }

    // One run of `steps` random steps; its verdict, empty when it held.
    std::string run(std::uint32_t seed, int steps)
    {
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % std::uint32_t(n)); };
        Strings pressed;
        Injector injector(session);
        bool stalled = false;
        int stallLeft = 0;
        std::unique_ptr<StallingHooksAhead> stalling;
        int stallingLeft = 0;
        std::unique_ptr<HotkeyProgram> hotkeys;
        int hotkeysLeftAlone = 0; // hotkey presses the other program let through
        int heldTaps = 0;     // F10 taps the other program held back and sent on
        bool standStillAgain = false;
        const auto send = [&](const std::vector<Physical>& events) {
            for (const Physical& e : events) {
                if (e.type == Physical::Type::KeyDown && e.key != kF9 && e.key != kF10 && e.key != HotkeyTool::kHotkey)
                    pressed.push_back("key_" + std::to_string(e.key));
                else if (e.type == Physical::Type::ButtonDown)
                    pressed.push_back(test::buttonText('+', e.key).substr(1));
                else if (e.type == Physical::Type::Wheel && e.x < 0)
                    pressed.push_back("wheel_down");
                if (!stalled && pick(3) == 0)
                    session.inject({moveBy(1 + pick(3), pick(3) - 1)}, true);
            }
            if (stalled)
                injector.inject(events);
            else
                session.inject(events, true);
        };
        const auto endStall = [&] {
            letHookThreadGo();
            injector.drain();
            stalled = false;
        };
        // Whatever the run before did, every installation of ours the system dropped is known and out.
        if (!eventually([&] { return chainSettled(); }, 5s))
            return "at the run's start the hook thread holds " + std::to_string(installationsHeld().size()) +
                   " installations, the session lists " + std::to_string(installationsListed().size());
        backend.setObservation(true); // what the engine saw and sent, told where a run fails
        backend.drainObservations();
        const HotkeyTool tool;
        int toolTaps = 0;
        const std::uint64_t recoveriesBefore = backend.status().hookRecoveries;
        const std::uint64_t droppedBefore = dropsOfOurs();
        const std::uint64_t countedBefore = backend.status().orderOverflows;
        for (int step = 0; step < steps; ++step) {
            const unsigned plain[] = {kA, kC, kD, kK};
            switch (pick(12)) {
            case 0:
            case 1: { // a key tapped, its press now and then with repeats in the same report
                const unsigned key = plain[pick(4)];
                std::vector<Physical> report{keyDown(key)};
                for (int n = pick(3) == 0 ? 1 + pick(3) : 0; n-- > 0;)
                    report.push_back(keyDown(key));
                report.push_back(keyUp(key));
                send(report);
                break;
            }
            case 8: { // wheel notches of one spin, in one report
                std::vector<Physical> report;
                for (int n = 2 + pick(3); n-- > 0;)
                    report.push_back(wheelTurn(-120));
                send(report);
                break;
            }
            case 9: // other programs' hooks ahead stall at random for the next few steps
                if (stalled || stalling)
                    break;
                stalling = std::make_unique<StallingHooksAhead>(seed * 7919 + std::uint32_t(step));
                stallingLeft = 3 + pick(6);
                break;
            case 2: { // keys rolled into a hold-tap, which may hold before it is let go
                const unsigned trigger = std::array{kH, kJ, kG}[std::size_t(pick(3))];
                send({keyDown(trigger)});
                for (int n = 1 + pick(3); n-- > 0;) {
                    const unsigned key = plain[pick(4)];
                    send({keyDown(key), keyUp(key)});
                }
                if (!stalled && pick(2) == 0)
                    sim::Driver::passTime(std::int64_t(100 + pick(250)));
                send({keyUp(trigger)});
                break;
            }
            case 3: // the back button
                send({buttonDown(4), buttonUp(4)});
                break;
            case 4: { // another program's key, stamped long before now
                if (stalled)
                    break;
                const std::uint32_t age = std::uint32_t(pick(2000));
                pressed.push_back("key_88");
                sendAsAnotherProgram(kX, false, age);
                sendAsAnotherProgram(kX, true, age);
                session.waitIdle();
                break;
            }
            case 5: { // one or two hooks ahead of ours, each slow by up to the time-out over the next key
                if (stalled)
                    break;
                const unsigned key = plain[pick(4)];
                // Not quite the time-out each, which would have the session drop that hook rather
                // than one of ours.
                const auto first = slowHookAhead(std::chrono::milliseconds(pick(int(kTimeOutMs) - 20)));
                const auto second = pick(2) == 0 ? slowHookAhead(std::chrono::milliseconds(pick(int(kTimeOutMs) - 20)))
                                                 : nullptr;
                send({keyDown(key), keyUp(key)});
                break;
            }
            case 6: // the hook thread stands still from here, for up to twice the time-out or about it
                if (stalled)
                    break;
                if (!holdHookThreadStill())
                    return "the hook thread did not stand still";
                stalled = true;
                stallLeft = pick(2) == 0 ? pick(int(2 * kTimeOutMs)) : int(kTimeOutMs) - 40 + pick(80);
                standStillAgain = pick(3) == 0; // and again at once when it ends
                break;
            case 10: // another program with a hotkey and a key it holds back, from here on
                if (hotkeys || stalled)
                    break;
                hotkeys = std::make_unique<HotkeyProgram>(seed * 104729 + std::uint32_t(step));
                break;
            case 11: // its hotkey, or the key it holds back, tapped; or the tool's hotkey
                if (!hotkeys || pick(3) == 0) {
                    send({keyDown(HotkeyTool::kHotkey), keyUp(HotkeyTool::kHotkey)});
                    ++toolTaps;
                    break;
                }
                if (pick(2) == 0) {
                    send({keyDown(kF9), keyUp(kF9)});
                } else {
                    send({keyDown(kF10), keyUp(kF10)});
                    ++heldTaps;
                }
                break;
            default: // time goes by
                sim::Driver::passTime(std::int64_t(pick(50)));
                break;
            }
            if (stalled) {
                const int slice = std::min(stallLeft, 20 + pick(100));
                std::this_thread::sleep_for(std::chrono::milliseconds(slice));
                stallLeft -= slice;
                if (stallLeft <= 0) {
                    endStall();
                    if (standStillAgain) {
                        standStillAgain = false;
                        if (!holdHookThreadStill())
                            return "the hook thread did not stand still";
                        stalled = true;
                        stallLeft = int(kTimeOutMs) - 40 + pick(120);
                    }
                }
            }
            if (stalling && !stalled && --stallingLeft <= 0) {
                session.waitIdle();
                stalling.reset();
            }
        }
        if (stalled)
            endStall();
        if (stalling) {
            session.waitIdle();
            stalling.reset();
        }
        settleHooks(pressed);
        // The mapping still works once all is let go: nothing the run left behind holds its output.
        sim::Driver::passTime(300);
        send({keyDown(kA), keyUp(kA)});
        // The other program goes once what this program held back has reached it, and what it
        // holds back has gone on.
        if (hotkeys) {
            hotkeys->drain();
            hotkeysLeftAlone += hotkeys->hotkeysLeftAlone();
            session.waitIdle();
            hotkeys.reset();
        }
        // Probes of ours reach the system only past a hook of ours it dropped: not the user's keys.
        const Strings sunk = test::withoutProbes(sink());
        eventually([&] { return chainSettled(); }, 5s);
        // The other program's keys: its hotkey reaches the system only where that program left it
        // alone (a press it met more than once, sent again by this program, counts each time), the
        // key it holds back does once a press, whenever it sends it on.
        Strings reached;
        int hotkeyReached = 0;
        int toolHotkeyReached = 0;
        int heldReached = 0;
        for (const std::string& event : test::withoutInjectedMarks(sunk)) {
            if (event == "+key_119" || event == "-key_119")
                ++toolHotkeyReached;
            else if (event == "+key_120" || event == "-key_120")
                ++hotkeyReached;
            else if (event == "+key_121")
                ++heldReached;
            else if (event != "-key_121")
                reached.push_back(event);
        }
        const std::uint64_t recovered = backend.status().hookRecoveries - recoveriesBefore;
        const std::uint64_t dropped = dropsOfOurs() - droppedBefore;
        std::string verdict = runVerdict(pressed, reached, backend.status().orderOverflows - countedBefore, dropped != 0);
        if (verdict.empty() && hotkeyReached > 2 * hotkeysLeftAlone)
            verdict = "the other program's hotkey reached the system " + std::to_string(hotkeyReached) + " times, " +
                      std::to_string(hotkeysLeftAlone) + " left alone";
        if (verdict.empty() && toolHotkeyReached != 0)
            verdict = "the tool's hotkey reached the system " + std::to_string(toolHotkeyReached) + " times";
        if (verdict.empty() && tool.taken() < toolTaps)
            verdict = "the tool had its hotkey " + std::to_string(tool.taken()) + " of " + std::to_string(toolTaps) + " times";
        if (verdict.empty() && dropped == 0 && !behindTheTool(tool.threadId()))
            verdict = "with nothing of ours dropped, a hook of ours went ahead of the tool's: " + keyboardChain(tool.threadId());
        if (verdict.empty() && heldReached != heldTaps)
            verdict = std::to_string(heldReached) + " of " + std::to_string(heldTaps) + " keys the other program held back reached the system";
        for (int vk = 1; vk < 256 && verdict.empty(); ++vk) {
            if ((GetAsyncKeyState(vk) & 0x8000) != 0)
                verdict = "key " + std::to_string(vk) + " is down for the system";
        }
        // A recovery is counted once it is done, which may be after the chain settled, and a drop
        // between two runs is found in the next: the totals since the test began are compared, at rest.
        const auto totalsAgree = [&] { return backend.status().hookRecoveries == dropsOfOurs(); };
        if (verdict.empty() && !eventually(totalsAgree, 5s))
            verdict = std::to_string(backend.status().hookRecoveries) + " hooks recovered in all, " +
                      std::to_string(dropsOfOurs()) + " dropped";
        if (verdict.empty() && !chainSettled())
            verdict = "the hook thread holds " + std::to_string(installationsHeld().size()) + " installations, the session lists " +
                      std::to_string(installationsListed().size());
        if (verdict.empty() && !backend.status().active)
            verdict = "the mappings are no longer in force";
        if (!verdict.empty()) {
            verdict += "\nhooks put back " + std::to_string(recovered) + ", dropped " + std::to_string(dropped) +
                       "\nwhat the engine holds: " + heldByTheEngine();
            verdict += "\nas it reached the system:";
            for (const std::string& event : sunk)
                verdict += " " + event;
            verdict += "\nas the engine saw and sent it:";
            for (const windows::ObservationRecord& record : backend.drainObservations()) {
                if (record.kind == protocol::kRecordInput)
                    verdict += " in" + test::inputText(record.phase == core::kPhaseUp ? '-' : '+', record.id) +
                               (record.suppressed ? "/sw" : "");
                else if (record.kind == protocol::kRecordOutput)
                    verdict += " out" + test::inputText(record.phase == core::kPhaseUp ? '-' : '+', record.id);
                else if (record.kind == protocol::kRecordEngine)
                    verdict += " engine:" + std::to_string(record.result); // a trigger's outcome, a reset
            }
        }
        backend.setObservation(false);
        return verdict;
    }
};

// The seeds of VORNA_ORDER_SEEDS ("first-last", or one number), or the short fixed set.
std::vector<std::uint32_t> seeds()
{
    const char* text = std::getenv("VORNA_ORDER_SEEDS");
    if (text == nullptr || *text == 0)
        return {1, 2, 3};
    char* end = nullptr;
    const unsigned long first = std::strtoul(text, &end, 10);
    const unsigned long last = *end == '-' ? std::strtoul(end + 1, nullptr, 10) : first;
    std::vector<std::uint32_t> list;
    for (unsigned long seed = first; seed <= last; ++seed)
        list.push_back(std::uint32_t(seed));
    return list;
}

TEST_F(OrderKeepingRandom, EveryPressReachesTheSystemOnceInOrderAndNothingStaysDown)
{
    for (const std::uint32_t seed : seeds()) {
        if (std::getenv("VORNA_ORDER_SEEDS"))
            std::fprintf(stderr, "seed %u\n", seed);
        const std::string verdict = run(seed, 60);
        EXPECT_EQ(verdict, "") << "seed " << seed << " (VORNA_ORDER_SEEDS=" << seed << " repeats it)";
        if (!verdict.empty())
            break;
    }
}

} // namespace
} // namespace vorna::enginetest

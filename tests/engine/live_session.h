// A real backend on the simulated session: physical input goes in through the session's
// driver, the hook thread answers the hooks, and what reached the system is read back from the
// session's sink as short text ("+key_66/i": key 66 down, injected; "w:wheel_down:120/i"; "move(10,20)/i").
#pragma once

#include "engine/mapping/layer_program.h"
#include "engine/safety/safety_journal.h"
#include "engine/windows_input_backend.h"
#include "platform/sim/session/session_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vorna::enginetest {

using Physical = sim::PhysicalEvent;

Physical keyDown(unsigned vk);
Physical keyUp(unsigned vk);
Physical buttonDown(unsigned button);
Physical buttonUp(unsigned button);
Physical wheelTurn(int delta, bool horizontal = false);
Physical moveBy(int dx, int dy);
// A key by its scan code, as the keyboard sends it (keypad keys, the navigation block).
Physical scanDown(unsigned scan, bool extended);
Physical scanUp(unsigned scan, bool extended);

// What reached the system, in the tests' output notation ("+key_66/i", "w:wheel_up:120").
std::string describe(const sim::SinkEvent& event);

class LiveSession : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the backend with the fixture's macros, layer program and journal.
    bool start(const core::RulesSnapshot& rules, uint64_t generation = 1);
    std::string startError(const core::RulesSnapshot& rules);

    // Injects physical events and waits until each passed or was swallowed.
    void inject(const std::vector<Physical>& events);
    // Injects the events one at a time, letting the backend's output settle after each (as a
    // person types), and returns what reached the system.
    std::vector<std::string> type(const std::vector<Physical>& events);
    // What reached the system since the last call, once the backend's output has settled:
    // waits for at least `atLeast` events, then until nothing more arrives for a moment.
    std::vector<std::string> sink(size_t atLeast = 0);
    // The same, as the session delivered it: each event carries its own time and the session tick
    // it reached the system at.
    std::vector<sim::SinkEvent> sinkEvents(size_t atLeast = 0);
    // Polls `condition` until it holds (or the generous limit of a condition wait passes).
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

    HWND addForegroundWindow(const wchar_t* title = L"Editor");

    // Stops the backend's hook thread, as a process paged out is stopped, until letHookThreadGo:
    // a signal handler sleeps on it wherever it is in its own code, never inside the simulated
    // session's locks, so that the session goes on and gives up on the thread's hook calls.
    // Returns false when the thread did not stop.
    bool holdHookThreadStill();
    void letHookThreadGo();
    // The hook thread stands still past the system's hook time-out (the one the thread read as it
    // started) while `typed` comes: the system gives up on the calls of the hooks it meets and
    // removes them, and that input goes by unseen, as for a thread that hangs. Once the thread
    // runs again its probes settle what the hang did, which this waits for (chainSettled).
    void hangWhile(const std::vector<Physical>& typed);
    // The same, waiting only until the thread, running again, sent its probes (not for what they
    // find), so that what comes next enters the stream behind them, as the user's next input does.
    void hangThenRunAgain(const std::vector<Physical>& typed);
    // Waits until the hook thread has recovered at least `atLeast` hooks the system dropped, and its
    // chain is settled with exactly as many recovered as the session dropped of ours since the start
    // (a spare the system dropped as it met its probe counts as one; a loaded machine may cost one).
    void expectRecoveries(uint64_t atLeast);
    // Hooks of ours the session dropped since the backend started.
    // Hooks of ours the session dropped since the backend started: only the hook thread's, as other
    // programs' hooks may be dropped too when a busy machine keeps them past the time-out.
    uint64_t dropsOfOurs() { return session.droppedHooks(hookThread()) - m_dropsAtStart; }
    static DWORD hookThread();
    // Whether the session still calls this process's hook of `kind`.
    bool hookInPlace(sim::HookKind kind);
    // The installations of our hooks as the hook thread holds them, and as the session lists them
    // for its thread, sorted.
    std::vector<HHOOK> installationsHeld();
    std::vector<HHOOK> installationsListed();
    // One installation of each kind, no spare and no probe out, and the hook thread holds exactly
    // what the session lists.
    bool chainSettled();
    // Runs the backend's look at the hooks every 20 ms until the test ends, as the agent's tick
    // does.
    void tickHealth();
    // Another program types `vk` (down, or up) with SendInput, stamped `ageMs` before now.
    static void sendAsAnotherProgram(unsigned vk, bool up, std::uint32_t ageMs);

    sim::SessionApi& session = sim::processSession();
    uint64_t m_dropsAtStart = 0;
    std::thread m_healthTicks;
    std::atomic<bool> m_ticking{false};
    windows::WindowsInputBackend backend;
    windows::MacroBank macros{};
    std::unique_ptr<windows::LayerProgram> layers = std::make_unique<windows::LayerProgram>();
    std::unique_ptr<windows::SafetyJournalView> journal = std::make_unique<windows::SafetyJournalView>();
};

} // namespace vorna::enginetest

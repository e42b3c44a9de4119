// The agent's handle on the input engine. Its public operations run on the agent's main thread;
// everything that touches Windows input runs on the dedicated hook thread it starts and owns.
// The two meet only through posted thread messages, one mutex-guarded handover buffer, atomic
// counters, two rings and two published records (the capture word and the held-state block).
// This part also holds the checks every configuration must pass before the backend starts or
// takes it, with the fixed English texts the agent returns to its client.
#pragma once

#include "core/macro.h"
#include "core/rules_snapshot.h"
#include "engine/mapping/engine_types.h"
#include "engine/mapping/key_capture.h"
#include "engine/mapping/layer_program.h"
#include "engine/published/held_state.h"
#include "engine/published/observation_record.h"
#include "engine/safety/safety_journal.h"
#include "platform/win32.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::windows {

class InputThread;

class WindowsInputBackend {
public:
    WindowsInputBackend();
    ~WindowsInputBackend();
    WindowsInputBackend(const WindowsInputBackend&) = delete;
    WindowsInputBackend& operator=(const WindowsInputBackend&) = delete;

    // Motion settings, every rule snapshot, layer and action references and the macros. On
    // failure `error` holds the first fault found; nothing else changes.
    static bool validateProgram(const core::RulesSnapshot& snapshot, const MacroBank& macros,
                                const LayerProgram& layers, std::string& error);
    // The rules of one snapshot against the backend's limits; clears `error` on success.
    static bool compileRules(const core::RulesSnapshot& snapshot, std::string& error, const MacroBank& macros);

    // The watchdog's journal view, handed in before the first start (or none).
    void setJournal(SafetyJournalView* journal) { m_journal = journal; }

    // Replaces any running thread by a new one with this configuration and waits until it runs
    // or has failed; on false `error` says why.
    bool start(const core::RulesSnapshot& snapshot, std::string& error, const MacroBank& macros,
               const LayerProgram& layers, uint64_t generation);
    // Hands a new configuration to the running thread. True means queued: the status's
    // appliedGeneration tells when it is in force.
    bool applyRules(const core::RulesSnapshot& snapshot, uint64_t generation, std::string& error,
                    const MacroBank& macros, const LayerProgram& layers);
    // Ends the hook thread and waits for it; idempotent.
    void stop();

    BackendStatus status() const;
    CaptureState captureState() const;
    bool beginCapture(HWND window);
    void cancelCapture();
    void resetState();
    void notifyActionResult(uint64_t operation, bool ok);
    HeldStateSnapshot safeStateSnapshot() const;
    // Whether the user holds this virtual key down, as the hook thread last saw the user's own
    // input (a key already down when the thread began counts): what this program sends never
    // does. Empty while no hook thread runs, when the system's key state holds nothing of ours.
    std::optional<bool> userHoldsKey(std::uint16_t virtualKey) const;
    // How many times the user pressed this virtual key while a hook thread of this backend ran,
    // counted by the thread as it saw each press (however short) and never lowered by a
    // restart: a look now and a look later tell whether the key was pressed in between.
    std::uint64_t userKeyPresses(std::uint16_t virtualKey) const;
    // How many Unicode keys of this program's own (a text it types, downs and ups) have passed
    // the keyboard hook, never lowered by a restart. A key of the user's that came before them
    // in the input stream has been seen, and counted, by then. Empty while no hook thread runs.
    std::optional<std::uint64_t> textKeysPassed() const;
    void setObservation(bool on);
    std::vector<ObservationRecord> drainEngineEvents();
    std::vector<ObservationRecord> drainObservations();
    // The agent's look at the hooks, every tick: it keeps the system's hook time-out current for
    // the hook thread, and is the last resort for a give-up the hook thread's clock could not
    // time. Input that reached the system (`lastInputTick`, GetLastInputInfo's) after the newer of
    // the two hooks' last served calls passed our place without us: the hook thread is told, and
    // sorts out which kind was lost (true when told). Input that another program's hook ahead
    // swallowed never reaches the system and tells nothing. `suppress`: an elevated window is in
    // front, whose input no hook of ours sees.
    bool checkHookHealth(uint32_t lastInputTick, bool suppress);

private:
    InputThread* m_state = nullptr;        // owned; replaced by every start
    SafetyJournalView* m_journal = nullptr;
    std::array<std::uint64_t, 256> m_earlierPresses{}; // by virtual key, of the threads before m_state
    std::uint64_t m_earlierTextKeys = 0;                // of the threads before m_state
};

} // namespace vorna::windows

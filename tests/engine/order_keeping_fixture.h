// What the order keeping's tests on a running backend share: another program's hook ahead of
// ours, taps and what they reach the system as, and a fixture that stops the hook thread, tells
// whether a hook of ours is still in the chain, collects what reached the system and checks that
// all was settled afterwards (nothing down, A still types B).
#pragma once

#include "engine_test_support.h"
#include "foreign_hook.h"
#include "live_session.h"

#include "engine/hook_thread/input_thread.h"
#include "tests/support/output_notation.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorna::enginetest {

using Strings = std::vector<std::string>;

inline constexpr unsigned kA = 65;

inline std::vector<Physical> taps(std::initializer_list<unsigned> keys, int times = 1)
{
    std::vector<Physical> events;
    for (int i = 0; i < times; ++i) {
        for (unsigned vk : keys) {
            events.push_back(keyDown(vk));
            events.push_back(keyUp(vk));
        }
    }
    return events;
}

inline Strings tapsSeen(std::initializer_list<const char*> keys, int times = 1)
{
    Strings seen;
    for (int i = 0; i < times; ++i) {
        for (const char* key : keys) {
            seen.push_back(std::string("+") + key);
            seen.push_back(std::string("-") + key);
        }
    }
    return seen;
}

// One sequence after another, of events or of what reached the system.
template <typename T>
inline std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What reached the system as the user would tell it: no marks, no probe of ours (which reaches it
// only past a hook the system dropped), no moves.
inline Strings plainly(const Strings& reached)
{
    return test::withoutMoves(test::withoutProbes(test::withoutInjectedMarks(reached)));
}

class OrderKeeping : public LiveSession {
protected:
    void TearDown() override
    {
        m_foreign.reset();
        LiveSession::TearDown();
    }

    windows::InputThread& thread() { return *windows::InputThread::activeBackend.load(); }
    std::uint64_t counted() { return backend.status().orderOverflows; }

    // Stops the hook thread while `during` runs.
    void stall(const std::function<void()>& during)
    {
        ASSERT_TRUE(holdHookThreadStill());
        during();
        letHookThreadGo();
    }

    // What reached the system, collected until `count` events did; not a probe of ours, which
    // reaches it only past a hook of ours the system dropped.
    Strings collect(std::size_t count)
    {
        Strings seen;
        EXPECT_TRUE(eventually([&] {
            for (const sim::SinkEvent& e : session.readSink(true))
                seen.push_back(describe(e));
            seen = test::withoutProbes(seen);
            return seen.size() >= count;
        }));
        for (std::string& e : test::withoutProbes(sink()))
            seen.push_back(std::move(e));
        return seen;
    }

    // What reached the system as the user would tell it, collected until `count` events did: no
    // marks, no probe of ours, no moves.
    Strings reachedPlainly(std::size_t count)
    {
        Strings seen;
        EXPECT_TRUE(eventually([&] {
            for (const sim::SinkEvent& e : session.readSink(true))
                seen.push_back(describe(e));
            return plainly(seen).size() >= count;
        }));
        for (std::string& e : sink())
            seen.push_back(std::move(e));
        return plainly(seen);
    }

    // Nothing left down, the engine running its rules: A still types B.
    void expectSettled()
    {
        session.waitIdle();
        for (int vk = 1; vk < 256; ++vk) {
            EXPECT_EQ(GetAsyncKeyState(vk) & 0x8000, 0) << "key " << vk << " is down";
            EXPECT_EQ(journal->engineHeldKey(uint32_t(vk)), 0u) << "key " << vk << " is held by the engine";
        }
        const windows::BackendStatus status = backend.status();
        EXPECT_TRUE(status.running);
        EXPECT_TRUE(status.active) << "the mappings are still in force";
        EXPECT_EQ(status.stopReason, 0);
        EXPECT_EQ(test::withoutInjectedMarks(type(taps({kA}))), (Strings{"+key_66", "-key_66"}));
    }

    std::unique_ptr<ForeignHook> m_foreign;
};

} // namespace vorna::enginetest

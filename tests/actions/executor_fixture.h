// An executor on this process's simulated session, with a foreground window to act on and
// the events it reported.
#pragma once

#include "agent/actions/action_executor.h"
#include "platform/sim/session/desktop_client.h"
#include "platform/sim/session/session_api.h"
#include "tests/support/condition_wait.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vorna::test {

// Each test gets the process-wide simulated session with one visible window (process 4242, thread
// 4243) set in front, and a new executor whose result signal appends to events. Tests pass
// trigger() so that the trigger's "window" names that same handle, and they read what the executor
// reported from events.
class ExecutorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The session is reset before the window is added, so the window below is added after
        // whatever the previous test left.
        session.reset();
        sim::WindowRecord record;
        record.processId = 4242;
        record.threadId = 4243;
        record.visible = true;
        record.title = L"Editor";
        window = session.addWindow(record);
        session.setForeground(window);
        executor = std::make_unique<actions::ActionExecutor>();
        // The lambda captures this, so events keeps the order in which result was emitted.
        QObject::connect(executor.get(), &actions::ActionExecutor::result, [this](const QJsonObject& event) { events.push_back(event); });
    }

    void TearDown() override
    {
        // The executor is destroyed before the session is reset, the reverse of SetUp's order.
        executor.reset();
        session.reset();
    }

    // Builds a trigger whose "window" is the foreground handle written as a decimal number. Its
    // phase is 0, the phase execute acts on; a phase of 1 is ignored. Tests that cancel by
    // operation pass their own operation text, and the default is "77".
    QJsonObject trigger(const QString& operation = QStringLiteral("77")) const
    {
        return {{QStringLiteral("execution"), QStringLiteral("1")},
                {QStringLiteral("revision"), QStringLiteral("3")},
                {QStringLiteral("phase"), 0},
                {QStringLiteral("command"), 1},
                {QStringLiteral("input"), QStringLiteral("key_65")},
                {QStringLiteral("profileIndex"), 0},
                {QStringLiteral("layerIndex"), 0},
                {QStringLiteral("window"), QString::number(reinterpret_cast<quintptr>(window))},
                {QStringLiteral("operation"), operation}};
    }

    static core::ParsedAction action(core::ActionType type, const QString& value, bool clipboard = false)
    {
        core::ParsedAction a;
        a.type = static_cast<quint32>(type);
        a.name = QStringLiteral("My action");
        a.value = value;
        a.clipboard = clipboard;
        return a;
    }

    // Waits (running the event loop) until at least count events arrived.
    bool waitForEvents(std::size_t count, std::chrono::milliseconds limit = vorna::test::kConditionLimit)
    {
        // The event loop must run for signals that arrive later, such as those reporting a
        // worker's end, to reach events; it returns false if the limit passes first.
        return processEventsUntil([&] { return events.size() >= count; }, limit);
    }

    // session and desktop both work on the same process-wide session.
    sim::SessionApi& session = sim::processSession();
    sim::DesktopClient desktop{sim::processSession()};
    HWND window = nullptr;
    std::unique_ptr<actions::ActionExecutor> executor;
    std::vector<QJsonObject> events;
};

} // namespace vorna::test

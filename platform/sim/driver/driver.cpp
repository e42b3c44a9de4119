/*
 * Turns the Driver's key, button, wheel and cursor calls into PhysicalEvent lists for one
 * SessionApi, and folds the outcomes of each send into a single bool. That SessionApi is either
 * this process's own session or a BrokerClient the Driver owns. usKeyFor and usTypingEvents map
 * text onto US-layout keys, both for type and for the command-line tool. isDown and isToggled send
 * nothing and read the key bytes of the session's page directly.
 */
#include "platform/sim/driver/driver.h"

#include "platform/sim/broker/broker_client.h"
#include "platform/sim/session/keyboard_hardware.h"

#include <chrono>
#include <thread>

namespace vorna::sim {
namespace {

// Builds an event of the given type with a virtual key, scan code or button number in key; every
// other field keeps its default, so callers that need extended set it themselves.
PhysicalEvent key(PhysicalEvent::Type type, UINT virtualKey)
{
    PhysicalEvent e;
    e.type = type;
    e.key = virtualKey;
    return e;
}

// True only when every outcome passed and there was at least one, so an empty list counts as
// failure.
bool all(const std::vector<bool>& outcomes)
{
    for (bool passed : outcomes) {
        if (!passed)
            return false;
    }
    return !outcomes.empty();
}

} // namespace

// Letters, digits and a fixed punctuation table are tried in that order. Lower case maps to the
// upper-case key code without Shift ('b' gives 0x42); upper case maps to the same code with Shift.
bool usKeyFor(wchar_t c, WORD& virtualKey, bool& shift)
{
    shift = false;
    if (c >= L'a' && c <= L'z') {
        virtualKey = static_cast<WORD>('A' + (c - L'a'));
        return true;
    }
    if (c >= L'A' && c <= L'Z') {
        virtualKey = static_cast<WORD>(c);
        shift = true;
        return true;
    }
    // Digit characters already equal their virtual-key codes.
    if (c >= L'0' && c <= L'9') {
        virtualKey = static_cast<WORD>(c);
        return true;
    }
    struct Row {
        wchar_t plain;
        wchar_t shifted;
        WORD key;
    };
    static constexpr Row rows[] = {
        {L' ', 0, VK_SPACE},         {L'\n', 0, VK_RETURN},       {L'\t', 0, VK_TAB},         {L'`', L'~', VK_OEM_3},
        {L'-', L'_', VK_OEM_MINUS},  {L'=', L'+', VK_OEM_PLUS},   {L'[', L'{', VK_OEM_4},     {L']', L'}', VK_OEM_6},
        {L'\\', L'|', VK_OEM_5},     {L';', L':', VK_OEM_1},      {L'\'', L'"', VK_OEM_7},    {L',', L'<', VK_OEM_COMMA},
        {L'.', L'>', VK_OEM_PERIOD}, {L'/', L'?', VK_OEM_2},      {0, L')', '0'},             {0, L'!', '1'},
        {0, L'@', '2'},              {0, L'#', '3'},              {0, L'$', '4'},             {0, L'%', '5'},
        {0, L'^', '6'},              {0, L'&', '7'},              {0, L'*', '8'},             {0, L'(', '9'},
    };
    for (const Row& row : rows) {
        // c != 0 keeps a NUL character from matching the rows whose plain slot is 0. Shift is set
        // only on a shifted match: '!' hits the row for '1' and comes back as key '1' with Shift.
        if (c != 0 && (c == row.plain || c == row.shifted)) {
            virtualKey = row.key;
            shift = c == row.shifted;
            return true;
        }
    }
    return false;
}

// Uses the process-wide session without owning it; m_client stays empty.
Driver::Driver() : m_session(&processSession()) {}

Driver::Driver(const std::string& socketPath) : Driver(socketPath, BrokerClient::defaultTimeout()) {}

// m_client is declared before m_session, so it is built first and m_session can point at it.
Driver::Driver(const std::string& socketPath, std::chrono::milliseconds timeout)
    : m_client(std::make_unique<BrokerClient>(socketPath, BrokerClient::Role::Driver, timeout)), m_session(m_client.get())
{
}

Driver::~Driver() = default;

std::vector<bool> Driver::send(const std::vector<PhysicalEvent>& events, bool wait)
{
    return m_session->inject(events, wait);
}

bool Driver::keyDown(UINT virtualKey) { return all(send({key(PhysicalEvent::Type::KeyDown, virtualKey)})); }
bool Driver::keyUp(UINT virtualKey) { return all(send({key(PhysicalEvent::Type::KeyUp, virtualKey)})); }

bool Driver::tap(UINT virtualKey)
{
    return all(send({key(PhysicalEvent::Type::KeyDown, virtualKey), key(PhysicalEvent::Type::KeyUp, virtualKey)}));
}

bool Driver::scanDown(WORD scan, bool extended)
{
    PhysicalEvent e = key(PhysicalEvent::Type::ScanDown, scan);
    e.extended = extended;
    return all(send({e}));
}

bool Driver::scanUp(WORD scan, bool extended)
{
    PhysicalEvent e = key(PhysicalEvent::Type::ScanUp, scan);
    e.extended = extended;
    return all(send({e}));
}

// Stops at the first unmappable character and returns nothing, so a caller sends none of the text.
// Each group is a down and an up of the key, wrapped in a left Shift down and up when needed: 'A'
// gives four events, 'a' two.
std::optional<std::vector<std::vector<PhysicalEvent>>> usTypingEvents(std::wstring_view text)
{
    std::vector<std::vector<PhysicalEvent>> groups;
    for (wchar_t c : text) {
        WORD vk;
        bool shift;
        if (!usKeyFor(c, vk, shift))
            return std::nullopt;
        std::vector<PhysicalEvent>& events = groups.emplace_back();
        if (shift)
            events.push_back(key(PhysicalEvent::Type::KeyDown, VK_LSHIFT));
        events.push_back(key(PhysicalEvent::Type::KeyDown, vk));
        events.push_back(key(PhysicalEvent::Type::KeyUp, vk));
        if (shift)
            events.push_back(key(PhysicalEvent::Type::KeyUp, VK_LSHIFT));
    }
    return groups;
}

bool Driver::type(std::wstring_view text)
{
    const auto groups = usTypingEvents(text);
    if (!groups)
        return false;
    std::vector<PhysicalEvent> events;
    for (const auto& group : *groups)
        events.insert(events.end(), group.begin(), group.end());
    // An empty text has no events and counts as typed without calling send.
    return events.empty() || all(send(events));
}

bool Driver::moveBy(LONG dx, LONG dy)
{
    // Key and extended are unused for movement; the deltas fill the last two fields.
    PhysicalEvent e{PhysicalEvent::Type::MoveBy, 0, false, dx, dy};
    return all(send({e}));
}

bool Driver::moveTo(LONG x, LONG y)
{
    PhysicalEvent e{PhysicalEvent::Type::MoveTo, 0, false, x, y};
    return all(send({e}));
}

bool Driver::buttonDown(UINT button) { return all(send({key(PhysicalEvent::Type::ButtonDown, button)})); }
bool Driver::buttonUp(UINT button) { return all(send({key(PhysicalEvent::Type::ButtonUp, button)})); }

bool Driver::click(UINT button)
{
    return all(send({key(PhysicalEvent::Type::ButtonDown, button), key(PhysicalEvent::Type::ButtonUp, button)}));
}

bool Driver::wheel(LONG delta)
{
    // The wheel delta fills the first coordinate slot; the second stays 0.
    PhysicalEvent e{PhysicalEvent::Type::Wheel, 0, false, delta, 0};
    return all(send({e}));
}

bool Driver::hwheel(LONG delta)
{
    PhysicalEvent e{PhysicalEvent::Type::HWheel, 0, false, delta, 0};
    return all(send({e}));
}

void Driver::passTime(std::int64_t milliseconds)
{
    // A step of the offset on top would move the session's clocks ahead of every timer.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

bool Driver::isDown(UINT virtualKey)
{
    // Bit 0x80 of the key byte is the down state; codes of 256 and above have no byte and read as
    // up.
    return virtualKey < 256 && (m_session->page().keys[virtualKey].load() & 0x80) != 0;
}

bool Driver::isToggled(UINT virtualKey)
{
    // Bit 0x01 of the same byte is the toggle state, as for Caps Lock or Num Lock.
    return virtualKey < 256 && (m_session->page().keys[virtualKey].load() & 0x01) != 0;
}

} // namespace vorna::sim

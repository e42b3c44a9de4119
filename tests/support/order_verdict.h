// Judging what reached the system against what was typed, where keeping input in order may have
// met a bound: every event once and in order, or, where the engine counted events it could not
// keep in order (`orderOverflows`), each key still pairing up and no more events differing than
// it counted. Events are in the output notation; injected marks and pointer moves are left aside.
#pragma once

#include "tests/support/output_notation.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vorna::test {

// Where two sequences first part, with what each has there; empty when they are the same.
inline std::string firstDifference(const std::vector<std::string>& reached, const std::vector<std::string>& expected)
{
    std::size_t at = 0;
    while (at < reached.size() && at < expected.size() && reached[at] == expected[at])
        ++at;
    if (at == reached.size() && at == expected.size())
        return {};
    const auto around = [&](const std::vector<std::string>& events) {
        std::string text;
        for (std::size_t i = at; i < events.size() && i < at + 6; ++i)
            text += events[i] + " ";
        return text.empty() ? std::string("(the end)") : text;
    };
    return "at " + std::to_string(at) + " of " + std::to_string(reached.size()) + "/" + std::to_string(expected.size()) +
           ": reached " + around(reached) + "but expected " + around(expected);
}

// Empty when every typed event reached the system once and in order; where `counted` events were
// counted, when at most twice that many events differ (one out of place is missing in one place
// and extra in another) and each key's presses and releases still pair up.
inline std::string orderVerdict(const std::vector<std::string>& reached, const std::vector<std::string>& typed,
                                std::uint64_t counted)
{
    std::vector<std::string> keys;
    for (const std::string& e : withoutInjectedMarks(reached)) {
        if (e.rfind("move(", 0) != 0)
            keys.push_back(e);
    }
    if (counted == 0)
        return firstDifference(keys, typed);
    std::map<std::string, long> difference;
    for (const std::string& e : typed)
        --difference[e];
    std::map<std::string, bool> down;
    std::uint64_t deviations = 0;
    for (const std::string& e : keys) {
        ++difference[e];
        bool& isDown = down[e.substr(1)];
        if (isDown == (e[0] == '+'))
            ++deviations; // a press while down or a release while up
        isDown = e[0] == '+';
    }
    for (const auto& [key, n] : difference)
        deviations += std::uint64_t(std::abs(n));
    if (deviations > 2 * counted)
        return std::to_string(deviations) + " events differ from what was typed, " + std::to_string(counted) + " counted";
    return {};
}

// How often each key or button was pressed (`sign` '+') or released ('-'), injected marks aside.
inline std::map<std::string, int> pressCounts(const std::vector<std::string>& events, char sign = '+')
{
    std::map<std::string, int> count;
    for (const std::string& e : withoutInjectedMarks(events)) {
        if (e[0] == sign)
            ++count[e];
    }
    return count;
}

} // namespace vorna::test

// Reads a safety journal from a test: the block is mapped read-only by its name, `read` looks at
// the view, and the mapping is let go. Nothing when no block has that name (any more).
#pragma once

#include "engine/safety/safety_journal.h"
#include "platform/win32.h"

#include <optional>
#include <string>
#include <utility>

namespace vorna::test {

template <typename Read>
auto peekJournal(const std::string& name, Read read)
    -> std::optional<decltype(read(std::declval<const windows::SafetyJournalView&>()))>
{
    const std::wstring wide(name.begin(), name.end());
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, wide.c_str());
    if (mapping == nullptr)
        return std::nullopt;
    std::optional<decltype(read(std::declval<const windows::SafetyJournalView&>()))> value;
    if (const auto* view = static_cast<const windows::SafetyJournalView*>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, windows::kSafetyJournalSize))) {
        value = read(*view);
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
    return value;
}

} // namespace vorna::test

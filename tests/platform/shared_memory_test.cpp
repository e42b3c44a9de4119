/*
 * Exercises named file mappings through the Win32 calls from more than one process. One group of
 * tests has a peer process change a view's bytes, or hold a mapping until it is killed. Another
 * checks the object that backs a name under /dev/shm: it is owner-only and goes away when the
 * creator's handle closes or the creator dies. The rest check that UTF-16 names beyond the basic
 * plane stay distinct and that sizes, offsets and names are validated. Each test gets a fresh
 * GUID-based name, so tests never see each other's objects.
 */
#include "peer.h"
#include "platform/win32.h"
#include "tests/support/condition_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using vorna::test::startPeer;
using vorna::test::waitForExit;

std::wstring uniqueName(const wchar_t* stem)
{
    // A GUID in its braced text form is 38 characters, so 39 leaves room for the terminator; the
    // GUID makes each call's name unique.
    GUID guid{};
    CoCreateGuid(&guid);
    WCHAR text[39];
    StringFromGUID2(guid, text, 39);
    return std::wstring(L"Local\\") + stem + text;
}

std::string shmPath(const std::wstring& win32Name)
{
    // Where the stand-in keeps it: /dev/shm/vorna.<uid>.s<session>.<name without "Local\">.
    std::string name(win32Name.begin() + 6, win32Name.end());
    // Skips the six units of "Local\" and narrows each wide unit to one char, which is exact only
    // for ASCII names such as those from uniqueName; the session part is fixed at 1.
    return "/dev/shm/vorna." + std::to_string(::getuid()) + ".s1." + name;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

TEST(SharedMemory, AnotherProcessSeesAndChangesTheSameBytes)
{
    const std::wstring name = uniqueName(L"VornaTest-");
    // 3248 is deliberately not a page multiple; ERROR_SUCCESS afterwards shows the object was
    // newly created rather than opened.
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3248, name.c_str());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    // Volatile forces the read after the peer exits to go to the shared memory instead of reusing
    // the 40 written here.
    auto* value = static_cast<volatile std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 3248));
    ASSERT_NE(value, nullptr);
    *value = 40;
    // The peer opens the mapping by name, adds 2 to the first 32-bit value and exits 0, so 40 + 2
    // = 42 must be visible here.
    const HANDLE peer = startPeer(L"add-to-mapping " + name + L" 2");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(waitForExit(peer), 0u);
    EXPECT_EQ(*value, 42u);
    CloseHandle(peer);
    UnmapViewOfFile(const_cast<std::uint32_t*>(value));
    CloseHandle(mapping);
}

TEST(SharedMemory, OnlyTheOwnerMayOpenItAndTheNameGoesWithTheCreator)
{
    const std::wstring name = uniqueName(L"VornaTest-");
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(mapping, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(shmPath(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Creating an existing name returns a handle to the same object and reports
    // ERROR_ALREADY_EXISTS instead of failing.
    const HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    const HANDLE opened = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(opened, nullptr);
    CloseHandle(again);
    CloseHandle(opened);
    EXPECT_TRUE(exists(shmPath(name))); // closing other handles leaves it

    // Only the creator's handle is left, and closing it removes both the backing file and the
    // name.
    CloseHandle(mapping);
    EXPECT_FALSE(exists(shmPath(name)));
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(SharedMemory, AKilledCreatorLeavesNoName)
{
    const std::wstring name = uniqueName(L"VornaTest-");
    const std::string ready = "/tmp/vorna-sim-ready-" + std::to_string(::getpid());
    // Removed first so that a leftover file from an earlier run with the same pid cannot end the
    // wait early.
    std::remove(ready.c_str());
    const HANDLE peer = startPeer(L"hold-mapping " + name + L" " + std::wstring(ready.begin(), ready.end()));
    ASSERT_NE(peer, nullptr);
    vorna::test::waitFor([&] { return exists(ready); });
    ASSERT_TRUE(exists(shmPath(name)));
    TerminateProcess(peer, 1);
    waitForExit(peer);
    // Removal after the kill may lag, so it is polled instead of checked once.
    EXPECT_TRUE(vorna::test::waitFor([&] { return !exists(shmPath(name)); }));
    std::remove(ready.c_str());
    CloseHandle(peer);
}

// Windows keeps names as UTF-16: U+1F600 is the units D83D DE00, and a name holding it is
// not the name holding U+1F60 followed by "0".
TEST(SharedMemory, NamesBeyondTheBasicPlaneAreTheirOwn)
{
    const std::wstring stem = uniqueName(L"Plane");
    const std::wstring wide = stem + L"\U0001F600";
    const std::wstring other = stem + L"\u1F60" + L"0";
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, wide.c_str());
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, other.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    const HANDLE same = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide.c_str());
    EXPECT_NE(same, nullptr);
    CloseHandle(same);
    CloseHandle(mapping);
}

TEST(SharedMemory, ViewsAreCheckedAgainstTheObject)
{
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    ASSERT_NE(mapping, nullptr);
    // 8192 bytes is more than the 4096-byte object, so the view is refused.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 8192), nullptr);
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 100, 16), nullptr); // not on a 64 KiB boundary
    // Size 0 maps the whole object.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // Unmapping the same address a second time fails.
    EXPECT_FALSE(UnmapViewOfFile(view));
    // A pagefile-backed mapping needs a nonzero size.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    // A backslash after the "Local\" prefix makes the name invalid.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, L"Local\\a\\b"), nullptr);
    CloseHandle(mapping);
}

} // namespace

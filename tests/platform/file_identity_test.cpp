#include "platform/sim/process/text.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Identity {
    DWORD volume;
    DWORD high;
    DWORD low;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const std::string& path, DWORD flags = 0)
{
    const HANDLE file = CreateFileW(vorna::sim::fromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(file, &info));
    CloseHandle(file);
    return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

TEST(FileIdentity, TwoNamesOfOneFileAgreeAndOtherFilesDiffer)
{
    const std::string base = "/tmp/vorna-sim-identity-" + std::to_string(::getpid());
    const std::string a = base + "-a", link = base + "-link", b = base + "-b";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    EXPECT_EQ(identityOf(a), identityOf(link));
    EXPECT_FALSE(identityOf(a) == identityOf(b));
    for (const std::string& p : {a, link, b})
        std::remove(p.c_str());
}

TEST(FileIdentity, MissingFilesAndDirectoriesWithoutBackupSemanticsFail)
{
    EXPECT_EQ(CreateFileW(L"/nonexistent/file", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileW(L"/tmp", FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    identityOf("/tmp", FILE_FLAG_BACKUP_SEMANTICS);
}

// Opening to read never waits, as on Windows: a named pipe nobody writes to opens at once, and
// what was opened tells its kind, so a reader can refuse it before reading.
TEST(FileReading, EveryKindOpensAtOnceAndTellsWhatItIs)
{
    const std::string base = "/tmp/vorna-sim-reading-" + std::to_string(::getpid());
    const std::string file = base + "-file", pipe = base + "-pipe";
    std::ofstream(file) << "contents";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        DWORD type;
    } kinds[] = {{file, FILE_TYPE_DISK}, {pipe, FILE_TYPE_PIPE}, {"/dev/null", FILE_TYPE_CHAR}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.path);
        const HANDLE opened = CreateFileW(vorna::sim::fromUtf8(kind.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(opened, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetFileType(opened), kind.type);
        CloseHandle(opened);
    }

    const HANDLE opened = CreateFileW(vorna::sim::fromUtf8(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char buffer[16] = {};
    DWORD got = 0;
    OVERLAPPED overlapped{};
    EXPECT_FALSE(ReadFile(opened, buffer, sizeof buffer, &got, &overlapped)); // synchronous reads only
    ASSERT_TRUE(ReadFile(opened, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "contents");
    ASSERT_TRUE(ReadFile(opened, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u); // the end
    CloseHandle(opened);
    EXPECT_EQ(GetFileType(opened), DWORD(FILE_TYPE_UNKNOWN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    for (const std::string& p : {file, pipe})
        std::remove(p.c_str());
}

// A standard handle that is not to be inherited is closed in any program started from here.
TEST(StandardHandles, InheritanceFollowsTheFlag)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
    const int before = ::fcntl(1, F_GETFD);
    ASSERT_TRUE(SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0));
    EXPECT_NE(::fcntl(1, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_TRUE(SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    EXPECT_EQ(::fcntl(1, F_GETFD) & FD_CLOEXEC, 0);
    ::fcntl(1, F_SETFD, before);

    EXPECT_EQ(GetStdHandle(42), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(SetHandleInformation(reinterpret_cast<HANDLE>(LONG_PTR(123456)), HANDLE_FLAG_INHERIT, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

} // namespace

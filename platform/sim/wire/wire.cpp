/*
 * Moves whole frames over a Unix stream socket: a 16-byte header, then the payload a Writer built,
 * optionally with one file descriptor attached to the first bytes as SCM_RIGHTS ancillary data.
 * sendFrame and sendFrameIfRoom share one gather-write loop and differ only in whether the first
 * sendmsg may return at once. readFrame reads the header, checks its size and reserved field, then
 * reads exactly the announced payload. Refusals carry an ASCII reason as a wide string, and opName
 * turns an operation number into text for messages.
 */
#include "platform/sim/wire/wire.h"

#include <cerrno>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vorna::sim::wire {

namespace {

// Header and payload go out through one sendmsg, and the loop repeats until every byte went,
// moving the iovec array past whatever each call took. firstFlags applies only to the first call,
// so with MSG_DONTWAIT a frame goes either not at all or completely.
SendResult sendFrameWith(int socket, Op op, std::uint64_t id, const Writer& payload, int passDescriptor, int firstFlags)
{
    // reserved is written as 0 because readFrame on the receiving side refuses any other value.
    const Header header{static_cast<std::uint32_t>(payload.bytes().size()), static_cast<std::uint16_t>(op), 0, id};
    iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                      {const_cast<std::uint8_t*>(payload.bytes().data()), payload.bytes().size()}};
    msghdr message{};
    message.msg_iov = parts;
    // An empty payload is sent as the header part alone.
    message.msg_iovlen = payload.bytes().empty() ? 1 : 2;
    // Sized and aligned for exactly one int descriptor; it stays unused when passDescriptor is
    // negative.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passDescriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passDescriptor, sizeof(int));
    }
    std::size_t total = sizeof header + payload.bytes().size();
    // MSG_NOSIGNAL makes a peer that has gone show up as an error return rather than a SIGPIPE
    // that would end the process.
    int flags = MSG_NOSIGNAL | firstFlags;
    while (total > 0) {
        const ssize_t sent = ::sendmsg(socket, &message, flags);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if ((flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return SendResult::NoRoom; // nothing of the frame went
            return SendResult::Failed;
        }
        flags = MSG_NOSIGNAL; // once part of a frame went, the rest must follow it
        total -= static_cast<std::size_t>(sent);
        message.msg_control = nullptr; // the descriptor went with the first bytes
        message.msg_controllen = 0;
        // Example: a 16-byte header, a 100-byte payload, and a first sendmsg that returns 40. The
        // header part is dropped (skip 40 becomes 24), the payload part's base moves 24 bytes and
        // its length becomes 76, and total is left at 76.
        std::size_t skip = static_cast<std::size_t>(sent);
        while (message.msg_iovlen > 0 && skip >= message.msg_iov[0].iov_len) {
            skip -= message.msg_iov[0].iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov[0].iov_base = static_cast<char*>(message.msg_iov[0].iov_base) + skip;
            message.msg_iov[0].iov_len -= skip;
        }
    }
    return SendResult::Sent;
}

} // namespace

// Blocks until the whole frame went. Any error other than EINTR, including EAGAIN from a socket's
// send time-out, gives false.
bool sendFrame(int socket, Op op, std::uint64_t id, const Writer& payload, int passDescriptor)
{
    return sendFrameWith(socket, op, id, payload, passDescriptor, 0) == SendResult::Sent;
}

SendResult sendFrameIfRoom(int socket, Op op, std::uint64_t id, const Writer& payload)
{
    // This path never carries a descriptor.
    return sendFrameWith(socket, op, id, payload, -1, MSG_DONTWAIT);
}

namespace {

// Calls recvmsg until size bytes have arrived; a return of 0 means the peer closed, and the result
// is then false. MSG_CMSG_CLOEXEC marks a received descriptor close-on-exec as it arrives. Each
// SCM_RIGHTS entry seen overwrites *receivedDescriptor, and the caller's value stays as it was
// when none arrives.
bool readExactly(int socket, void* buffer, std::size_t size, int* receivedDescriptor)
{
    auto* at = static_cast<char*>(buffer);
    while (size > 0) {
        iovec part{at, size};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        if (receivedDescriptor != nullptr) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (receivedDescriptor != nullptr) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                    std::memcpy(receivedDescriptor, CMSG_DATA(c), sizeof(int));
            }
        }
        at += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

bool readFrame(int socket, Header& header, std::vector<std::uint8_t>& payload, int* receivedDescriptor, std::string* refusal)
{
    // Only the header read asks for a descriptor, matching a sender that attaches it to a frame's
    // first bytes.
    if (!readExactly(socket, &header, sizeof header, receivedDescriptor))
        return false;
    // The check comes before resize, so an announced size over maxPayload (16 MiB) never
    // allocates.
    if (header.size > maxPayload || header.reserved != 0) {
        if (refusal != nullptr) {
            *refusal = header.size > maxPayload ? "a frame of " + std::to_string(header.size) + " bytes is over the limit of " +
                                                      std::to_string(maxPayload) + " bytes"
                                                : "the header's reserved field is " + std::to_string(header.reserved) + ", not 0";
        }
        return false;
    }
    payload.resize(header.size);
    // A zero-size frame reads no payload bytes.
    return header.size == 0 || readExactly(socket, payload.data(), header.size, nullptr);
}

bool sendRefusal(int socket, std::uint64_t id, std::string_view reason)
{
    Writer w;
    // Writer writes a u32 character count, then the wide characters.
    w.put(std::wstring(reason.begin(), reason.end())); // the reasons are plain ASCII
    return sendFrame(socket, Op::Refused, id, w);
}

std::string readRefusal(const std::vector<std::uint8_t>& payload)
{
    Reader in(payload.data(), payload.size());
    const std::wstring text = in.getString();
    std::string reason;
    for (const wchar_t c : text)
        reason += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    // A payload that fails to parse and an empty reason both give the fixed text.
    return in.ok() && !reason.empty() ? reason : "no reason given";
}

std::string opName(std::uint16_t op)
{
    // Indexed by operation number. Slot 0 is empty because Hello is 1, and the static_assert fails
    // to compile when the table's length no longer matches the last numbered operation.
    static constexpr const char* names[] = {
        nullptr,         "Hello",         "Reply",        "SendInput",       "InstallHook",
        "RemoveHook",    "HookAnswer",    "RegisterWindow", "UnregisterWindow", "FindWindow",
        "RegisterRawInput", "RawInputDevices", "SetSessionNotification", "FindProcess", "TakeFailure",
        "InstallWinEventHook", "RemoveWinEventHook", "Inject",
        "WaitIdle",      "SetScreen",     "SetCursor",    "SetToggle",       "AddWindow",
        "RemoveWindow",  "SetForeground", "Windows",      "AddProcess",      "ReadSink",
        "Hooks",         "Notify",        "AddRawDevice", "RemoveRawDevice", "SetHookTimeout",
        "StepClock",     "SetFailure",    "Reset",        "HookCall",        "CancelHookCall",
        "WindowMessage", "Desktop",     "KeyboardLayout", "SetKeyboardLayout", "UpdateWindow",
        "SleepMachine",  "HoldClock",     "DroppedHooks", "RawInput",
    };
    static_assert(std::size(names) == std::size_t(Op::RawInput) + 1);
    // Refused and Ping sit at 0xFFFF and 0xFFFE, outside the table, so they are checked on their
    // own.
    if (op == static_cast<std::uint16_t>(Op::Refused))
        return "Refused";
    if (op == static_cast<std::uint16_t>(Op::Ping))
        return "Ping";
    if (op < std::size(names) && names[op] != nullptr)
        return names[op];
    return "op " + std::to_string(op);
}

} // namespace vorna::sim::wire

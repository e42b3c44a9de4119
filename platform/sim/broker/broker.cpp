/*
 * Runs a Unix-socket server that lets simulated processes and a test driver share one
 * SessionState. An accept thread takes clients and queues each for a reader thread from a small
 * pool, and each reader decodes request frames, applies them to the session in handle and writes
 * the replies. In its hello a client names its role. Members are registered by process id, so the
 * session can push hook calls, window messages and raw input to them through the SessionDelivery
 * overrides; drivers only make requests; hook channels leave the reader pool and become per-thread
 * lines for synchronous hook calls. One mutex guards the shared tables, and each connection's own
 * mutex orders its writes.
 */
#include "platform/sim/broker/broker.h"

#include "platform/sim/session/record_codec.h"
#include "platform/sim/session/session_limits.h"
#include "platform/sim/wire/wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vorna::sim {
namespace {

using wire::Op;

// A client that stops reading cannot hold up the broker for longer than this: a send that has
// not gone within it fails, and the client's connection ends.
constexpr timeval sendTimeout{5, 0};

// One accepted client, shared between its reader thread, the members table (weakly) and any
// pending reply callback; the last holder to let go closes the descriptor.
struct Connection {
    using Count = std::shared_ptr<std::atomic<std::size_t>>;
    // The shared counter rises here and falls in the destructor, so it counts Connection objects
    // whose descriptor is still open, whichever thread drops the last reference.
    Connection(int fd, pid_t peer, Count live) : fd(fd), peer(peer), live(std::move(live)) { ++*this->live; }
    ~Connection()
    {
        ::close(fd);
        --*live;
    }
    // Every write on the connection goes through writeMutex, so frames from the reader thread, the
    // input stream's thread and deferred reply callbacks never interleave.
    bool send(Op op, std::uint64_t id, const wire::Writer& payload, int passDescriptor = -1)
    {
        std::lock_guard lock(writeMutex);
        // When a descriptor is passed, it goes with this frame.
        if (wire::sendFrame(fd, op, id, payload, passDescriptor))
            return true;
        ::shutdown(fd, SHUT_RDWR); // a frame may have gone in part: nothing after it could be read
        return false;
    }
    // False when the frame was not sent: the peer's socket is full (a stopped process reads
    // nothing), or the connection has ended.
    bool sendIfRoom(Op op, std::uint64_t id, const wire::Writer& payload)
    {
        // Same lock as send, so a dropped raw-input frame cannot split a frame another thread is
        // writing.
        std::lock_guard lock(writeMutex);
        const wire::SendResult result = wire::sendFrameIfRoom(fd, op, id, payload);
        // Only a real failure ends the connection; a full socket just loses this one frame and
        // keeps the connection.
        if (result == wire::SendResult::Failed)
            ::shutdown(fd, SHUT_RDWR);
        return result == wire::SendResult::Sent;
    }
    // Tells the client why it is being let go; the caller ends the connection itself.
    bool refuse(std::uint64_t id, const std::string& reason)
    {
        std::lock_guard lock(writeMutex);
        return wire::sendRefusal(fd, id, reason);
    }
    const int fd;
    // Checked against the process id in the hello; when it is 0 the claimed id is taken as it
    // stands.
    const pid_t peer; // from SO_PEERCRED; 0 when unknown
    const Count live; // connections whose descriptor is still open
    std::mutex writeMutex;
    std::uint8_t role = 0; // 1 member, 2 driver, 3 hook channel; 0 before the hello
    // Set from the hello; keys the client in the members and channels tables.
    DWORD processId = 0;
    // Only a member that reached the table sets this, so only such a connection takes part in the
    // cleanup at the end of serve.
    bool registeredMember = false;
};

// Asks the kernel which process is on the other end; a failed query yields 0, which turns off the
// process-id check in the hello.
pid_t peerOf(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 ? credentials.pid : 0;
}

// Refusals go to stderr with the peer's pid so a broken client can be traced even though the
// broker keeps running.
void logRefusal(const Connection& c, const std::string& reason)
{
    std::fprintf(stderr, "vorna-sim broker: refused a client (process %d): %s\n", static_cast<int>(c.peer), reason.c_str());
}

// A member thread's direct line for hook calls. Only the input stream's thread uses it: it
// writes a call and reads the answer itself, with no reader thread in between.
struct Channel {
    // Owns a descriptor duplicated from the client's socket, so it outlives the Connection it came
    // from.
    explicit Channel(int fd) : fd(fd) {}
    // Closing the duplicate is what finally closes the socket once the Connection has also gone.
    ~Channel() { ::close(fd); }
    const int fd;
};

// Builds the socket address and rejects paths the kernel cannot hold.
sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave one byte for the terminating zero, which the zeroed struct already
    // holds; with Linux's 108-byte sun_path that allows at most 107 characters.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path is empty or too long: " + path);
    path.copy(address.sun_path, path.size());
    return address;
}

} // namespace

class Broker::Impl final : public SessionDelivery {
public:
    // The session gets this Impl as its delivery; m_session is built last, after every other
    // member it may call through.
    explicit Impl(std::string path) : m_path(std::move(path)), m_session(*this)
    {
        const sockaddr_un address = addressOf(m_path);
        // Everything that can run out is taken before the socket file is made, and whatever was
        // taken goes back when a later step fails.
        if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
            fail("cannot create a pipe");
        // Held only so that one descriptor can be freed when accept runs out of them.
        m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A throwaway socket used only to find out whether something already listens on the path.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Each branch goes to fail, which closes whatever of the listen socket, pipe and spare did
        // open.
        if (m_listen < 0 || probe < 0 || m_spare < 0) {
            if (probe >= 0)
                ::close(probe);
            fail("cannot create a socket");
        }
        // A live broker keeps its name; only a stale socket file is replaced. One that is listening
        // but does not take the probe in time counts as live.
        const timeval probeTimeout{2, 0};
        ::setsockopt(probe, SOL_SOCKET, SO_SNDTIMEO, &probeTimeout, sizeof probeTimeout);
        // EAGAIN is what a blocking Unix connect gives when the send timeout runs out, typically
        // because the listener's backlog is full, so that still counts as someone listening.
        const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
        ::close(probe);
        // No errno detail here: the path is taken, nothing failed.
        if (live)
            fail("a broker already serves " + m_path, false);
        ::unlink(m_path.c_str());
        if (::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail("cannot listen on " + m_path);
        // Only now is the socket file this broker's, so closeAll removes it from here on but never
        // before bind succeeds.
        m_bound = true;
        // The backlog of 64 is how many clients may wait for accept; mode 0600 limits connecting
        // to the file's owner.
        if (::listen(m_listen, 64) != 0 || ::chmod(m_path.c_str(), 0600) != 0)
            fail("cannot listen on " + m_path);
    }

    // Shutdown order: stop and join the accept thread so no new clients arrive, then wake idle
    // readers and shut every socket so blocked reads return, wait for all readers to end, and only
    // then close the shared descriptors.
    ~Impl() override
    {
        stop();
        if (m_acceptThread.joinable())
            m_acceptThread.join();
        std::unique_lock lock(m_mutex);
        m_closing = true;
        // Idle readers wake, see m_closing with nothing waiting, and end.
        m_readerWork.notify_all();
        for (auto& c : m_connections)
            ::shutdown(c->fd, SHUT_RDWR);
        for (auto& [owner, channel] : m_channels)
            ::shutdown(channel->fd, SHUT_RDWR);
        // Readers that are still serving finish their current frame or see the shutdown, then
        // decrement m_readers; the last one signals here.
        m_readersDone.wait(lock, [&] { return m_readers == 0; });
        lock.unlock();
        closeAll();
    }

    // Runs the accept loop on a thread of its own, which the destructor joins.
    void start()
    {
        m_acceptThread = std::thread([this] { run(); });
    }

    // The accept loop; it returns when the stop pipe becomes readable or poll fails with anything
    // but EINTR.
    void run()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
            // After EINTR both revents stay 0, so the checks below fall through to another poll.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // Any event on the stop pipe ends the loop, including a hangup.
            if (fds[1].revents != 0)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Running out of descriptors would leave the client pending and make poll fire
                // again at once; other accept errors are just retried.
                if (errno == EMFILE || errno == ENFILE)
                    turnAwayForLackOfDescriptors();
                continue;
            }
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
            // The peer is read once here, at accept time.
            auto connection = std::make_shared<Connection>(fd, peerOf(fd), m_liveConnections);
            std::unique_lock lock(m_mutex);
            m_connections.push_back(connection);
            m_waiting.push_back(connection);
            // Each waiting client needs a reader of its own: an idle one if there is one left,
            // else a new thread.
            if (m_idleReaders >= m_waiting.size()) {
                m_readerWork.notify_one();
                continue;
            }
            // Counted before the thread exists so that the destructor waits for it; undone below
            // if the thread cannot be made.
            ++m_readers;
            lock.unlock();
            try {
                std::thread([this] { readerLoop(); }).detach();
            } catch (const std::system_error&) {
                lock.lock();
                --m_readers;
                // The new thread may have failed only after another reader picked this client from
                // the queue; in that case it is served and nothing is refused.
                const bool unserved = std::erase(m_waiting, connection) > 0; // else a reader took it after all
                if (unserved)
                    std::erase(m_connections, connection);
                lock.unlock();
                if (unserved) {
                    const std::string reason = "the broker cannot start a thread for another client";
                    logRefusal(*connection, reason);
                    connection->refuse(0, reason);
                }
            }
        }
    }

    // Writes one byte that is never read, so the pipe stays readable and run returns at its next
    // poll and at any later call.
    void stop()
    {
        [[maybe_unused]] const ssize_t written = ::write(m_stopPipe[1], "x", 1);
    }

    SessionState& session() { return m_session; }
    const std::string& path() const { return m_path; }
    // Open client connections plus hook channels; a Connection handed over as a channel is not
    // counted twice, since its own descriptor has already closed.
    std::size_t clientCount()
    {
        std::lock_guard lock(m_mutex);
        return m_liveConnections->load() + m_channels.size();
    }

    // Runs on the input stream's thread. A thread with a hook channel is answered synchronously
    // through exchange; otherwise the call goes to the member's connection and the answer comes
    // back later as a HookAnswer request.
    Delivery deliverHookCall(DWORD processId, const HookCall& call, HookAnswerPort*, std::chrono::steady_clock::time_point deadline,
                             LRESULT& result, bool& calledNext) override
    {
        // The frame is reused between calls, which holds only because a single thread delivers
        // hook calls.
        m_callFrame.clear();
        m_callFrame.put(call);
        if (const auto channel = channelFor(processId, call.threadId))
            return exchange(*channel, processId, call, deadline, result, calledNext);
        const auto member = memberFor(processId);
        // Later means the session waits for answerHook; Gone covers both no registered member and
        // a failed send.
        return member && member->send(Op::HookCall, 0, m_callFrame) ? Delivery::Later : Delivery::Gone;
    }

    // The cancel goes only on the member's connection; a call made on a channel is cancelled
    // inside exchange.
    void cancelHookCall(DWORD processId, DWORD threadId, std::uint64_t callId) override
    {
        if (const auto member = memberFor(processId)) {
            wire::Writer w;
            w.put(threadId).put(callId);
            member->send(Op::CancelHookCall, 0, w);
        }
    }

    // Window messages use the blocking send, so a client that stops reading is cut off after the
    // send timeout rather than losing the message.
    bool deliverWindowMessage(DWORD processId, DWORD threadId, const MSG& message) override
    {
        const auto member = memberFor(processId);
        wire::Writer w;
        w.put(threadId).put(message);
        return member && member->send(Op::WindowMessage, 0, w);
    }

    bool deliverRawInput(DWORD processId, DWORD threadId, const MSG& message, const RAWINPUT& record) override
    {
        // Reused frame, like m_callFrame; only the input stream's thread fills it.
        m_rawInputFrame.clear();
        m_rawInputFrame.put(threadId).put(message).put(record);
        // Posted as Windows posts it: a process that does not read its queue (stopped, hung)
        // loses the input its full queue has no room for, and never holds up the stream.
        const auto member = memberFor(processId);
        return member && member->sendIfRoom(Op::RawInput, 0, m_rawInputFrame);
    }

private:
    // Returns a shared reference, so the channel stays open for the caller even if another thread
    // removes it from the table meanwhile.
    std::shared_ptr<Channel> channelFor(DWORD processId, DWORD threadId)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_channels.find({processId, threadId});
        return it == m_channels.end() ? nullptr : it->second;
    }

    void dropChannel(DWORD processId, DWORD threadId)
    {
        std::lock_guard lock(m_mutex);
        m_channels.erase({processId, threadId});
    }

    // Writes the call and waits on the channel for its answer; answers to calls given up on
    // earlier are passed over.
    Delivery exchange(Channel& channel, DWORD processId, const HookCall& call, std::chrono::steady_clock::time_point deadline,
                      LRESULT& result, bool& calledNext)
    {
        // A failed write means the channel's thread is gone, and the channel is removed so later
        // calls for that thread go to the member connection.
        if (!wire::sendFrame(channel.fd, Op::HookCall, 0, m_callFrame)) {
            dropChannel(processId, call.threadId);
            return Delivery::Gone;
        }
        wire::Header header{};
        for (;;) {
            // The wait is recomputed on every pass, so skipped stale answers and EINTR do not
            // extend the deadline.
            const auto left = deadline - std::chrono::steady_clock::now();
            // A deadline already past becomes a zero wait, so ppoll only checks for an answer that
            // is already there.
            const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
            // Splits the nanoseconds, e.g. 1,500,000,000 becomes 1 second and 500,000,000
            // nanoseconds.
            timespec timeout{ns / 1'000'000'000, ns % 1'000'000'000};
            pollfd fd{channel.fd, POLLIN, 0};
            const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
            if (ready < 0 && errno == EINTR)
                continue;
            // On timeout the peer is told to drop the call; that send's result is not checked, and
            // the channel stays in use.
            if (ready == 0) {
                wire::Writer cancel;
                cancel.put(call.threadId).put(call.callId);
                wire::sendFrame(channel.fd, Op::CancelHookCall, 0, cancel);
                return Delivery::TimedOut;
            }
            // A read error or a hangup means the thread is gone; its channel is removed.
            if (ready < 0 || !wire::readFrame(channel.fd, header, m_answerFrame)) {
                dropChannel(processId, call.threadId);
                return Delivery::Gone;
            }
            wire::Reader in(m_answerFrame.data(), m_answerFrame.size());
            // A channel carries only answers; anything else ends it, and refuseChannel also drops
            // it from the table.
            if (static_cast<Op>(header.op) != Op::HookAnswer) {
                refuseChannel(channel, processId, call.threadId, header.id,
                              wire::opName(header.op) + ": a hook channel carries only hook answers");
                return Delivery::Gone;
            }
            const auto callId = in.get<std::uint64_t>();
            const auto answer = in.get<LRESULT>();
            const bool next = in.get<bool>();
            if (!in.finish()) {
                refuseChannel(channel, processId, call.threadId, header.id, "HookAnswer: " + in.error());
                return Delivery::Gone;
            }
            // An answer to an earlier call that timed out: if call 7 timed out and call 8 is now
            // waiting, a late answer for 7 is read and skipped and the loop waits on for 8.
            if (callId != call.callId)
                continue;
            result = answer;
            calledNext = next;
            return Delivery::Answered;
        }
    }

    // Logs, tells the peer why, and ends the channel; the caller's shared reference keeps the
    // descriptor open until it returns.
    void refuseChannel(Channel& channel, DWORD processId, DWORD threadId, std::uint64_t id, const std::string& reason)
    {
        std::fprintf(stderr, "vorna-sim broker: refused a hook channel (process %u, thread %u): %s\n", processId, threadId,
                     reason.c_str());
        wire::sendRefusal(channel.fd, id, reason);
        ::shutdown(channel.fd, SHUT_RDWR);
        dropChannel(processId, threadId);
    }

    // Channels whose thread has gone (the peer hung up) are let go.
    void pruneChannelsLocked()
    {
        std::vector<pollfd> fds;
        fds.reserve(m_channels.size());
        for (const auto& [owner, channel] : m_channels)
            fds.push_back({channel->fd, 0, 0});
        // A zero timeout: this only looks and never waits.
        if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        std::size_t i = 0;
        // The pollfd array was filled in map order and the map is not changed under the lock in
        // between, so index i lines up with the iterator.
        for (auto it = m_channels.begin(); it != m_channels.end(); ++i) {
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))
                it = m_channels.erase(it);
            else
                ++it;
        }
    }

    // A reader thread serves one client at a time until it goes, then waits for the next. Idle
    // readers beyond a few, or idle for long, end: the threads follow the clients, and a broker
    // that many clients come and go from does not start a thread for each.
    void readerLoop()
    {
        // The lock is held except while serving a client, so the idle count and the queue always
        // change together.
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_waiting.empty()) {
                // On shutdown, or with enough readers already idle, this thread ends instead of
                // idling.
                if (m_closing || m_idleReaders >= maxIdleReaders)
                    break;
                ++m_idleReaders;
                // Wakes for a queued client or for shutdown; after idleReaderLinger with neither,
                // the thread ends.
                m_readerWork.wait_for(lock, idleReaderLinger, [&] { return !m_waiting.empty() || m_closing; });
                --m_idleReaders;
                if (m_waiting.empty())
                    break;
            }
            // Clients are served in the order they were accepted.
            std::shared_ptr<Connection> c = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            serve(c);
            c.reset(); // its descriptor closes now, unless a pending reply still holds it
            lock.lock();
        }
        // The last reader to end wakes the destructor.
        if (--m_readers == 0)
            m_readersDone.notify_all();
    }

    // Out of descriptors: the next client is told so and let go (the spare descriptor makes room
    // for it), instead of waiting in the queue, and the loop does not spin on it.
    void turnAwayForLackOfDescriptors()
    {
        // Freeing the spare gives accept exactly one descriptor to work with.
        if (m_spare >= 0) {
            ::close(m_spare);
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                // The refusal uses the send timeout, so a client that does not read can hold the
                // accept loop for at most that long.
                wire::sendRefusal(fd, 0, "the broker has run out of descriptors");
                ::close(fd);
            }
            // The spare is taken back at once so that the next shortage can be handled the same
            // way.
            m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        // Without a spare, the pending client cannot be taken off the queue; a 50 ms wait on the
        // stop pipe keeps the loop from spinning while still leaving it quickly on stop.
        if (m_spare < 0) {
            pollfd stop{m_stopPipe[0], POLLIN, 0};
            ::poll(&stop, 1, 50);
        }
    }

    // Only the constructor calls this: everything opened so far is released before the exception
    // leaves it.
    [[noreturn]] void fail(const std::string& what, bool withError = true)
    {
        // Saved first, because close and unlink in closeAll may change errno.
        const int error = errno;
        closeAll();
        throw std::runtime_error(withError ? what + ": " + std::strerror(error) : what);
    }

    // Each descriptor is set to -1 once closed, so repeated calls are harmless.
    void closeAll()
    {
        for (int* fd : {&m_listen, &m_stopPipe[0], &m_stopPipe[1], &m_spare}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        if (m_bound)
            ::unlink(m_path.c_str());
        m_bound = false;
    }

    // The table holds weak references, so a member whose connection has gone yields null even
    // before serve removes its entry.
    std::shared_ptr<Connection> memberFor(DWORD processId)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_members.find(processId);
        return it == m_members.end() ? nullptr : it->second.lock();
    }

    // Answers one request; false when the client broke the protocol, with the reason in the reader.
    bool handle(const std::shared_ptr<Connection>& c, Op op, std::uint64_t id, wire::Reader& in, wire::Writer& out, bool& reply,
                bool& handedOver)
    {
        SessionState& s = m_session;
        // Every request but the hello needs a role, so the first frame must be a hello.
        if (c->role == 0 && op != Op::Hello) {
            in.fail("a request before the hello");
            return false;
        }
        switch (op) {
        case Op::Hello: {
            // The hello writes its own reply below, so serve must not send another.
            reply = false;
            if (c->role != 0) {
                in.fail("a second hello");
                return false;
            }
            const auto role = in.get<std::uint8_t>();
            const auto processId = in.get<DWORD>();
            // Only a hook channel names its thread.
            const auto threadId = role == 3 ? in.get<DWORD>() : 0;
            if (!in.finish())
                return false;
            if (role < 1 || role > 3) {
                in.fail("the role " + std::to_string(role) + " is none of 1 (member), 2 (driver), 3 (hook channel)");
                return false;
            }
            // With a known peer, a client cannot claim another process's id.
            if (c->peer != 0 && processId != static_cast<DWORD>(c->peer)) {
                in.fail("the hello names process " + std::to_string(processId) + " but the client is process " +
                        std::to_string(c->peer));
                return false;
            }
            c->role = role;
            c->processId = processId;
            if (c->role == 3) {
                // A hook channel: the socket passes to the input stream, and this reader goes on
                // to the next client.
                const int fd = ::dup(c->fd);
                // If dup fails, the client is refused while still an ordinary connection.
                if (fd < 0) {
                    in.fail("the broker has run out of descriptors");
                    return false;
                }
                const auto channel = std::make_shared<Channel>(fd);
                // In place by the time the client hears so, and the reply written before a hook
                // call can find the channel: a call that follows the reply comes on the channel,
                // not on the member's connection, and never ahead of the reply.
                std::lock_guard lock(m_mutex);
                // If this reply cannot be sent the channel is never made, and the duplicate closes
                // as the local reference goes.
                if (!c->send(Op::Reply, id, out))
                    return false;
                // Old channels from threads that have hung up are cleared while the lock is
                // already held.
                pruneChannelsLocked();
                // A second channel for the same process and thread replaces the first.
                m_channels[{c->processId, threadId}] = channel;
                // Tells serve to leave this socket open: the channel now owns it through the
                // duplicate.
                handedOver = true;
                return true;
            }
            if (c->role == 1) {
                std::lock_guard lock(m_mutex);
                // A newer member connection for the same process replaces the older one here; the
                // older one's end in serve then leaves the process's state alone.
                m_members[c->processId] = c;
                c->registeredMember = true;
            }
            // The session's page descriptor goes to every client along with its hello reply.
            return c->send(Op::Reply, id, out, s.pageDescriptor());
        }
        case Op::SendInput: {
            const auto inputs = in.getVector<INPUT>();
            if (!in.finish())
                return false;
            DWORD error = 0;
            // An empty list gets 0 accepted and error 0 without reaching the session.
            const UINT accepted = inputs.empty() ? 0 : s.sendInput(inputs.data(), static_cast<UINT>(inputs.size()), error);
            out.put(accepted).put(error);
            break;
        }
        case Op::InstallHook: {
            const auto kind = wire::getHookKind(in);
            const auto processId = in.get<DWORD>();
            const auto threadId = in.get<DWORD>();
            if (!in.finish())
                return false;
            DWORD error = 0;
            const HHOOK hook = s.installHook(kind, processId, threadId, error);
            out.put(hook).put(error);
            break;
        }
        case Op::RemoveHook: {
            const auto hook = in.get<HHOOK>();
            if (!in.finish())
                return false;
            out.put(s.removeHook(hook));
            break;
        }
        case Op::HookAnswer: {
            const auto callId = in.get<std::uint64_t>();
            const auto result = in.get<LRESULT>();
            const auto calledNext = in.get<bool>();
            if (!in.finish())
                return false;
            // Answers to hook calls sent on the member connection come back here; no reply goes
            // back to the member.
            s.answerHook(callId, result, calledNext);
            reply = false;
            break;
        }
        case Op::RegisterWindow:
        case Op::AddWindow: {
            const auto window = wire::getWindow(in);
            if (!in.finish())
                return false;
            out.put(op == Op::AddWindow ? s.addWindow(window) : s.registerWindow(window));
            break;
        }
        case Op::UnregisterWindow:
        case Op::RemoveWindow: {
            const auto window = in.get<HWND>();
            if (!in.finish())
                return false;
            if (op == Op::RemoveWindow)
                s.removeWindow(window);
            else
                s.unregisterWindow(window);
            break;
        }
        case Op::UpdateWindow: {
            const auto window = wire::getWindow(in);
            if (!in.finish())
                return false;
            out.put(s.updateWindow(window));
            break;
        }
        case Op::FindWindow: {
            const auto window = in.get<HWND>();
            if (!in.finish())
                return false;
            const auto found = s.findWindow(window);
            out.put(found.has_value());
            if (found)
                wire::putWindow(out, *found);
            break;
        }
        case Op::RegisterRawInput: {
            const auto devices = in.getVector<RAWINPUTDEVICE>();
            const auto processId = in.get<DWORD>();
            if (!in.finish())
                return false;
            out.put(s.registerRawInput(devices, processId));
            break;
        }
        case Op::RawInputDevices: {
            const auto point = wire::getFailPoint(in, true);
            if (!in.finish())
                return false;
            std::vector<RawDevice> devices;
            const DWORD error = s.rawInputDevices(point, devices);
            out.put(error).put(static_cast<std::uint32_t>(devices.size()));
            for (const RawDevice& d : devices)
                wire::putDevice(out, d);
            break;
        }
        case Op::SetSessionNotification: {
            const auto window = in.get<HWND>();
            const auto on = in.get<bool>();
            if (!in.finish())
                return false;
            out.put(s.setSessionNotification(window, on));
            break;
        }
        case Op::TakeFailure: {
            const auto point = in.get<std::uint8_t>();
            if (!in.finish())
                return false;
            out.put(s.takeFailure(static_cast<FailPoint>(point)));
            break;
        }
        case Op::FindProcess: {
            const auto processId = in.get<DWORD>();
            if (!in.finish())
                return false;
            const auto found = s.findProcess(processId);
            out.put(found.has_value());
            if (found)
                wire::putProcess(out, *found);
            break;
        }
        case Op::InstallWinEventHook: {
            WinEventHookRecord hook = in.get<WinEventHookRecord>();
            if (!in.finish())
                return false;
            // A client-given process id is replaced by the connection's own.
            hook.processId = c->processId; // a member hooks for itself only
            DWORD error = 0;
            const HWINEVENTHOOK installed = s.installWinEventHook(hook, error);
            out.put(installed).put(error);
            break;
        }
        case Op::RemoveWinEventHook: {
            const auto hook = in.get<HWINEVENTHOOK>();
            if (!in.finish())
                return false;
            out.put(s.removeWinEventHook(hook));
            break;
        }
        case Op::Inject: {
            const bool wait = in.get<bool>();
            const auto events = wire::getPhysicalEvents(in);
            if (!in.finish())
                return false;
            // With wait, the reply is sent by the callback once all events are done; without it,
            // serve replies at once with an empty payload.
            if (wait) {
                reply = false;
                // The callback holds the connection, so the socket stays open until the outcomes
                // are sent even if the client's reader has moved on.
                s.injectAsync(events, [c, id](std::vector<bool> outcomes) {
                    wire::Writer w;
                    w.put(outcomes);
                    c->send(Op::Reply, id, w);
                });
            } else {
                s.injectAsync(events, nullptr);
            }
            break;
        }
        case Op::WaitIdle:
            if (!in.finish())
                return false;
            reply = false;
            // Deferred like Inject with wait: the empty reply is sent when the session reports
            // idle.
            s.whenIdle([c, id] { c->send(Op::Reply, id, wire::Writer()); });
            break;
        case Op::SetScreen: {
            const auto screen = wire::getScreen(in);
            if (!in.finish())
                return false;
            s.setScreen(screen);
            break;
        }
        case Op::SetCursor: {
            const auto point = in.get<POINT>();
            if (!in.finish())
                return false;
            s.setCursor(point);
            break;
        }
        case Op::SetToggle: {
            const auto key = wire::getVirtualKey(in);
            const auto on = in.get<bool>();
            if (!in.finish())
                return false;
            s.setToggle(key, on);
            break;
        }
        case Op::SetForeground: {
            const auto window = in.get<HWND>();
            if (!in.finish())
                return false;
            out.put(s.setForeground(window));
            break;
        }
        case Op::Windows: {
            if (!in.finish())
                return false;
            const auto list = s.windows();
            out.put(static_cast<std::uint32_t>(list.size()));
            for (const WindowRecord& w : list)
                wire::putWindow(out, w);
            break;
        }
        case Op::AddProcess: {
            const auto process = wire::getProcess(in);
            if (!in.finish())
                return false;
            s.addProcess(process);
            break;
        }
        case Op::ReadSink: {
            const auto clear = in.get<bool>();
            if (!in.finish())
                return false;
            out.put(s.readSink(clear));
            break;
        }
        case Op::Hooks:
            if (!in.finish())
                return false;
            out.put(s.hooks());
            break;
        case Op::Notify: {
            const auto notice = wire::getNotice(in);
            const auto code = in.get<WPARAM>();
            if (!in.finish())
                return false;
            out.put(s.notify(notice, code));
            break;
        }
        case Op::AddRawDevice: {
            const auto device = wire::getDevice(in);
            if (!in.finish())
                return false;
            out.put(s.addRawDevice(device));
            break;
        }
        case Op::RemoveRawDevice: {
            const auto handle = in.get<std::uint64_t>();
            if (!in.finish())
                return false;
            out.put(s.removeRawDevice(handle));
            break;
        }
        case Op::SetHookTimeout: {
            const auto milliseconds = in.get<DWORD>();
            if (!in.finish())
                return false;
            s.setHookTimeout(milliseconds);
            break;
        }
        case Op::StepClock:
        case Op::SleepMachine: {
            const auto milliseconds = in.get<std::int64_t>();
            if (!in.finish())
                return false;
            // The step is checked against the current tick offset before either call; a rejected
            // step refuses the client rather than returning an error.
            if (const char* why = limits::checkClockStep(milliseconds, s.page().tickOffsetNs())) {
                in.fail(why);
                return false;
            }
            if (op == Op::StepClock)
                s.stepClock(milliseconds);
            else
                s.sleepMachine(milliseconds);
            break;
        }
        case Op::DroppedHooks: {
            const auto threadId = in.get<std::uint32_t>();
            if (!in.finish())
                return false;
            out.put(s.droppedHooks(DWORD(threadId)));
            break;
        }
        case Op::HoldClock: {
            const auto held = in.get<std::uint8_t>();
            if (!in.finish())
                return false;
            s.holdClock(held != 0);
            break;
        }
        case Op::SetFailure: {
            const auto point = wire::getFailPoint(in, false);
            const auto failure = wire::getFailure(in);
            if (!in.finish())
                return false;
            s.setFailure(point, failure);
            break;
        }
        case Op::Reset:
            if (!in.finish())
                return false;
            s.reset();
            break;
        case Op::Desktop: {
            const auto request = in.getVector<std::uint8_t>();
            if (!in.finish())
                return false;
            std::vector<std::uint8_t> answer;
            s.desktopCall(request, answer);
            out.put(answer);
            break;
        }
        case Op::KeyboardLayout: {
            const auto thread = in.get<DWORD>();
            if (!in.finish())
                return false;
            out.put(s.keyboardLayout(thread));
            break;
        }
        case Op::SetKeyboardLayout: {
            const auto thread = in.get<DWORD>();
            const auto layout = in.get<std::uint64_t>();
            // Checked only when the fields were read, so a short payload keeps its own error
            // instead of this one.
            if (in.ok()) {
                if (const char* why = limits::checkKeyboardLayout(layout))
                    in.fail(why);
            }
            if (!in.finish())
                return false;
            s.setKeyboardLayout(thread, layout);
            break;
        }
        case Op::Ping:
            if (!in.finish())
                return false;
            break;
        // Unknown op codes are a protocol break and end the client.
        default:
            in.fail("not a request");
            return false;
        }
        return true;
    }

    // Reads frames until the client hangs up, breaks the protocol or cannot be written to, then
    // undoes what the client left behind.
    void serve(const std::shared_ptr<Connection>& c)
    {
        wire::Header header{};
        std::vector<std::uint8_t> payload;
        wire::Writer out;
        std::string refusal;
        for (;;) {
            // A frame too malformed for readFrame comes back with refusal text; an ordinary end of
            // stream leaves it empty and ends quietly.
            if (!wire::readFrame(c->fd, header, payload, nullptr, &refusal)) {
                if (!refusal.empty()) {
                    logRefusal(*c, refusal);
                    c->refuse(header.id, refusal);
                }
                break;
            }
            wire::Reader in(payload.data(), payload.size());
            out.clear();
            bool reply = true;
            bool handedOver = false;
            const auto op = static_cast<Op>(header.op);
            if (!handle(c, op, header.id, in, out, reply, handedOver)) {
                // A client that breaks the protocol is told why and let go; the others go on.
                if (!in.ok()) {
                    const std::string reason = wire::opName(header.op) + ": " + in.error();
                    logRefusal(*c, reason);
                    c->refuse(header.id, reason);
                }
                break;
            }
            if (!in.finish()) {
                // A request whose handler did not check for bytes after its fields (each should,
                // before it acts): the client is let go all the same.
                const std::string reason = wire::opName(header.op) + ": " + in.error();
                logRefusal(*c, reason);
                c->refuse(header.id, reason);
                break;
            }
            // Returns before the shutdown below, which would act on the socket and so also close
            // the channel that shares it.
            if (handedOver) {
                std::lock_guard lock(m_mutex);
                std::erase(m_connections, c);
                return;
            }
            // A failed reply ends the connection; send has already shut it down.
            if (reply && !c->send(Op::Reply, header.id, out))
                break;
        }
        ::shutdown(c->fd, SHUT_RDWR);
        if (c->registeredMember) {
            // Only the connection that registered the process takes its hooks and windows away.
            bool current = false;
            {
                std::lock_guard lock(m_mutex);
                const auto it = m_members.find(c->processId);
                // Compares the registered connection with this one, so a replaced registration
                // does not remove its successor's state.
                current = it != m_members.end() && it->second.lock() == c;
                if (current) {
                    m_members.erase(it);
                    // The process's hook channels go with it; their descriptors close as the last
                    // references drop.
                    std::erase_if(m_channels, [&](const auto& entry) { return entry.first.first == c->processId; });
                }
            }
            // processGone runs outside m_mutex, since the session may call back into delivery
            // methods that take it.
            if (current)
                m_session.processGone(c->processId);
        }
        // The connection leaves the list here; its descriptor closes when the reader drops its
        // reference, unless a pending reply still holds it.
        std::lock_guard lock(m_mutex);
        std::erase(m_connections, c);
    }

    std::string m_path;
    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_spare = -1;     // given up to turn a client away when descriptors run out
    bool m_bound = false; // the socket file is ours to remove
    Connection::Count m_liveConnections = std::make_shared<std::atomic<std::size_t>>(0);
    std::mutex m_mutex;
    // More idle readers than this end at once instead of waiting.
    static constexpr std::size_t maxIdleReaders = 4;
    // An idle reader that waits this long with no client ends.
    static constexpr std::chrono::seconds idleReaderLinger{10};
    std::size_t m_readers = 0;     // reader threads still running
    std::size_t m_idleReaders = 0; // of which waiting for a client
    bool m_closing = false;
    // Each entry is taken by exactly one reader thread.
    std::deque<std::shared_ptr<Connection>> m_waiting; // accepted, no reader yet
    std::condition_variable m_readerWork;
    std::condition_variable m_readersDone;
    std::vector<std::shared_ptr<Connection>> m_connections;
    // By process id; weak, so it never keeps a closed connection alive.
    std::map<DWORD, std::weak_ptr<Connection>> m_members;
    std::map<std::pair<DWORD, DWORD>, std::shared_ptr<Channel>> m_channels; // by process and thread
    wire::Writer m_callFrame;                 // the input stream's thread only
    std::vector<std::uint8_t> m_answerFrame; // likewise
    wire::Writer m_rawInputFrame;            // likewise
    std::thread m_acceptThread;
    SessionState m_session; // last: it goes first, while the delivery it calls still stands
};

// Construction claims the socket path and throws if it is taken by a live broker or cannot be set
// up.
Broker::Broker(const std::string& socketPath) : m_impl(std::make_unique<Impl>(socketPath)) {}
Broker::~Broker() = default;
// Starts the accept loop on its own thread; run instead serves on the calling thread.
void Broker::start() { m_impl->start(); }
void Broker::run() { m_impl->run(); }
void Broker::stop() { m_impl->stop(); }
SessionState& Broker::session() { return m_impl->session(); }
const std::string& Broker::socketPath() const { return m_impl->path(); }
std::size_t Broker::clientCount() const { return m_impl->clientCount(); }

} // namespace vorna::sim

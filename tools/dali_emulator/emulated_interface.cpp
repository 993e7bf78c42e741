/*
 * Plays the interface's end of a serial protocol on a pudo-terminal, so that a program can open
 * the slave path as if it were the device. One thread polls the master: PutByte joins bytes into
 * messages, HandleMessage records and answers them, and HandleFrame puts bus frames to the foreign
 * master and then to the line callback. mutex_ guards the settings and records, while writeMutex_
 * keeps outgoing messages whole. Callbacks are copied under mutex_ and run on the thread without
 * it, so they may call the setters.
 */
#include "tools/dali_emulator/emulated_interface.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/sync/locked_value.h"

namespace dali_emulator {
namespace {

// Message types of the interface protocol, as the interface sees them.
constexpr std::uint8_t kFrame8Mask = 0xFC, kFrame8 = 0x4C;
// Clearing these bits leaves the bare frame type: 0xD1 & ~0x83 is 0x50, a 16-bit frame to be sent
// twice with priority 1.
constexpr std::uint8_t kFrameFlagsMask = 0x83;  // send twice, priority
constexpr std::uint8_t kFrame16 = 0x50, kQuery16 = 0x54, kFrame17 = 0x58, kQuery17 = 0x5C;
constexpr std::uint8_t kTwice = 0x80;
constexpr std::uint8_t kAck = 0x64, kBackward = 0x66, kNoReply = 0x6B, kMultiple = 0x6C, kSingle = 0x6D;
constexpr std::uint8_t kTransmitFailed = 0x70, kUnknownCommand = 0x73;
constexpr std::uint8_t kVersion = 0x82, kRequest = 0x87, kSerialNumber = 0x88, kKeepAlive = 0x8A,
                       kEndOfSequence = 0x8C;
constexpr std::uint8_t kVersionRequest = 4, kRequestReply = 3;

}  // namespace

EmulatedInterface::EmulatedInterface() = default;

// The thread must be joined before its members go away; destroying a joinable std::thread ends the
// process.
EmulatedInterface::~EmulatedInterface() { Stop(); }

// Does nothing when already started. Every failure after the master is opened goes through Stop,
// which closes whatever was opened, so Start can be tried again.
bool EmulatedInterface::Start() {
    if (master_ >= 0) return true;
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return false;
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        Stop();
        return false;
    }
    slavePath_ = name;
    // The emulator holds the slave open itself. On Linux the master would otherwise report a
    // hang-up whenever the program closes its end, and SlaveSettings reads through this
    // descriptor.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || wake_ < 0 || ::tcgetattr(slave_, &tio) != 0) {
        Stop();
        return false;
    }
    // Raw from the start, so nothing is echoed before the program sets the line up.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    {
        // Clears the flag of an earlier Stop before the thread exists, or a restarted thread would
        // return at once.
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Also cleans up after a partial Start, when there is no thread to join. It must not be called
// from a hook or line callback, because those run on the very thread it joins.
void EmulatedInterface::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // The thread can be waiting in two places: this ends a reply delay, and the eventfd write
        // below ends the poll.
        received_.notify_all();
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        // The descriptors are closed only after the join, since the thread polls and writes them
        // until then.
        thread_.join();
    }
    for (int* fd : {&wake_, &slave_, &master_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

// Terminal settings belong to the line and not to one descriptor, so this shows what the program
// has set through its own.
bool EmulatedInterface::SlaveSettings(termios& settings) const {
    return slave_ >= 0 && ::tcgetattr(slave_, &settings) == 0;
}

void EmulatedInterface::SetVersion(std::uint8_t major, std::uint8_t minor) {
    std::lock_guard lock(mutex_);
    major_ = major;
    minor_ = minor;
}

void EmulatedInterface::SetLine(Line line) { platform::SetLocked(mutex_, line_, std::move(line)); }

void EmulatedInterface::SetAnswering(bool answering) { platform::SetLocked(mutex_, answering_, answering); }

void EmulatedInterface::SetTransmitFailure(bool failing) {
    platform::SetLocked(mutex_, transmitFailure_, failing);
}

void EmulatedInterface::SetAnswerInAcknowledge(bool inAcknowledge) {
    platform::SetLocked(mutex_, inAcknowledge_, inAcknowledge);
}

void EmulatedInterface::SetReplyDelay(std::chrono::milliseconds delay) {
    platform::SetLocked(mutex_, delay_, delay);
}

void EmulatedInterface::SetKeepAliveInterval(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        keepAlive_ = interval;
    }
    // The thread may be in a poll without a time limit; the wake-up makes it read the new
    // interval.
    std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
}

void EmulatedInterface::SetKeepAliveMoments(unsigned moments) {
    platform::SetLocked(mutex_, keepAliveMoments_, moments);
}

void EmulatedInterface::SetMessageHook(MessageHook hook) {
    platform::SetLocked(mutex_, hook_, std::move(hook));
}

void EmulatedInterface::SetForeignMaster(ForeignMaster master) {
    platform::SetLocked(mutex_, foreign_, std::move(master));
}

// Holds writeMutex_ for the whole span, so a reply from the thread and an injected message cannot
// mix their bytes. The master is non-blocking: a partial write goes on from done, a full buffer is
// waited for in steps of 100 ms, and any other error drops the rest.
void EmulatedInterface::SendBytes(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

void EmulatedInterface::SendMessage(std::initializer_list<std::uint8_t> message) {
    SendBytes(std::span<const std::uint8_t>(message.begin(), message.size()));
}

// Only the low 16 bits of the frame are carried; the type tells 17-bit frames apart. A 16-bit
// query 0x1234 goes out as 3, 0x54, 0x12, 0x34, where 3 is the length, and the bare form leaves
// that length out.
void EmulatedInterface::InjectObservedFrame(int bits, std::uint32_t frame, bool query, bool bare) {
    const auto type = static_cast<std::uint8_t>((bits == 17 ? kFrame17 : kFrame16) | (query ? 0x04 : 0));
    const auto a = static_cast<std::uint8_t>(frame >> 8), d = static_cast<std::uint8_t>(frame);
    if (bare) {
        SendMessage({type, a, d});
    } else {
        SendMessage({3, type, a, d});
    }
}

void EmulatedInterface::InjectBackwardFrame(std::uint8_t d) { SendMessage({2, kBackward, d}); }

void EmulatedInterface::SendKeepAlive() { SendMessage({1, kKeepAlive}); }

void EmulatedInterface::SendInterfaceRequest() { SendMessage({1, kRequest}); }

std::vector<EmulatedInterface::Message> EmulatedInterface::ReceivedMessages() const {
    return platform::GetLocked(mutex_, messages_);
}

std::vector<LineFrame> EmulatedInterface::LineFrames() const { return platform::GetLocked(mutex_, frames_); }

// Counts the messages since the last ClearRecords. A message is recorded before it is answered, so
// true does not mean that the reply has been sent.
bool EmulatedInterface::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

void EmulatedInterface::ClearRecords() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    frames_.clear();
}

void EmulatedInterface::Run() {
    // Starting at the present time makes the first keep-alive due as soon as an interval is set.
    auto nextKeepAlive = std::chrono::steady_clock::now();
    for (;;) {
        std::chrono::milliseconds interval;
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            interval = keepAlive_;
        }
        int timeout = -1;
        if (interval.count() > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextKeepAlive) {
                SendKeepAlive();
                nextKeepAlive = now + interval;
            }
            // The cast cuts off fractions, so 1 is added to keep poll from waking early: 9.6 ms
            // left becomes 10, not 9.
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextKeepAlive - now).count() + 1);
        }
        pollfd p[2] = {{wake_, POLLIN, 0}, {master_, POLLIN, 0}};
        // An interrupted poll goes on with the zero revents set above, so the loop simply takes
        // another turn.
        if (::poll(p, 2, timeout) < 0 && errno != EINTR) return;
        // Reading resets the eventfd's counter; left unread, it would make every following poll
        // return at once.
        if (p[0].revents & POLLIN) {
            std::uint64_t n;
            (void)!::read(wake_, &n, sizeof n);
        }
        if (p[1].revents & POLLIN) {
            std::uint8_t buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            // One read may hold part of a message or several, so PutByte keeps its state between
            // calls. A failed read gives -1 and feeds nothing.
            for (ssize_t i = 0; i < n; ++i) PutByte(buf[i]);
        }
    }
}

// Brings both incoming forms to one shape, with the length in m[0] and that many bytes after it. A
// first byte below 32 is the length; a larger one is the type of a bare three-byte message, so
// 0x50, 0x12, 0x34 becomes 3, 0x50, 0x12, 0x34. 0xFF is skipped only between messages; inside one
// it is data.
void EmulatedInterface::PutByte(std::uint8_t b) {
    if (expected_ == 0) {
        if (b == 0xFF) return;
        if (b < 32) {
            rx_.assign(1, b);
            expected_ = std::size_t{b} + 1;
        } else {
            rx_ = {3, b};
            expected_ = 4;
            return;
        }
    } else {
        rx_.push_back(b);
    }
    // Tested after the first byte too, because a length of 0 is already a complete message.
    if (rx_.size() >= expected_) {
        expected_ = 0;
        HandleMessage(rx_);
    }
}

void EmulatedInterface::Reply(std::initializer_list<std::uint8_t> message, unsigned before,
                              std::chrono::milliseconds late) {
    Reply(std::span<const std::uint8_t>(message.begin(), message.size()), before, late);
}

// Sends the reply after the set delay plus the line's lateness, with keep-alives around it when
// the moments mask asks for them. The one before goes out ahead of the delay.
void EmulatedInterface::Reply(std::span<const std::uint8_t> message, unsigned before,
                              std::chrono::milliseconds late) {
    unsigned moments;
    {
        std::lock_guard lock(mutex_);
        moments = keepAliveMoments_;
    }
    if (moments & before) SendKeepAlive();
    {
        std::unique_lock lock(mutex_);
        const std::chrono::milliseconds delay = delay_ + late;
        // The wait releases mutex_, so setters and Stop are not held up. When stop_ is set, the
        // reply is dropped.
        if (delay.count() > 0 && received_.wait_for(lock, delay, [this] { return stop_; })) return;
    }
    SendBytes(message);
    if (moments & kAfterReply) SendKeepAlive();
}

void EmulatedInterface::HandleMessage(const Message& m) {
    MessageHook hook;
    bool answering, failing;
    std::uint8_t major, minor;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the hook and the answering switch, so messages that get no reply are
        // counted as well.
        messages_.push_back(m);
        hook = hook_;
        answering = answering_;
        failing = transmitFailure_;
        major = major_;
        minor = minor_;
    }
    received_.notify_all();
    // A hook that returns true has dealt with the message, and no standard reply follows.
    if (hook && hook(m)) return;
    // An empty message has no type byte, so m[1] must not be read.
    if (!answering || m[0] == 0) return;

    const std::uint8_t type = m[1];
    const std::uint8_t base = type & static_cast<std::uint8_t>(~kFrameFlagsMask);
    if ((type & kFrame8Mask) == kFrame8 || base == kFrame16 || base == kQuery16 || base == kFrame17 ||
        base == kQuery17) {
        // A failed transmission never reaches the line: the frame is not listed in LineFrames and
        // no callback sees it.
        if (failing) {
            Reply({1, kTransmitFailed},
                  base == kQuery16 || base == kQuery17 ? kBeforeQueryReply : kBeforeFrameReply);
        } else {
            HandleFrame(m);
        }
    } else if (type == kVersion && m[0] >= 2 && m[2] == kVersionRequest) {
        Reply({3, kVersion, major, minor}, kBeforeControlReply);
    } else if (type == kVersion && m[0] >= 2 && m[2] == kRequestReply) {
        // The program's answer to the interface's request: nothing more to say.
    } else if (type == kEndOfSequence) {
        Reply({1, kEndOfSequence}, kBeforeControlReply);
    } else if (type == kSerialNumber) {
        // The request itself goes back as the reply, length byte included.
        Reply(m, kBeforeControlReply);
    } else {
        Reply({1, kUnknownCommand}, 0);
    }
}

// A frame sent twice is recorded once but put to the line twice, and the second answer counts.
LineAnswer EmulatedInterface::AskLine(const LineFrame& frame) {
    Line line;
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
        line = line_;
    }
    if (!line) return LineAnswer::None();
    LineAnswer answer = line(frame);
    if (frame.twice) answer = line(frame);
    return answer;
}

// Lets another master go ahead of the program's frame. If it does, its frame is reported in place
// of a reply, and the program's own frame is neither acknowledged nor recorded as a line frame.
bool EmulatedInterface::TakeLineFirst(const LineFrame& frame) {
    ForeignMaster master;
    {
        std::lock_guard lock(mutex_);
        master = foreign_;
    }
    const std::optional<ForeignFrame> foreign = master ? master(frame) : std::nullopt;
    if (!foreign) return false;
    // Reported as the line carried it, after the reply delay (the other master's exchange takes
    // the line's time as the program's would).
    const auto type =
        static_cast<std::uint8_t>((foreign->bits == 17 ? kFrame17 : kFrame16) | (foreign->query ? 0x04 : 0));
    std::vector<std::uint8_t> report{3, type, static_cast<std::uint8_t>(foreign->frame >> 8),
                                     static_cast<std::uint8_t>(foreign->frame)};
    // The answer follows as a second message in the same write, so nothing can come between the
    // two: 3, type, two frame bytes, then 2, 0x66 and the answer.
    if (foreign->answer) report.insert(report.end(), {2, kBackward, *foreign->answer});
    Reply(report, 0);
    return true;
}

void EmulatedInterface::HandleFrame(const Message& m) {
    const std::uint8_t type = m[1];
    LineFrame f;
    f.priority = type & 0x03;
    f.twice = (type & kTwice) != 0;
    if ((type & kFrame8Mask) == kFrame8) {
        if (m[0] != 2) return Reply({1, kUnknownCommand}, 0);
        f.bits = 8;
        f.frame = m[2];
    } else {
        const std::uint8_t base = type & static_cast<std::uint8_t>(~kFrameFlagsMask);
        f.bits = (base == kFrame17 || base == kQuery17) ? 17 : 16;
        f.query = base == kQuery16 || base == kQuery17;
        // A plain frame has exactly three bytes after the length; a query may have one or two
        // more.
        if (m[0] < 3 || (!f.query && m[0] != 3) || (f.query && m[0] > 5))
            return Reply({1, kUnknownCommand}, 0);
        f.frame = (std::uint32_t{m[2]} << 8) | m[3];
        // A length of 4 carries the predicted answer, 0 to 255. The other lengths get values no
        // byte can have: 256 when nothing follows the frame, 257 when two bytes do.
        if (f.query) f.predicted = m[0] == 4 ? m[4] : m[0] == 3 ? 256 : 257;
    }
    if (TakeLineFirst(f)) return;
    const LineAnswer answer = AskLine(f);
    // Without a query, whatever the line answered is dropped, its lateness included.
    if (!f.query) return Reply({1, kAck}, kBeforeFrameReply);

    bool inAcknowledge;
    {
        std::lock_guard lock(mutex_);
        inAcknowledge = inAcknowledge_;
    }
    const std::chrono::milliseconds late = answer.late;
    switch (answer.kind) {
    case LineAnswer::Kind::Byte:
        // An answer 0x2A goes out as 3, 0x64, 0x6D, 0x2A inside the acknowledge, or as 2, 0x6D,
        // 0x2A alone. The acknowledge form has a fixed length, so the cases without a value fill
        // its last byte with 0.
        return inAcknowledge ? Reply({3, kAck, kSingle, answer.value}, kBeforeQueryReply, late)
                             : Reply({2, kSingle, answer.value}, kBeforeQueryReply, late);
    case LineAnswer::Kind::NoReply:
        return inAcknowledge ? Reply({3, kAck, kNoReply, 0}, kBeforeQueryReply, late)
                             : Reply({1, kNoReply}, kBeforeQueryReply, late);
    case LineAnswer::Kind::Collision:
        return inAcknowledge ? Reply({3, kAck, kMultiple, 0}, kBeforeQueryReply, late)
                             : Reply({1, kMultiple}, kBeforeQueryReply, late);
    }
}

}  // namespace dali_emulator

/*
 * Opens a terminal device by port name, sets up the line and moves bytes over it with non-blocking
 * calls that wait in poll. Open stores the descriptor in fd_ only once the line is set up, and
 * Close swaps it for -1; the methods that work on the device load it once and fail when it is
 * negative. Write and Close share writeMutex_, but Read takes no lock, so the reader must be
 * cancelled and gone before Close, or it could go on using a closed descriptor number.
 */
#include "platform/serial/serial_port.h"

#include "platform/serial/port_names.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

bool SetLineSettings(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    if (::cfsetispeed(&tio, B19200) != 0 || ::cfsetospeed(&tio, B19200) != 0) return false;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN at 1 a non-blocking read that finds nothing fails with EAGAIN; with 0 it could
    // return 0, which Read takes as a failure.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Modem-line ioctls that the device does not implement (pseudo-terminals) fail with these.
bool IsUnsupported(int err) { return err == ENOTTY || err == EINVAL; }

}  // namespace

SerialPort::SerialPort() { cancelFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

SerialPort::~SerialPort() {
    Close();
    if (cancelFd_ >= 0) ::close(cancelFd_);
}

SerialOpenResult SerialPort::Open(std::string_view portName) {
    std::lock_guard lock(writeMutex_);
    if (fd_.load() >= 0) return SerialOpenResult::CannotOpen;
    auto path = SerialPortNames::Instance().Resolve(portName);
    if (!path) return SerialOpenResult::UnknownName;
    if (cancelFd_ < 0) return SerialOpenResult::SetupFailed;

    // O_NONBLOCK keeps open from waiting for a carrier and makes later reads and writes return at
    // once; O_NOCTTY keeps the device from becoming the program's controlling terminal.
    int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return SerialOpenResult::CannotOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return SerialOpenResult::CannotOpen;
    }
    // Keeps other programs from opening the terminal meanwhile (the flock covers cooperating ones).
    (void)::ioctl(fd, TIOCEXCL);
    // The exclusive mark belongs to the terminal, which may be held open elsewhere, so closing the
    // descriptor alone might not lift it.
    if (!SetLineSettings(fd)) {
        (void)::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return SerialOpenResult::SetupFailed;
    }
    devicePath_ = *path;
    fd_.store(fd);
    return SerialOpenResult::Ok;
}

bool SerialPort::IsOpen() const { return fd_.load() >= 0; }

std::string SerialPort::DevicePath() const {
    std::lock_guard lock(writeMutex_);
    return devicePath_;
}

bool SerialPort::Purge() {
    int fd = fd_.load();
    return fd >= 0 && ::tcflush(fd, TCIOFLUSH) == 0;
}

ModemLineResult SerialPort::ChangeModemLine(unsigned long request, int bit) {
    int fd = fd_.load();
    if (fd < 0) return ModemLineResult::Failed;
    if (::ioctl(fd, request, &bit) == 0) return ModemLineResult::Ok;
    return IsUnsupported(errno) ? ModemLineResult::Unsupported : ModemLineResult::Failed;
}

ModemLineResult SerialPort::SetDtr(bool on) { return ChangeModemLine(on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR); }

ModemLineResult SerialPort::SetRts(bool on) { return ChangeModemLine(on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS); }

std::optional<bool> SerialPort::CarrierDetect() {
    auto status = GetModemStatus();
    if (!status) return std::nullopt;
    return status->carrier;
}

std::optional<ModemStatus> SerialPort::GetModemStatus() {
    int fd = fd_.load();
    int lines = 0;
    if (fd < 0 || ::ioctl(fd, TIOCMGET, &lines) != 0) return std::nullopt;
    return ModemStatus{(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_RNG) != 0,
                       (lines & TIOCM_CD) != 0};
}

bool SerialPort::Write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds deadline) {
    std::lock_guard lock(writeMutex_);
    int fd = fd_.load();
    if (fd < 0) return false;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Counts what the device has taken: if it accepts 6 of 10 bytes, the next write offers the
    // last 4. A false result may therefore leave some bytes already sent.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        // Measured against the one end time, so partial writes do not extend the deadline. Less
        // than a millisecond left rounds down to 0 and counts as passed.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    }
    return true;
}

SerialReadResult SerialPort::Read(std::span<std::uint8_t> buffer, std::size_t& received) {
    received = 0;
    int fd = fd_.load();
    if (fd < 0 || buffer.empty()) return SerialReadResult::Failed;
    for (;;) {
        pollfd p[2] = {{cancelFd_, POLLIN, 0}, {fd, POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return SerialReadResult::Failed;
        }
        // Checked before the port, so a cancel wins over waiting data, which stays in the terminal
        // for a later Read. The counter is not read here and so stays set for further calls.
        if (p[0].revents & POLLIN) return SerialReadResult::Cancelled;
        // Comes before the hang-up test, so that input still readable when the line drops is
        // delivered first.
        if (p[1].revents & POLLIN) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                received = static_cast<std::size_t>(n);
                return SerialReadResult::Data;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return SerialReadResult::Failed;
        }
        if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return SerialReadResult::Failed;
    }
}

void SerialPort::CancelRead() {
    if (cancelFd_ < 0) return;
    std::uint64_t one = 1;
    (void)!::write(cancelFd_, &one, sizeof one);
}

// One read sets the eventfd's counter back to zero however many cancels were added; being
// non-blocking, it returns at once when none is pending.
void SerialPort::ResumeRead() {
    if (cancelFd_ < 0) return;
    std::uint64_t count = 0;
    (void)!::read(cancelFd_, &count, sizeof count);
}

void SerialPort::Close() {
    std::lock_guard lock(writeMutex_);
    int fd = fd_.exchange(-1);
    if (fd < 0) return;
    (void)::ioctl(fd, TIOCNXCL);
    ::close(fd);
    devicePath_.clear();
}

}  // namespace platform

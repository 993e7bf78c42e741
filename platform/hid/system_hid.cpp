// HID devices of this system: hidapi (hidraw back end) enumerates them; reports travel through
// the device's hidraw node itself, which a poll can wait on together with a cancel descriptor
// (hidapi's reads cannot be cancelled, and its device handle is not meant for a reading and a
// writing thread at once).

#include "platform/hid/hid_device.h"
#include "platform/hid/report_descriptor.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kMaxReport = 16384;  // hidraw's own limit (HID_MAX_BUFFER_SIZE)

// hidapi may leave a device string null, and a std::wstring must not be built from a null pointer.
std::wstring Wide(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

// An open hidraw node together with the eventfd that wakes its reader; it owns and closes both.
// Reading takes no lock, so a reader waiting for a report does not hold up a writer.
class HidrawDevice final : public HidDevice {
public:
    // Gives null on any failure, after closing whatever was opened up to that point.
    static std::unique_ptr<HidrawDevice> Open(const std::string& path) {
        // Non-blocking, so that a read after poll cannot hang where CancelRead would not reach it.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat st {};
        int descSize = 0;
        hidraw_report_descriptor desc{};
        // The file type is tested before the first ioctl, so that no HID request goes to something
        // other than a character device. The upper limit on the size is the capacity of
        // desc.value.
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::ioctl(fd, HIDIOCGRDESCSIZE, &descSize) != 0 ||
            descSize <= 0 || descSize > HID_MAX_DESCRIPTOR_SIZE) {
            ::close(fd);
            return nullptr;
        }
        // HIDIOCGRDESC reads this field to learn how many bytes to copy, so it must be set before
        // the call.
        desc.size = static_cast<__u32>(descSize);
        if (::ioctl(fd, HIDIOCGRDESC, &desc) != 0) {
            ::close(fd);
            return nullptr;
        }
        auto lengths = ParseHidReportDescriptor({desc.value, desc.size});
        int cancel = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // One exit for both failures: the eventfd may exist although the descriptor was refused,
        // and then has to be closed too.
        if (!lengths || cancel < 0) {
            if (cancel >= 0) ::close(cancel);
            ::close(fd);
            return nullptr;
        }
        return std::unique_ptr<HidrawDevice>(new HidrawDevice(fd, cancel, *lengths));
    }

    // No thread may still be in ReadReport or WriteReport here, since both use these descriptors.
    // Cancel the read and wait for the reader to return first.
    ~HidrawDevice() override {
        ::close(cancel_);
        ::close(fd_);
    }

    std::size_t InputReportLength() const override { return lengths_.input; }
    std::size_t OutputReportLength() const override { return lengths_.output; }

    // Succeeds only when the whole report was taken in one write. The lock is held during the
    // waits as well, so a second writer waits until the first has finished.
    bool WriteReport(std::span<const std::uint8_t> report) override {
        if (report.empty()) return false;
        std::lock_guard lock(writeMutex_);
        // hidraw takes the report id in byte 0 and drops it for unnumbered devices.
        for (;;) {
            ssize_t n = ::write(fd_, report.data(), report.size());
            if (n == static_cast<ssize_t>(report.size())) return true;
            if (n < 0 && errno == EINTR) continue;
            // The node cannot take the report now. Wait up to 500 ms for room and try again; the
            // limit holds for each wait, not for the call as a whole.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, 500) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
            }
            return false;
        }
    }

    // Blocks without a time limit until there is a report, a cancel or a failure.
    HidReadStatus ReadReport(std::vector<std::uint8_t>& report) override {
        for (;;) {
            pollfd p[2] = {{cancel_, POLLIN, 0}, {fd_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return HidReadStatus::Failed;
            }
            // Tested before the device, so a cancel wins even over a device that sends without
            // pause. The eventfd is not read back, so it stays readable and later calls return
            // Cancelled too.
            if (p[0].revents & POLLIN) return HidReadStatus::Cancelled;
            if (p[1].revents & POLLIN) {
                // Unnumbered devices deliver the data without a report-id byte: put a 0 in front.
                const std::size_t offset = lengths_.numbered ? 0 : 1;
                // A hidraw read cuts off what does not fit, so the buffer has the maximum size
                // first and shrinks afterwards. An unnumbered 64-byte report ends up as 65 bytes
                // with a 0 in front.
                report.assign(kMaxReport + offset, 0);
                ssize_t n = ::read(fd_, report.data() + offset, kMaxReport);
                // The report announced by poll could not be read after all: go back to waiting.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                if (n <= 0) return HidReadStatus::Failed;
                report.resize(static_cast<std::size_t>(n) + offset);
                return HidReadStatus::Report;
            }
            // Comes after the POLLIN test, so that reports still queued when the device goes away
            // are delivered first.
            if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return HidReadStatus::Failed;
        }
    }

    // Works from another thread, and also before ReadReport has started: the counter keeps the
    // signal until the poll looks at it.
    void CancelRead() override {
        // An eventfd takes writes of eight bytes, hence the 64-bit type.
        std::uint64_t one = 1;
        (void)!::write(cancel_, &one, sizeof one);
    }

private:
    HidrawDevice(int fd, int cancel, HidReportLengths lengths)
        : fd_(fd), cancel_(cancel), lengths_(lengths) {}

    const int fd_;
    const int cancel_;
    const HidReportLengths lengths_;
    std::mutex writeMutex_;
};

// Opens nothing but paths that its own latest Enumerate returned, so a caller cannot use it to
// open an arbitrary file.
class SystemHidEnumerator final : public HidEnumerator {
public:
    // An id of 0 matches any vendor or product in hidapi. If hidapi cannot start, the result is
    // empty and the known paths are cleared.
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        std::vector<HidDeviceInfo> found;
        std::lock_guard lock(hidapiMutex());
        if (hid_init() == 0) {
            hid_device_info* list = hid_enumerate(vendorId, productId);
            for (auto* d = list; d; d = d->next) {
                if (!d->path) continue;
                // Copies the strings, because the list they belong to is freed below.
                found.push_back(
                    {d->path, d->vendor_id, d->product_id, Wide(d->serial_number), Wide(d->product_string)});
            }
            hid_free_enumeration(list);
        }
        // Taken while the hidapi lock is still held; Open takes this one alone, so the two cannot
        // deadlock, and a slow enumeration does not block Open.
        std::lock_guard known(mutex_);
        // Replaces the set instead of adding to it: a path missing from this result, be it
        // unplugged or filtered out by the ids, can no longer be opened.
        known_.clear();
        for (const auto& d : found) known_.push_back(d.path);
        return found;
    }

    std::unique_ptr<HidDevice> Open(std::string_view path) override {
        std::string p;
        {
            std::lock_guard lock(mutex_);
            auto it = std::find(known_.begin(), known_.end(), path);
            if (it == known_.end()) return nullptr;
            // A copy, since another thread may replace known_ once the lock is released. The
            // device is then opened without the lock.
            p = *it;
        }
        return HidrawDevice::Open(p);
    }

private:
    // hidapi keeps process-wide state; one enumeration at a time.
    static std::mutex& hidapiMutex() {
        // Shared by all enumerator objects, as hidapi's state is.
        static std::mutex m;
        return m;
    }

    std::mutex mutex_;
    std::vector<std::string> known_;
};

}  // namespace

std::unique_ptr<HidEnumerator> CreateSystemHidEnumerator() { return std::make_unique<SystemHidEnumerator>(); }

}  // namespace platform

/*
 * Runs a network refresh on a worker thread, turns its coded results into texts for the user, and
 * lets a second thread wait until a refresh has ended. The refresh thread shows the texts, posts
 * the change to the network's listeners, sets the shared update event and then activates the main
 * window. The update thread sleeps until that event or its own stop event is set, and resets the
 * shared event after using it. Both classes signal a done event as their last step, which their
 * Join waits for before joining the thread.
 */
#include "network/worker_threads.h"

#include <array>
#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

#include "network/app_services.h"
#include "network/dali_procedures.h"
#include "network/dali_system.h"
#include "network/engine_owner.h"
#include "platform/bridge/gui_bridge.h"

namespace {

constexpr const char* kDuplicateText =
    "Duplicate long and shortaddresses were detected on two or more devices.  Refreshing the system can not "
    "handle this problem as pre-refresh devices must maintain their original short and long addresses.\n\n"
    "Please remove the new device(s) before re-discovering the system before an application restart or on "
    "requesting a new system if you require a system backup to match the network devices.\n";
constexpr const char* kChangedFormat =
    "The long address for the device at short address  %d has changed.  An old device may have replaced a "
    "new device at that short address.\n";
constexpr const char* kNotProgrammedFormat =
    "The device with long address %u could not be re-programmed with a unique short address\n";
constexpr const char* kNoAddressFormat =
    "%d device%s %s not allocated %sshort address%sdue to system capacity being reached\n";
constexpr const char* kNotReadFormat =
    "The device at short address %d did not answer every query of its reading.  Its settings have not "
    "been read and are not shown as the device's; refresh again to read them.\n";
constexpr const char* kNotReadSharedFormat =
    "The device at short address %d did not answer every query of its reading: its answers collided, and "
    "two devices may share that address.  Its settings have not been read and are not shown as the "
    "device's; give one of them another short address, or remove it, and refresh again.\n";
constexpr const char* kGoneFormat =
    "The device at short address %d no longer answers.  It is kept in the network as missing.\n";
// Filled in this order: application name, count, plural ending, its/their, first short address
// counted from 1, that device/those devices.
constexpr const char* kOnlineNotReadFormat =
    "%s is online, but %d device%s did not answer every query of %s reading (the first at short address "
    "%d).\n\nThe settings of %s have not been read and are not shown as the device's; refresh the "
    "network to read them again.";
constexpr const char* kMovedFormat =
    "The device at short address %d shared that address with another device and has been moved to short "
    "address %d.\n";
constexpr const char* kGivenFormat = "A device without a short address has been given short address %d.\n";
constexpr const char* kAddressRemovedFormat =
    "The device at short address %d shared that address with another device and has lost its short "
    "address: no free address was left.\n";
constexpr const char* kNotAddressedFormat =
    "%d device%s still %s no short address of %s own: the DALI network did not answer every query.  "
    "Refresh again, and check the network's wiring if this remains.\n";
// Stands for "none" in either half of a moved address pair.
constexpr uint32_t kNoAddress = 0xFF;

// An entry holds its code in the low byte and its value in the 24 bits above; packing and
// unpacking must agree on this.
constexpr uint32_t kCodeMask = 0xFF;
constexpr int kValueShift = 8;

// Measures first, then prints into a buffer with one extra byte for the terminator. The values
// pass through C varargs unchecked, so their types must match the format exactly, hence the casts
// at the callers. A failed or empty print gives an empty string.
std::string Format(const char* format, auto... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    if (length <= 0) return {};
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format, values...);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// Makes the main window active on the GUI thread; blocking or queued.
void ActivateMainWindow(bool wait) {
    const auto activate = [] {
        // Looked up when the call runs on the GUI thread, since there may be no main window then.
        if (IMainFrame* frame = GetApp().GetMainFrame()) frame->Activate();
    };
    if (wait) {
        platform::GuiBridge::Instance().Call(activate);
    } else {
        platform::GuiBridge::Instance().Post(activate);
    }
}

}  // namespace

// Manual reset keeps the event set until an update thread consumes it, so a refresh that ends
// before the wait begins is not missed.
platform::Event& GetUpdateEvent() {
    static platform::Event event(platform::ResetMode::Manual, false);
    return event;
}

// Short addresses are stored from 0 and shown from 1, while long addresses and device counts are
// shown as stored. An unknown code gives an empty text, which the list builder skips.
std::string BuildRefreshMessage(int32_t entry) {
    // Unsigned, so that the shift brings in zeros even when a large value has made the entry
    // negative.
    const auto bits = static_cast<uint32_t>(entry);
    const uint32_t value = bits >> kValueShift;
    switch (bits & kCodeMask) {
    case RefreshCode::kDuplicateLongAddress: return kDuplicateText;
    case RefreshCode::kLongAddressChanged: return Format(kChangedFormat, static_cast<int>(value) + 1);
    case RefreshCode::kNotProgrammed: return Format(kNotProgrammedFormat, static_cast<unsigned>(value));
    case RefreshCode::kNotRead: return Format(kNotReadFormat, static_cast<int>(value) + 1);
    case RefreshCode::kNotReadShared: return Format(kNotReadSharedFormat, static_cast<int>(value) + 1);
    case RefreshCode::kDeviceGone: return Format(kGoneFormat, static_cast<int>(value) + 1);
    case RefreshCode::kAddressMoved: {
        // The value packs old address and new address, one byte each: 0x0409 is a move from 4 to
        // 9, shown as 5 to 10.
        const uint32_t from = (value >> 8) & 0xFF;
        const uint32_t to = value & 0xFF;
        if (from == kNoAddress) return Format(kGivenFormat, static_cast<int>(to) + 1);
        if (to == kNoAddress) return Format(kAddressRemovedFormat, static_cast<int>(from) + 1);
        return Format(kMovedFormat, static_cast<int>(from) + 1, static_cast<int>(to) + 1);
    }
    case RefreshCode::kNotAddressed: {
        const bool one = value == 1;
        return Format(kNotAddressedFormat, static_cast<int>(value), one ? "" : "s", one ? "has" : "have",
                      one ? "its" : "their");
    }
    case RefreshCode::kNoAddressLeft: {
        const bool one = value == 1;
        return Format(kNoAddressFormat, static_cast<int>(value), one ? "" : "s", one ? "was" : "were",
                      one ? "a " : "", one ? "" : "es");
    }
    default: return {};
    }
}

std::string BuildOnlineNotReadMessage(const std::string& app, const GoOnlineDetail& detail) {
    if (detail.code != GoOnlineResult::kNotRead) return {};
    const bool one = detail.count == 1;
    return Format(kOnlineNotReadFormat, app.c_str(), detail.count, one ? "" : "s", one ? "its" : "their",
                  detail.firstAddress + 1, one ? "that device" : "those devices");
}

std::string BuildAddressMovesMessage(std::span<const AddressMove> moves) {
    std::string text;
    for (const AddressMove& move : moves) {
        const std::string one = BuildRefreshMessage(
            MakeLongAddressCode((uint32_t{move.from} << 8) | move.to, RefreshCode::kAddressMoved));
        // Each text already ends in a newline, so this one leaves a blank line between two
        // messages.
        if (!text.empty()) text += "\n";
        text += one;
    }
    return text;
}

std::string BuildGoneMessage(std::span<const int> addresses) {
    std::string text;
    for (const int address : addresses) {
        if (!text.empty()) text += "\n";
        text += BuildRefreshMessage(
            MakeLongAddressCode(static_cast<uint32_t>(address), RefreshCode::kDeviceGone));
    }
    return text;
}

std::string BuildRefreshMessages(std::span<const int32_t> entries) {
    std::string text;
    // Bounded by the array: the list may fill it without a terminator.
    for (const int32_t entry : entries) {
        // A zero entry ends the list; whatever follows it is ignored.
        if (entry == 0) break;
        // An aborted refresh adds no text, but the entries after it are still shown.
        if ((static_cast<uint32_t>(entry) & kCodeMask) == RefreshCode::kAborted) continue;
        const std::string one = BuildRefreshMessage(entry);
        if (one.empty()) continue;
        if (!text.empty()) text += "\n";
        text += one;
    }
    return text;
}

// ---------------------------------------------------------------------------

CThreadRefresh::CThreadRefresh(CDaliSystem& network)
    : refresh_([&network](std::span<int32_t> entries) { return network.Refresh(entries); }),
      post_([&network](int code, int32_t param) { network.PostEvent(code, param); }) {}

// Either function may be empty: the run then skips that step.
CThreadRefresh::CThreadRefresh(RefreshFunction refresh, PostFunction post)
    : refresh_(std::move(refresh)), post_(std::move(post)) {}

CThreadRefresh::~CThreadRefresh() { Join(); }

// Fails while an earlier thread has not been joined, even if its work is finished; call Join
// before starting again.
bool CThreadRefresh::Start() {
    if (thread_.joinable()) return false;
    // Reset before the thread exists, otherwise a quick run could set the event first and have its
    // signal wiped out.
    done_.Reset();
    try {
        thread_ = std::thread([this] {
            InitInstance();
            done_.Set();
        });
    } catch (const std::system_error&) {
        // No thread will signal this now, so it is set here to keep a waiter from hanging.
        done_.Set();
        return false;
    }
    return true;
}

void CThreadRefresh::Join() {
    // Returns at once on the worker itself, which would otherwise wait for its own end.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // The worker makes a blocking call to the GUI thread before it signals done_. A bare join on
    // the GUI thread would leave the two waiting for each other.
    platform::ServingWait(done_);
    thread_.join();
}

int CThreadRefresh::InitInstance() {
    IAppServices& app = GetApp();
    // Zero-filled, so the first unused entry ends the list.
    std::vector<int32_t> entries(kRefreshEntryCount, 0);
    int result = kRefreshNothing;
    try {
        if (refresh_) result = refresh_(entries);
    } catch (const std::exception& e) {
        // The run goes on after a failure: result still says nothing to report, and the steps
        // below wake the waiters all the same.
        app.AskUser(e.what(), app.GetAppName(), PromptButtons::Ok, PromptIcon::Error);
    }
    if (result == kRefreshReported) {
        const std::string text = BuildRefreshMessages(entries);
        if (!text.empty()) app.AskUser(text, app.GetAppName(), PromptButtons::Ok, PromptIcon::Warning);
    }
    if (post_) post_(SystemEvent::AllChanged, 0);
    // Set after the change was posted, so a woken thread finds that notice already sent.
    GetUpdateEvent().Set();
    ActivateMainWindow(true);
    return kExitCode;
}

// ---------------------------------------------------------------------------

CThreadUpdate::~CThreadUpdate() { Stop(); }

bool CThreadUpdate::Start() {
    if (thread_.joinable()) return false;
    // An earlier Stop leaves this set; without the reset the new thread would end at once.
    stop_.Reset();
    done_.Reset();
    // Set before the thread starts, so the caller need not wait for the thread to be scheduled to
    // see it.
    waiting_.store(true);
    try {
        thread_ = std::thread([this] {
            InitInstance();
            done_.Set();
        });
    } catch (const std::system_error&) {
        waiting_.store(false);
        done_.Set();
        return false;
    }
    return true;
}

// Signals before joining, since the thread might otherwise wait for a refresh that never comes.
void CThreadUpdate::Stop() {
    stop_.Set();
    Join();
}

void CThreadUpdate::Join() {
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    platform::ServingWait(done_);
    thread_.join();
}

int CThreadUpdate::InitInstance() {
    waiting_.store(true);
    // The order of the list matters: index 0 is the update event, index 1 the stop request.
    const platform::WaitAnyResult woken = platform::WaitAny({&GetUpdateEvent(), &stop_});
    waiting_.store(false);
    // A failed wait counts as a stop. The update event is then left as it is.
    if (!woken.Signalled() || woken.index != 0) return kStoppedExitCode;
    // Queued rather than blocking, so this thread can finish even while the GUI thread is busy in
    // Stop.
    ActivateMainWindow(false);
    // Without this the next update thread would wake at once on the old refresh.
    GetUpdateEvent().Reset();
    return kExitCode;
}

#pragma once
// A HID device and enumerator for the USB transport's tests. The device records the output
// reports written to it and hands out input reports that the test queues.

#include "platform/hid/hid_device.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class FakeHidDevice : public platform::HidDevice {
public:
    using Bytes = std::vector<std::uint8_t>;

    FakeHidDevice(std::size_t inputLength, std::size_t outputLength)
        : input_(inputLength), output_(outputLength) {}

    std::size_t InputReportLength() const override { return input_; }
    std::size_t OutputReportLength() const override { return output_; }

    bool WriteReport(std::span<const std::uint8_t> report) override {
        std::function<void(const Bytes&)> hook;
        Bytes copy(report.begin(), report.end());
        {
            std::lock_guard lock(mutex_);
            if (writeFails) return false;
            written_.push_back(copy);
            hook = onWrite;
        }
        if (hook) hook(copy);
        return true;
    }

    platform::HidReadStatus ReadReport(Bytes& report) override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return cancelled_ || !inputs_.empty(); });
        if (cancelled_) return platform::HidReadStatus::Cancelled;
        report = std::move(inputs_.front());
        inputs_.pop_front();
        return platform::HidReadStatus::Report;
    }

    void CancelRead() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        cv_.notify_all();
    }

    // An input report as the device sends it (report id first).
    void QueueInput(Bytes report) {
        std::lock_guard lock(mutex_);
        inputs_.push_back(std::move(report));
        cv_.notify_all();
    }
    // An input report of the device's length: report id 0, the message, zero padding.
    Bytes Padded(std::initializer_list<std::uint8_t> message) const {
        Bytes r(input_, 0);
        std::copy(message.begin(), message.end(), r.begin() + 1);
        return r;
    }

    std::vector<Bytes> Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }
    bool Cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    void SetWriteFails(bool fails) {
        std::lock_guard lock(mutex_);
        writeFails = fails;
    }
    // Runs after each written report, on the writing thread.
    void SetOnWrite(std::function<void(const Bytes&)> hook) {
        std::lock_guard lock(mutex_);
        onWrite = std::move(hook);
    }

private:
    const std::size_t input_;
    const std::size_t output_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Bytes> inputs_;
    std::vector<Bytes> written_;
    std::function<void(const Bytes&)> onWrite;
    bool writeFails = false;
    bool cancelled_ = false;
};

// Lists every device it was given, whatever the ids asked for: the filter is the caller's.
class FakeHidEnumerator : public platform::HidEnumerator {
public:
    std::vector<platform::HidDeviceInfo> devices;
    std::function<std::unique_ptr<platform::HidDevice>(std::string_view path)> open;
    std::vector<std::string> opened;

    std::vector<platform::HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override { return devices; }
    std::unique_ptr<platform::HidDevice> Open(std::string_view path) override {
        opened.emplace_back(path);
        return open ? open(path) : nullptr;
    }
};

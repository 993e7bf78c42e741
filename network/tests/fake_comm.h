#pragma once
// A transport without a port for the protocol layer's tests: it records what is written and
// lets the test play the interface, synchronously, right after each message is written (the
// exchange state is installed by then, as it is when a real reply arrives).

#include "network/comm.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

class FakeComm : public CComm {
public:
    using Bytes = std::vector<std::uint8_t>;

    ~FakeComm() override { Close(); }

    bool Write(const InterfaceMessage& message) override {
        BeginExchange();
        if (writeFails) return false;
        if (!Transmit(message)) return false;
        if (onWrite) onWrite(message);
        return true;
    }
    int Open(std::string_view) override { return 0; }

    // The interface sends one message.
    void Receive(std::initializer_list<std::uint8_t> bytes) {
        Bytes b(bytes);
        ProcessMessage(b);
    }
    // Bytes as they come off the serial line.
    void Feed(std::initializer_list<std::uint8_t> bytes) {
        for (auto b : bytes) PutRxByte(b);
    }
    // Whether the acknowledgement of the current exchange has arrived.
    bool Acknowledged() { return WaitForAckEvent(std::chrono::milliseconds(0)); }

    std::vector<Bytes> Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

    std::function<void(const InterfaceMessage&)> onWrite;
    bool writeFails = false;

protected:
    bool Transmit(const InterfaceMessage& message) override {
        std::lock_guard lock(mutex_);
        written_.emplace_back(message.Wire().begin(), message.Wire().end());
        return true;
    }
    void WakeRxThread() override {}
    void CloseDevice() override {}

private:
    std::mutex mutex_;
    std::vector<Bytes> written_;
};

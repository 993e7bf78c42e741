#pragma once

// A driver that does nothing and reports success: every frame is taken as
// sent (not twice), every query is answered as predicted, nothing is ever
// observed on the line and no failure is kept. Tests derive from it and
// override what their line does.

#include <cstdint>
#include <string_view>

#include "network/dali_driver.h"

class NullDaliDriver : public IDaliDriver {
public:
    int Open(std::string_view) override { return kOk; }
    int SendFrame(int, int, std::uint32_t, std::uint16_t& sentTwice) override {
        sentTwice = 0;
        return kOk;
    }
    int SendQuery(int, int, std::uint32_t, std::uint16_t predicted, std::uint16_t& answer) override {
        answer = predicted;
        return kOk;
    }
    int ReadMonitor(int&, std::uint32_t&, int&, int&) override { return kFailed; }
    int GetInterfaceVersion(int&, int&) override { return kFailed; }
    void SetMonitorTarget(CDaliMarshaller*, platform::Event*) override {}
    int GetLastFailure(std::uint16_t* code) override {
        if (!code) return kNoPlaceForCode;
        *code = 0;
        return kOk;
    }
    int EndSequence() override { return kOk; }
    bool SetUsbSerialNumber(std::string_view) override { return false; }
    void Close() override {}
};

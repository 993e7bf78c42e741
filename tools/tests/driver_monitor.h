#pragma once
// The driver's monitor of the frames seen on the line, watched as the marshaller watches it.

#include <cstdint>

#include "network/dali_driver.h"
#include "platform/sync/event.h"

class DriverMonitor {
public:
    // Makes the driver set wakeup when frames arrive.
    explicit DriverMonitor(IDaliDriver& driver) : driver_(driver) {
        static int marshaller;  // stands in for the marshaller, whose address only is passed on
        driver.SetMonitorTarget(reinterpret_cast<CDaliMarshaller*>(&marshaller), &wakeup);
    }

    // Takes the next frame into bits, frame, flag and remaining; ReadMonitor's result.
    int Read() { return driver_.ReadMonitor(bits, frame, flag, remaining); }

    platform::Event wakeup{platform::ResetMode::Manual};
    int bits = 0;
    std::uint32_t frame = 0;
    int flag = 0;
    int remaining = 0;

private:
    IDaliDriver& driver_;
};

// A control device's memory write is read back with the maker's memory read:
// a frame the device missed is written again until it holds the bytes, and
// what it will not hold is named, the device copy holding what it answered.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network/engine.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/testing/fake_memory_device.h"

namespace memory_write_check_test {

// The memory device behind a line that loses chosen forward frames (counted
// from 1) before they reach it.
class MissingDevice : public FakeBusDevice {
public:
    explicit MissingDevice(FakeMemoryDevice& device) : device_(device) {}
    uint16_t OnFrame(uint8_t bits, uint32_t frame) override {
        if (miss.count(++frames) != 0) return kAnswerNoReply;
        const int at = pointerWrite(bits, frame);
        const bool kept = readOnly.count(at) != 0;
        const uint8_t old = kept ? device_.Memory()[static_cast<std::size_t>(at)] : 0;
        const uint16_t answer = device_.OnFrame(bits, frame);
        if (kept) device_.Memory()[static_cast<std::size_t>(at)] = old;
        return answer;
    }
    std::set<int64_t> miss;
    std::set<int> readOnly;  // bytes whose Write E2 the device ignores
    int64_t frames = 0;
    int pointer = 0;

private:
    // The pointer a Write E2 would write at (tracked beside the device's own).
    int pointerWrite(uint8_t bits, uint32_t frame) {
        const auto a = static_cast<uint8_t>(frame >> 8);
        if (bits == 16 && a == 0xA3) pointer = frame & 0xFF;
        if (bits == 17 && (a & 1) && (frame & 0xFF) == 154) ++pointer;
        if (bits == 17 && a == 0xC3) return pointer++;
        return -1;
    }
    FakeMemoryDevice& device_;
};

struct Line {
    Line() : engine(259, 5, 128), device(5, {}), missing(device) {
        fake.Attach(&engine);
        fake.AddBusDevice(&missing);
        fake.SetOnline(true);
        device.Memory().assign(engine.GetImage(), engine.GetImage() + 128);
        engine.CommitImage();
    }
    std::vector<uint8_t> Memory(int from, int to) const {
        return {device.Memory().begin() + from, device.Memory().begin() + to};
    }
    FakeAppServices app;
    FakeMarshaller fake;
    FakeDeviceEngine engine;
    FakeMemoryDevice device;
    MissingDevice missing;
};

// Bytes 40, 41 and 60 changed. The write's frames: version 1, DTR 2, enable
// 3, data 4, enable 5, data 6, DTR 7, enable 8, data 9; the check's read: DTR
// 10, MSB 11, bytes 40..60 at 12..32.
TEST(MemoryWriteCheck, AMissedFrameIsWrittenAgainUntilTheDeviceHoldsIt) {
    for (const int64_t nth : {3, 4, 6, 7, 9, 12, 20}) {
        SCOPED_TRACE(nth);
        Line line;
        line.missing.miss = {nth};
        for (const auto& [at, value] : {std::pair{40, 0x11}, {41, 0x22}, {60, 0x33}})
            line.engine.SetByte(at, static_cast<uint8_t>(value), false);
        EXPECT_EQ(line.engine.WriteE2(11, 117), 0);
        EXPECT_EQ(line.Memory(11, 128),
                  std::vector<uint8_t>(line.engine.GetImage() + 11, line.engine.GetImage() + 128));
        EXPECT_EQ(std::vector<uint8_t>(line.engine.GetDeviceImage(), line.engine.GetDeviceImage() + 128),
                  std::vector<uint8_t>(line.engine.GetImage(), line.engine.GetImage() + 128));
        EXPECT_TRUE(line.app.Questions().empty());
    }
}

// A byte the device will not take: named, and shown as the device holds it.
TEST(MemoryWriteCheck, AByteTheDeviceDoesNotKeepIsNamed) {
    Line line;
    line.missing.readOnly = {50};
    const uint8_t held = line.device.Memory()[50];
    line.engine.SetByte(50, static_cast<uint8_t>(held ^ 0x0F), false);
    line.engine.SetByte(51, 0x44, false);
    EXPECT_EQ(line.engine.WriteE2(11, 117), CpDaliDeviceEngine::kWriteNotHeld);
    ASSERT_EQ(line.app.Questions().size(), 1u);
    const std::string text = line.app.Questions()[0].text;
    EXPECT_EQ(line.app.Questions()[0].caption, "CorvalaQuorell") << "the program's caption";
    EXPECT_NE(text.find("Device 6"), std::string::npos) << text;
    EXPECT_NE(text.find("memory byte 50"), std::string::npos) << text;
    EXPECT_EQ(text.find("memory byte 51"), std::string::npos) << text;
    EXPECT_EQ(line.engine.GetDeviceImage()[50], held);
    EXPECT_EQ(line.engine.GetImage()[50], held);
    EXPECT_EQ(line.device.Memory()[51], 0x44);
    EXPECT_EQ(line.engine.GetDeviceImage()[51], 0x44);
}

}  // namespace memory_write_check_test

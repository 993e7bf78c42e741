/*
 * Each frame first updates the device's state and only then may draw an answer. OnFrame settles
 * the write permission, then handles 16-bit frames, then the pointer and write frames that carry
 * no address, and last the commands sent to its own address. Permission, pointer and memory
 * persist between calls, so a write needs the pointer set first, then the enable, then the data.
 */
#include "network/testing/fake_memory_device.h"

#include "dali/dali_helpers.h"

namespace {
// The device speaks the maker's memory frames and the standard DTR.
using namespace MakerCmd;
using DaliSpecial::kDtr;
}  // namespace

FakeMemoryDevice::FakeMemoryDevice(int shortAddress, std::vector<uint8_t> memory)
    : fixedAddress_(shortAddress), memory_(std::move(memory)) {}

int FakeMemoryDevice::ShortAddress() const { return memory_.size() > 15 ? memory_[15] : fixedAddress_; }

uint16_t FakeMemoryDevice::OnFrame(uint8_t bits, uint32_t frame) {
    const uint8_t a = static_cast<uint8_t>(frame >> 8);
    const uint8_t d = static_cast<uint8_t>(frame);
    const bool extended = bits == kExtendedFrameBits;
    const bool wasEnabled = writeEnabled_;
    // Write frames keep the permission, so one enable covers a run of consecutive bytes.
    if (a != kWriteE2) writeEnabled_ = false;

    if (!extended) {
        if (bits == 16 && a == kDtr) pointer_ = (pointer_ & 0xFF00) | d;
        return kAnswerNoReply;
    }
    if (a == kExtendedDtrMsb) {
        pointer_ = (d << 8) | (pointer_ & 0xFF);
        return kAnswerNoReply;
    }
    if (a == kWriteE2) {
        if (wasEnabled && pointer_ < static_cast<int>(memory_.size())) {
            memory_[static_cast<std::size_t>(pointer_)] = d;
            written_.push_back(pointer_);
        }
        // Advances even when the byte fell beyond the memory and was dropped.
        if (wasEnabled) ++pointer_;
        return kAnswerNoReply;
    }
    // Short address 5 listens to address byte 11; a memory byte 15 above 63 leaves the device
    // unaddressable.
    if (ShortAddress() > 63 || a != 2 * ShortAddress() + 1) return kAnswerNoReply;
    switch (d) {
    case kEnableWriteE2: writeEnabled_ = true; return kAnswerNoReply;
    case kReadE2: {
        const int at = pointer_++;
        if (collisions_.count(at)) return Answer(kAnswerMultipleReply);
        return Answer(at < static_cast<int>(memory_.size()) ? memory_[static_cast<std::size_t>(at)]
                                                            : kAnswerNoReply);
    }
    case kReadVolatile: {
        const int at = pointer_++;
        return Answer(at < static_cast<int>(volatile_.size()) ? volatile_[static_cast<std::size_t>(at)]
                                                              : kAnswerNoReply);
    }
    case kQueryMajorVersion: return Answer(major_ < 0 ? kAnswerNoReply : static_cast<uint16_t>(major_));
    case kQueryMinorVersion: return Answer(minor_ < 0 ? kAnswerNoReply : static_cast<uint16_t>(minor_));
    default: return kAnswerNoReply;
    }
}

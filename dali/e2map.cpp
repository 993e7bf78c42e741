/*
 * Keeps a device's memory as two byte arrays of equal length and checks each range against size_
 * before touching them. Edits go to the working image and mark it modified; CommitImage and Resize
 * bring the device copy level with it. The methods work through the raw pointers image_ and
 * device_, with the owning pointers behind them only when the object allocated the arrays itself.
 */
#include "dali/e2map.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr uint8_t kErased = 0xFF;
// size_ is 16 bits wide: without this limit a length of 65536 would be stored as 0.
constexpr std::size_t kMaxSize = std::numeric_limits<uint16_t>::max();

std::unique_ptr<uint8_t[]> AllocateErased(std::size_t size) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
    if (bytes) std::memset(bytes.get(), kErased, size);
    return bytes;
}

}  // namespace

CpE2Map::CpE2Map(uint16_t size) {
    if (size == 0) return;
    ownedImage_ = AllocateErased(size);
    ownedDevice_ = AllocateErased(size);
    if (!ownedImage_ || !ownedDevice_) {
        // No operation throws: an image that cannot be allocated is empty.
        ownedImage_.reset();
        ownedDevice_.reset();
        return;
    }
    image_ = ownedImage_.get();
    device_ = ownedDevice_.get();
    size_ = size;
}

CpE2Map::CpE2Map(std::span<uint8_t> callerBuffer) : borrowed_(true) {
    if (callerBuffer.empty() || callerBuffer.data() == nullptr) return;
    image_ = callerBuffer.data();
    size_ = static_cast<uint16_t>(std::min(callerBuffer.size(), kMaxSize));
}

// A null pointer gives a zero-length span, whatever size says, because a span of null with a
// length is not valid.
CpE2Map::CpE2Map(uint16_t size, uint8_t* callerBuffer)
    : CpE2Map(std::span<uint8_t>(callerBuffer, callerBuffer != nullptr ? size : 0)) {}

CpE2Map::~CpE2Map() = default;

bool CpE2Map::SetBytes(int start, int count, const uint8_t* bytes) {
    if (!InRange(start, count)) return false;
    if (count > 0 && bytes == nullptr) return false;
    for (int i = 0; i < count; ++i) SetByte(start + i, bytes[i], false);
    return true;
}

bool CpE2Map::SetByte(int offset, uint8_t value, bool alsoDeviceCopy) {
    if (!InRange(offset, 1)) return false;
    image_[offset] = value;
    if (alsoDeviceCopy && device_ != nullptr) device_[offset] = value;
    // Set even when the byte already held this value.
    modified_ = true;
    return true;
}

bool CpE2Map::GetBytes(int first, int last, uint8_t* dest) const {
    // The length is taken in a wider type: last - first + 1 can overflow int.
    const long long count = static_cast<long long>(last) - first + 1;
    // With 128 bytes, 126..128 counts 3 and 126 + 3 = 129 is refused.
    if (first > last || !InRange(first, count) || dest == nullptr) return false;
    std::memcpy(dest, image_ + first, static_cast<std::size_t>(count));
    return true;
}

bool CpE2Map::Resize(std::size_t newSize) {
    if (newSize == size_ || newSize > kMaxSize || borrowed_) return false;

    std::unique_ptr<uint8_t[]> image;
    std::unique_ptr<uint8_t[]> device;
    if (newSize > 0) {
        image = AllocateErased(newSize);
        device = AllocateErased(newSize);
        if (!image || !device) return false;
        const std::size_t common = std::min<std::size_t>(size_, newSize);
        // With no old image image_ is null, which memcpy must not be given even for zero bytes.
        if (common > 0) {
            std::memcpy(image.get(), image_, common);
            std::memcpy(device.get(), image_, common);
        }
    }

    // The moves free the old arrays, so the bytes must be copied before this, and pointers fetched
    // earlier through GetImage or GetDeviceImage are dead afterwards.
    ownedImage_ = std::move(image);
    ownedDevice_ = std::move(device);
    image_ = ownedImage_.get();
    device_ = ownedDevice_.get();
    size_ = static_cast<uint16_t>(newSize);
    return true;
}

bool CpE2Map::CommitImage() {
    if (size_ == 0 || image_ == nullptr || device_ == nullptr) return false;
    std::memcpy(device_, image_, size_);
    return true;
}

void CpE2Map::ReleaseBuffers() {
    image_ = nullptr;
    device_ = nullptr;
    ownedImage_.reset();
    ownedDevice_.reset();
    // Once detached, a former view may allocate its own arrays through Resize.
    borrowed_ = false;
    size_ = 0;
}

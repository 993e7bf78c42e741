#pragma once

// Device memory ("E2") image: the working image the program reads and edits,
// and the device copy holding what the device is known to contain.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dali/bus_answer.h"

class CpE2Map {
public:
    // Fresh image of `size` bytes (working image and device copy), filled with
    // 0xFF, the value of erased device memory. Size 0 allocates nothing.
    explicit CpE2Map(uint16_t size);

    // View over a caller's buffer: the working image is the caller's bytes,
    // there is no device copy, and the buffer is never freed by this object
    // (ReleaseBuffers is therefore optional). A buffer longer than 65535 bytes
    // is seen only up to that length. The buffer must outlive the view.
    explicit CpE2Map(std::span<uint8_t> callerBuffer);
    // The same view over `size` bytes at `callerBuffer` (null: an empty image).
    CpE2Map(uint16_t size, uint8_t* callerBuffer);

    virtual ~CpE2Map();

    // The arrays are handed out by pointer and borrowed by views; copying or
    // moving would leave those pointers behind.
    CpE2Map(const CpE2Map&) = delete;
    CpE2Map& operator=(const CpE2Map&) = delete;

    // Writes `count` bytes at start..start+count-1, each through the virtual
    // SetByte (device-copy flag false), so an override sees every byte. The
    // whole range is checked first: a range past the end writes nothing.
    virtual bool SetBytes(int start, int count, const uint8_t* bytes);

    // Writes one byte of the working image, and of the device copy too when
    // `alsoDeviceCopy` is set and a device copy exists; marks the image
    // modified. False (nothing written) when offset is outside the image.
    virtual bool SetByte(int offset, uint8_t value, bool alsoDeviceCopy);

    // One byte of the working image; false when offset is outside the image.
    // Inline: the ballast models read image bytes for every frame on the bus.
    bool GetByte(int offset, uint8_t& value) const {
        if (!InRange(offset, 1)) return false;
        value = image_[offset];
        return true;
    }

    // Copies bytes first..last (inclusive) of the working image to `dest`,
    // which must hold last - first + 1 bytes. False when the range is empty,
    // reversed or outside the image.
    bool GetBytes(int first, int last, uint8_t* dest) const;

    bool IsImageModified() const { return modified_; }
    void SetImageModified(bool modified) { modified_ = modified; }

    // Contiguous, writable arrays of GetSize() bytes; null when absent.
    uint8_t* GetImage() { return image_; }
    const uint8_t* GetImage() const { return image_; }
    uint8_t* GetDeviceImage() { return device_; }
    const uint8_t* GetDeviceImage() const { return device_; }
    uint16_t GetSize() const { return size_; }

    // Replaces both arrays by new ones of `newSize` bytes filled with 0xFF and
    // copies the common length of the working image into both of them: the
    // old device copy is dropped, so edits not yet written to the device count
    // as written afterwards. Call it right after a read, not over pending edits.
    // Resize(0) frees both arrays. False, image unchanged, when the size is the
    // same, above 65535, allocation fails, or the image is a view over a
    // caller's buffer (that buffer cannot be reallocated). The modified flag is
    // kept.
    bool Resize(std::size_t newSize);

    // Copies the working image over the device copy; false when either array
    // is missing. The modified flag is kept.
    bool CommitImage();

    // Detaches the object from its arrays: afterwards the image is empty
    // (size 0, no arrays). A caller's buffer is left untouched; arrays this
    // object allocated are freed rather than leaked.
    void ReleaseBuffers();

private:
    // Computed in wider types: start + count must not wrap as 16-bit would.
    bool InRange(long long first, long long count) const {
        return first >= 0 && count >= 0 && first + count <= static_cast<long long>(size_);
    }

    // Owned storage; a caller's buffer is only ever referenced through image_.
    std::unique_ptr<uint8_t[]> ownedImage_;
    std::unique_ptr<uint8_t[]> ownedDevice_;
    uint8_t* image_ = nullptr;
    uint8_t* device_ = nullptr;
    bool borrowed_ = false;
    bool modified_ = false;
    uint16_t size_ = 0;
};

// One device found by the search for devices on the line.
class CpAddresses {
public:
    // The short-address answer of a device without one (besides the DALI
    // form 2a+1 and kAnswerMultipleReply).
    static constexpr uint16_t kNoShortAddress = 255;

    CpAddresses() = default;
    CpAddresses(uint32_t longAddress, uint16_t shortAddressAnswer)
        : shortAddress_(shortAddressAnswer), longAddress_(longAddress) {}
    virtual ~CpAddresses() = default;

    uint32_t GetLongAddress() const { return longAddress_; }
    uint16_t GetShortAddress() const { return shortAddress_; }
    void SetLongAddress(uint32_t longAddress) { longAddress_ = longAddress; }
    void SetShortAddress(uint16_t shortAddressAnswer) { shortAddress_ = shortAddressAnswer; }

private:
    uint16_t shortAddress_ = 0;
    uint32_t longAddress_ = 0;
};

#pragma once

// Device-type decoding: the 13-digit product code in E2 bytes 0-6 chooses the
// program's device-type id (256 and up); the codes are the device catalogue's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dali/device_catalogue.h"

class CpDeviceType {
public:
    // Thrown by Decode. The only value thrown is NotRecognised: no image, an
    // image shorter than the code, or a code the table does not hold.
    enum DeviceTypeErrors { NotRecognised = 0 };

    // E2 bytes 0-6 hold the code.
    static constexpr std::size_t kCodeBytes = 7;

    // One row of the product-code table: codes[0] is the default code a fresh
    // engine of that id writes, further codes follow; unused slots are 0.
    // Codes are 13 decimal digits held as hexadecimal digits (BCD), first digit
    // highest, so 0x2947163001544 is the GTIN 2947163001544.
    struct ProductCodeRow {
        int id;
        std::array<uint64_t, 3> codes;
    };

    CpDeviceType() = default;
    // With an image, Decode runs at once and its exception passes on.
    CpDeviceType(const uint8_t* image, std::size_t size);
    explicit CpDeviceType(std::span<const uint8_t> image) : CpDeviceType(image.data(), image.size()) {}
    virtual ~CpDeviceType() = default;

    // Decodes the stored image; throws DeviceTypeErrors on failure, leaving id
    // DeviceTypeId::kUnrecognised and product code 0 (a null image throws before resetting).
    void Decode();

    // Stores the image (not owned) and, when it is not null, decodes it.
    void SetImage(const uint8_t* image, std::size_t size);

    uint64_t GetProductCode() const { return productCode_; }
    int GetDeviceType() const { return deviceType_; }

    // The BCD value of bytes 0-6; the low nibble of byte 6 is not part of it.
    // `image` must hold kCodeBytes bytes.
    static uint64_t ReadProductCode(const uint8_t* image);
    // The id of a code, or DeviceTypeId::kUnrecognised.
    static int LookUpProductCode(uint64_t code);
    // The default product code of an id, or 0 for an id without a code.
    static uint64_t DefaultCode(int id);
    // The seven E2 bytes of a code, low nibble of byte 6 zero.
    static std::array<uint8_t, kCodeBytes> EncodeProductCode(uint64_t code);
    // Writes a code into bytes 0-6 of an image of `size` bytes; false (nothing
    // written) when the image is null or shorter than kCodeBytes.
    static bool WriteProductCode(uint8_t* image, std::size_t size, uint64_t code);
    // The whole table, in id order.
    static std::span<const ProductCodeRow> ProductCodes();

private:
    const uint8_t* image_ = nullptr;
    std::size_t size_ = 0;
    uint64_t productCode_ = 0;
    int deviceType_ = DeviceTypeId::kUnrecognised;
};

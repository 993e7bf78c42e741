#include "dali/device_type.h"

#include <algorithm>
#include <cstring>

namespace {

using Row = CpDeviceType::ProductCodeRow;

constexpr std::array<Row, 156> kProductCodes{{
    {256, {0x2947163001544, 0x2460389747923, 0x2947163011543}},
    {257, {0x2947163001865, 0x2460389747930, 0x2947163011864}},
    {258, {0x2947163001872, 0x2460389747947, 0x2947163011871}},
    {259, {0x2947163002312, 0x2460389747954, 0x2947163012311}},
    {260, {0x2947163002329, 0x2460389747961, 0x2947163012328}},
    {261, {0x2947163002343, 0x2460389747978, 0x2947163012342}},
    {262, {0x2947163002350, 0x2460389747985, 0x2947163012359}},
    {263, {0x2947163002367, 0x2460389747992, 0x2947163012366}},
    {264, {0x2947163007461}},
    {265, {0x2947163007478, 0x2460389747879}},
    {266, {0x2947163001599, 0x2460389748012, 0x2947163011598}},
    {267, {0x2947163007829}},
    {268, {0x2947163007539}},
    {269, {0x2947163008628}},
    {270, {0x2947163008161}},
    {271, {0x2947163008185, 0x2460389928889}},
    {272, {0x2947163008642, 0x2460389747916}},
    {273, {0x2947163008680}},
    {274, {0x2947163008710}},
    {275, {0x2947163008734}},
    {276, {0x2947163008765}},
    {277, {0x2947163008673}},
    {278, {0x2947163008932, 0x2460389928896}},
    {279, {0x2947163008659}},
    {280, {0x2795316049154}},
    {281, {0x2795316049208}},
    {282, {0x2795316049215}},
    {283, {0x2795316049222}},
    {284, {0x2795316049239}},
    {285, {0x2795316049246}},
    {286, {0x2795316049253}},
    {287, {0x2795316049260}},
    {288, {0x2795316049277}},
    {289, {0x2795316049284}},
    {290, {0x2795316049291}},
    {291, {0x2795316049307}},
    {292, {0x2795316049314}},
    {293, {0x2795316049321}},
    {294, {0x2795316049338}},
    {295, {0x2795316049345}},
    {296, {0x2795316049352}},
    {297, {0x2947163009489}},
    {298, {0x2947163008895}},
    {299, {0x2947163008772}},
    {300, {0x2947163009526}},
    {301, {0x2795316042124}},
    {302, {0x2795316042131}},
    {303, {0x2795316042148}},
    {304, {0x2795316042155}},
    {305, {0x2795316042209}},
    {306, {0x2947163008963}},
    {307, {0x2947163008369}},
    {308, {0x2947163048365}},
    {309, {0x2947163078362}},
    {310, {0x2947163098360}},
    {311, {0x2795316043404}},
    {312, {0x2795316043411}},
    {313, {0x2795316043428}},
    {314, {0x2795316043435}},
    {315, {0x2795316043442}},
    {316, {0x2795316043459}},
    {317, {0x2795316043466}},
    {318, {0x2795316043473}},
    {319, {0x2795316043480}},
    {320, {0x2795316043497}},
    {321, {0x2795316043503}},
    {322, {0x2795316043510}},
    {323, {0x2795316043527}},
    {324, {0x2795316043534}},
    {325, {0x2795316043541}},
    {326, {0x2795316043558}},
    {327, {0x2947163008789}},
    {328, {0x2947163098780}},
    {329, {0x2947163018368}},
    {330, {0x2947163007584}},
    {331, {0x2947163008178}},
    {332, {0x2947163002411}},
    {333, {0x2947163002428}},
    {334, {0x2947163002442}},
    {335, {0x2947163002459}},
    {336, {0x2947163002466}},
    {337, {0x2947163002473}},
    {338, {0x2947163002480}},
    {339, {0x2947163008666}},
    {340, {0x2795316043565}},
    {341, {0x2795316043572}},
    {342, {0x2795316042285}},
    {343, {0x2795316042292}},
    {344, {0x2795316042308}},
    {345, {0x2795316042315}},
    {346, {0x2795316042322}},
    {347, {0x2795316042353}},
    {348, {0x2795316042360}},
    {349, {0x2947163007942}},
    {350, {0x2947163007959}},
    {351, {0x2795316055025}},
    {352, {0x2947163008192}},
    {353, {0x2947163008918}},
    {354, {0x2947163008925}},
    {355, {0x2947163007270}},
    {356, {0x2947163007287}},
    {357, {0x2947163018719}},
    {358, {0x2947163018733}},
    {359, {0x2947163028718}},
    {360, {0x2947163028732}},
    {364, {0x2947163008352}},
    {365, {0x2947163492106}},
    {366, {0x2947163492113}},
    {367, {0x2947163068363}},
    {368, {0x2947163058364}},
    {369, {0x2947163008833}},
    {370, {0x2947163008840}},
    {371, {0x2947163005306}},
    {372, {0x2947163005313}},
    {373, {0x2947163005320}},
    {374, {0x2947163005337}},
    {375, {0x2947163005344}},
    {376, {0x2947163005351}},
    {377, {0x2947163005368}},
    {378, {0x2947163005399}},
    {379, {0x2947163018351}},
    {380, {0x2947163028350}},
    {381, {0x2947163008970}},
    {382, {0x2947163026592}},
    {383, {0x2947163016593}},
    {384, {0x2947163126438}},
    {385, {0x2947163116439}},
    {386, {0x2947163226435}},
    {387, {0x2947163216436}},
    {388, {0x2947163126421}},
    {389, {0x2947163116422}},
    {390, {0x2947163226428}},
    {391, {0x2947163216429}},
    {392, {0x2947163126414}},
    {393, {0x2947163116415}},
    {394, {0x2947163226411}},
    {395, {0x2947163216412}},
    {396, {0x2947163009243}},
    {397, {0x2947163007294}},
    {398, {0x2947163018665}},
    {399, {0x2947163126131}},
    {400, {0x2947163116132}},
    {401, {0x2947163226138}},
    {402, {0x2947163216139}},
    {403, {0x2947163126186}},
    {404, {0x2947163116187}},
    {405, {0x2947163226183}},
    {406, {0x2947163216184}},
    {407, {0x2947163126247}},
    {408, {0x2947163116248}},
    {409, {0x2947163226244}},
    {410, {0x2947163216245}},
    {411, {0x2947163007362}},
    {412, {0x2947163007379}},
    {413, {0x2947163007638}},
    {414, {0x2947163007386}},
}};

struct CodeEntry {
    uint64_t code;
    int id;
};

constexpr std::size_t CountCodes() {
    std::size_t n = 0;
    for (const Row& row : kProductCodes)
        for (uint64_t code : row.codes) n += code != 0;
    return n;
}

constexpr std::size_t kCodeCount = CountCodes();
static_assert(kCodeCount == 178);

// Every code of the table, sorted by code for lookup; the row order does not
// matter.
constexpr std::array<CodeEntry, kCodeCount> BuildIndex() {
    std::array<CodeEntry, kCodeCount> index{};
    std::size_t n = 0;
    for (const Row& row : kProductCodes)
        for (uint64_t code : row.codes)
            if (code != 0) index[n++] = CodeEntry{code, row.id};
    std::sort(index.begin(), index.end(),
              [](const CodeEntry& a, const CodeEntry& b) { return a.code < b.code; });
    return index;
}

constexpr auto kCodeIndex = BuildIndex();

constexpr bool CodesUnique() {
    for (std::size_t i = 1; i < kCodeIndex.size(); ++i)
        if (kCodeIndex[i - 1].code == kCodeIndex[i].code) return false;
    return true;
}
static_assert(CodesUnique(), "a product code maps to two ids");

constexpr bool IdsAscending() {
    for (std::size_t i = 1; i < kProductCodes.size(); ++i)
        if (kProductCodes[i - 1].id >= kProductCodes[i].id) return false;
    return true;
}
static_assert(IdsAscending(), "DefaultCode looks ids up by binary search");

}  // namespace

CpDeviceType::CpDeviceType(const uint8_t* image, std::size_t size) { SetImage(image, size); }

void CpDeviceType::SetImage(const uint8_t* image, std::size_t size) {
    image_ = image;
    size_ = image ? size : 0;
    if (image_ != nullptr) Decode();
}

void CpDeviceType::Decode() {
    if (image_ == nullptr) throw NotRecognised;
    deviceType_ = kUnrecognised;
    productCode_ = 0;
    if (size_ < kCodeBytes) throw NotRecognised;
    const uint64_t code = ReadProductCode(image_);
    const int id = LookUpProductCode(code);
    if (id == kUnrecognised) throw NotRecognised;
    deviceType_ = id;
    productCode_ = code;
}

uint64_t CpDeviceType::ReadProductCode(const uint8_t* image) {
    return (uint64_t{image[0]} << 44) | (uint64_t{image[1]} << 36) | (uint64_t{image[2]} << 28) |
           (uint64_t{image[3]} << 20) | (uint64_t{image[4]} << 12) | (uint64_t{image[5]} << 4) |
           (uint64_t{image[6]} >> 4);
}

int CpDeviceType::LookUpProductCode(uint64_t code) {
    const auto it = std::lower_bound(kCodeIndex.begin(), kCodeIndex.end(), code,
                                     [](const CodeEntry& e, uint64_t c) { return e.code < c; });
    if (it == kCodeIndex.end() || it->code != code) return kUnrecognised;
    return it->id;
}

uint64_t CpDeviceType::DefaultCode(int id) {
    const auto it = std::lower_bound(kProductCodes.begin(), kProductCodes.end(), id,
                                     [](const Row& row, int i) { return row.id < i; });
    if (it == kProductCodes.end() || it->id != id) return 0;
    return it->codes[0];
}

std::array<uint8_t, CpDeviceType::kCodeBytes> CpDeviceType::EncodeProductCode(uint64_t code) {
    std::array<uint8_t, kCodeBytes> bytes{};
    bytes[0] = static_cast<uint8_t>(code >> 44);
    bytes[1] = static_cast<uint8_t>(code >> 36);
    bytes[2] = static_cast<uint8_t>(code >> 28);
    bytes[3] = static_cast<uint8_t>(code >> 20);
    bytes[4] = static_cast<uint8_t>(code >> 12);
    bytes[5] = static_cast<uint8_t>(code >> 4);
    bytes[6] = static_cast<uint8_t>((code & 0xF) << 4);
    return bytes;
}

bool CpDeviceType::WriteProductCode(uint8_t* image, std::size_t size, uint64_t code) {
    if (image == nullptr || size < kCodeBytes) return false;
    const auto bytes = EncodeProductCode(code);
    std::memcpy(image, bytes.data(), bytes.size());
    return true;
}

std::span<const CpDeviceType::ProductCodeRow> CpDeviceType::ProductCodes() { return kProductCodes; }

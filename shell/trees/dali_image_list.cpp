/*
 * Cuts bitmap strips from the resources into lists of square images and picks the image index for
 * a device type or an input kind. Creating the pair of lists loads the device strip and the status
 * strip, then registers the overlay for removable devices. The index lookups read only the
 * constant tables, so they work before any strip is loaded. The pixmap and icon getters need a
 * loaded strip, and an index outside the list gives a null pixmap.
 */
#include "shell/trees/dali_image_list.h"

#include <QImage>
#include <QPainter>

#include "dali/device_type.h"
#include "dali/input_kind.h"
#include "resources/art.h"
#include "resources/resource_ids.h"

namespace shell {
namespace {

// Device types above 255 by range: [first, last] -> image.
struct TypeRange {
    int first;
    int last;
    // The image for the whole range, or for its first type where the range steps.
    int image;
};

// The ranges do not overlap, so the order of the rows does not affect the result. Keep it so when
// adding one, because the lookup takes the first match.
constexpr auto kDeviceTypeImages = std::to_array<TypeRange>({
    // The DALI device types reported by foreign gear.
    {0, 0, 9},
    {1, 1, 10},
    {2, 2, 11},
    {3, 3, 12},
    {4, 4, 13},
    {5, 5, 14},
    {6, 6, 58},
    {7, 7, 15},
    // The maker's products.
    {256, 256, 32},
    {257, 257, 30},
    {258, 258, 31},
    {259, 263, 24},
    {264, 265, 33},
    {266, 266, 29},
    {267, 267, 59},
    {268, 268, 34},
    {269, 269, 14},
    {270, 270, 35},
    {271, 271, 36},
    {272, 272, 18},
    {273, 273, 22},
    {274, 274, 19},
    {275, 275, 20},
    {276, 276, 16},
    {277, 277, 13},
    {278, 278, 21},
    {279, 279, 23},
    {280, 296, 9},
    {297, 297, 13},
    {298, 298, 21},
    {299, 299, 16},
    {300, 300, 35},
    {301, 305, 9},
    {306, 306, 21},
    {307, 307, 13},
    {308, 310, 21},
    {311, 326, 9},
    {327, 327, 16},
    {328, 328, 21},
    {329, 329, 13},
    {330, 335, 50},
    {336, 336, 56},
    {337, 337, 57},
    {338, 338, 56},
    {339, 339, 13},
    {340, 348, 9},
    {349, 349, 60},
    {350, 350, 61},
    {351, 351, 58},
    {352, 352, 62},
    {353, 354, 15},
    {355, 355, 63},
    {356, 356, 64},
    {357, 357, 19},
    {358, 358, 20},
    {359, 360, 21},
    {361, 363, 58},
    {364, 364, 66},
    {365, 365, 67},
    {366, 366, 68},
    {367, 368, 13},
    {369, 370, 16},
    {371, 371, 69},
    {372, 377, 70},
    {378, 378, 76},
    {379, 380, 66},
    {381, 381, 21},
    {382, 383, 76},
    {384, 387, 79},
    {388, 391, 78},
    {392, 395, 77},
    {396, 396, 69},
    {397, 397, 65},
    {398, 398, 13},
    {399, 410, 77},
    {411, 411, 80},
    {412, 412, 81},
    {413, 413, 83},
    {414, 414, 82},
});

// A range of consecutive images (the panels 231-236, 241-246) steps with the type.
constexpr bool StepsWithType(const TypeRange& r) {
    // Matches rows by both their ends. If a row's bounds change in the table but not here, its
    // types all fall back to the first image.
    return (r.first == 259 && r.last == 263) || (r.first == 330 && r.last == 335) ||
           (r.first == 372 && r.last == 377);
}

// Input kind -> image; a kind without a row (InputKind::None too) shows kUnknownImage.
struct KindImage {
    int kind;
    int image;
};
constexpr auto kSubDeviceImages = std::to_array<KindImage>({
    {InputKind::Key, 38},
    {InputKind::Level, 39},
    {InputKind::Knob, 40},
    {InputKind::Presence, 41},
    {InputKind::ConstantLight, 42},
    {InputKind::PresenceWithLight, 42},
    {InputKind::ButtonInput, 43},
    {InputKind::ClosingEdge, 44},
    {InputKind::OpeningEdge, 45},
    {InputKind::Infrared, 49},
});

}  // namespace

// The old images go first, so a failed load leaves the list empty, not with its former content.
// The strip must be one row of square tiles: 64 by 16 pixels at size 16 gives 4 images.
bool CImageList::Create(int bitmapId, int size, QRgb mask) {
    images_.clear();
    size_ = 0;
    const std::optional<QImage> strip = res::LoadBitmapResource(bitmapId);
    if (!strip || size <= 0 || strip->height() != size || strip->width() % size != 0) return false;
    // ARGB32 lets the loop below treat each line as QRgb values and gives every pixel an alpha to
    // clear.
    QImage argb = strip->convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // The mask's own alpha is ignored, and only fully opaque pixels are keyed out. Zero is
            // fully transparent.
            if ((line[x] & RGB_MASK) == (mask & RGB_MASK) && qAlpha(line[x]) == 0xFF) line[x] = 0;
        }
    }
    size_ = size;
    for (int x = 0; x < argb.width(); x += size) {
        images_.push_back(QPixmap::fromImage(argb.copy(x, 0, size, size)));
    }
    return true;
}

// Overlay numbers start at 1, and the number indexes the array directly. The image must already be
// in the list, so this has to follow a successful Create.
bool CImageList::SetOverlayImage(int image, int overlay) {
    if (overlay < 1 || overlay > kOverlays || image < 0 || image >= GetImageCount()) return false;
    overlays_[static_cast<std::size_t>(overlay)] = image;
    return true;
}

QPixmap CImageList::GetPixmap(int index) const {
    if (index < 0 || index >= GetImageCount()) return {};
    return images_[static_cast<std::size_t>(index)];
}

QIcon CImageList::GetIcon(int index) const { return QIcon(GetPixmap(index)); }

// An overlay number out of range, or one whose image is missing, yields the plain base image.
QPixmap CImageList::GetPixmap(int index, int overlay) const {
    QPixmap base = GetPixmap(index);
    if (base.isNull() || overlay < 1 || overlay > kOverlays) return base;
    const QPixmap over = GetPixmap(overlays_[static_cast<std::size_t>(overlay)]);
    if (over.isNull()) return base;
    // QPixmap is implicitly shared: painting detaches this copy, so the image in the list stays
    // unmarked.
    QPainter p(&base);
    p.drawPixmap(0, 0, over);
    return base;
}

QIcon CImageList::GetIcon(int index, int overlay) const { return QIcon(GetPixmap(index, overlay)); }

bool CDaliImageList::Create() {
    const bool devices =
        devices_.Create(res::IDB_DEVICE_IMAGES, res::kImageListSize, res::kDeviceMaskColour) &&
        devices_.SetOverlayImage(kRemovableOverlayImage, kRemovableOverlay);
    // A statement of its own, so the status images load even when the device images fail.
    const bool status = status_.Create(res::IDB_STATUS_IMAGES, res::kImageListSize, res::kStatusMaskColour);
    return devices && status;
}

int CDaliImageList::GetDeviceImageIndex(int deviceType) {
    for (const TypeRange& r : kDeviceTypeImages) {
        if (deviceType >= r.first && deviceType <= r.last) {
            // Type 332 lies in the stepping range 330 to 335 with image 50, so it gets 50 + 2 =
            // 52. Type 385 lies in 384 to 387, which does not step, and gets 79 like its
            // neighbours.
            return StepsWithType(r) ? r.image + (deviceType - r.first) : r.image;
        }
    }
    // Reached by types without a row, such as 8 or 415; the side of kFirstProductId they fall on
    // decides the image.
    return deviceType < CpDeviceType::kFirstProductId ? kBallastImage : kUnknownImage;
}

int CDaliImageList::GetSubDeviceImageIndex(int inputKind) {
    for (const KindImage& row : kSubDeviceImages) {
        if (row.kind == inputKind) return row.image;
    }
    return kUnknownImage;
}

}  // namespace shell

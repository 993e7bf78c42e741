/*
 * Cuts bitmap strips into square pixmaps with a transparent background, and maps device types and
 * input kinds to indexes in them. CImageList holds the pieces and the overlay table, and
 * CDaliImageList fills one list for devices and one for status. Create has to succeed before a
 * list can supply pictures; an index outside it gives a null pixmap, not an error.
 */
#include "shell/services/dali_image_list.h"

#include <QImage>
#include <QPainter>

#include "dali/device_catalogue.h"
#include "dali/input_kind.h"
#include "resources/art.h"
#include "resources/resource_ids.h"

namespace shell {
namespace {

// Input kind -> image; a kind without a row (InputKind::None too) shows kUnknownImage.
struct KindImage {
    int kind;
    int image;
};
// Searched from the top, first match wins. Two kinds may share a picture, as both rows with image
// 42 do.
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

bool CImageList::Create(int bitmapId, int size, QRgb mask) {
    // Emptied before any check, so a failed Create leaves an empty list, not the earlier pictures.
    images_.clear();
    size_ = 0;
    const std::optional<QImage> strip = res::LoadBitmapResource(bitmapId);
    // The strip must be one row of whole squares: with size 16, a 64 by 16 bitmap gives 4 images
    // and a 60 by 16 one is refused. Testing size first also prevents a division by zero.
    if (!strip || size <= 0 || strip->height() != size || strip->width() % size != 0) return false;
    // The loop below treats each pixel as a 32-bit QRgb, which holds only in this format.
    QImage argb = strip->convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Alpha is left out of the colour comparison, but only fully opaque pixels are
            // cleared; partly transparent ones keep their value.
            if ((line[x] & RGB_MASK) == (mask & RGB_MASK) && qAlpha(line[x]) == 0xFF) line[x] = 0;
        }
    }
    size_ = size;
    for (int x = 0; x < argb.width(); x += size) {
        images_.push_back(QPixmap::fromImage(argb.copy(x, 0, size, size)));
    }
    return true;
}

bool CImageList::SetOverlayImage(int image, int overlay) {
    // Overlay numbers start at 1, so 0 can mean no overlay. The image must already exist, hence
    // Create comes first.
    if (overlay < 1 || overlay > kOverlays || image < 0 || image >= GetImageCount()) return false;
    overlays_[static_cast<std::size_t>(overlay)] = image;
    return true;
}

QPixmap CImageList::GetPixmap(int index) const {
    if (index < 0 || index >= GetImageCount()) return {};
    return images_[static_cast<std::size_t>(index)];
}

QIcon CImageList::GetIcon(int index) const { return QIcon(GetPixmap(index)); }

QPixmap CImageList::GetPixmap(int index, int overlay) const {
    QPixmap base = GetPixmap(index);
    if (base.isNull() || overlay < 1 || overlay > kOverlays) return base;
    const QPixmap over = GetPixmap(overlays_[static_cast<std::size_t>(overlay)]);
    if (over.isNull()) return base;
    // Painting detaches this copy from the shared pixmap data, so the picture in the list stays
    // without its overlay.
    QPainter p(&base);
    p.drawPixmap(0, 0, over);
    return base;
}

QIcon CImageList::GetIcon(int index, int overlay) const { return QIcon(GetPixmap(index, overlay)); }

bool CDaliImageList::Create() {
    const bool devices =
        devices_.Create(res::IDB_DEVICE_IMAGES, res::kImageListSize, res::kDeviceMaskColour) &&
        devices_.SetOverlayImage(kRemovableOverlayImage, kRemovableOverlay);
    // Evaluated on its own line, so the status list is loaded even if the device list failed.
    const bool status = status_.Create(res::IDB_STATUS_IMAGES, res::kImageListSize, res::kStatusMaskColour);
    return devices && status;
}

int CDaliImageList::GetDeviceImageIndex(int deviceType) {
    if (const DeviceCatalogueRow* row = FindDeviceType(deviceType)) return row->treeImage;
    // Types outside the catalogue still get a picture: the ballast image below kFirstProduct, the
    // unknown image from there on.
    return deviceType < DeviceTypeId::kFirstProduct ? kBallastImage : kUnknownImage;
}

int CDaliImageList::GetSubDeviceImageIndex(int inputKind) {
    for (const KindImage& row : kSubDeviceImages) {
        if (row.kind == inputKind) return row.image;
    }
    return kUnknownImage;
}

}  // namespace shell

#pragma once

// The program's two image lists: device and sub-device icons (bitmap 132, 84
// images of 16 x 16, image 48 being overlay 1, put on removable devices) and
// the status icons (bitmap 785: 0 offline, 1 online); and the mapping from a
// device type and a sub-device kind to its icon.

#include <QIcon>
#include <QPixmap>
#include <QRgb>

#include <array>
#include <vector>

namespace shell {

// Images of one size cut from a bitmap strip, the mask colour made transparent.
class CImageList {
public:
    // Cuts the strip into size x size images; false (the list stays empty) when
    // the strip is not a whole number of images.
    bool Create(int bitmapId, int size, QRgb mask);
    // Registers an image as an overlay (1..4); false for an image or overlay out of range.
    bool SetOverlayImage(int image, int overlay);

    int GetImageCount() const { return static_cast<int>(images_.size()); }
    int GetImageSize() const { return size_; }
    // Null for an index out of range.
    QPixmap GetPixmap(int index) const;
    QIcon GetIcon(int index) const;
    // The image with an overlay drawn over it (overlay 0: none).
    QPixmap GetPixmap(int index, int overlay) const;
    QIcon GetIcon(int index, int overlay) const;

private:
    static constexpr int kOverlays = 4;
    int size_ = 0;
    std::vector<QPixmap> images_;
    std::array<int, kOverlays + 1> overlays_{-1, -1, -1, -1, -1};
};

class CDaliImageList {
public:
    static constexpr int kRemovableOverlay = 1;
    static constexpr int kRemovableOverlayImage = 48;
    static constexpr int kUnknownImage = 37;
    static constexpr int kBallastImage = 9;
    static constexpr int kOfflineImage = 0;
    static constexpr int kOnlineImage = 1;
    static constexpr int kSceneValueImage = 46;
    static constexpr int kIgnoredSceneValueImage = 47;

    // Builds both lists; false when either could not be made.
    bool Create();
    const CImageList& GetDeviceImageList() const { return devices_; }
    const CImageList& GetStatusImageList() const { return status_; }

    // Device-type id -> image of the device list.
    static int GetDeviceImageIndex(int deviceType);
    // Input kind (the engine's GetInputType) -> image of the device list.
    static int GetSubDeviceImageIndex(int inputKind);

private:
    CImageList devices_;
    CImageList status_;
};

}  // namespace shell

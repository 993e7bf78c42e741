#pragma once

// The program's pictures, drawn for it at run time: the device image strip
// (bitmap 132), the status strip (785), the toolbar strips (128/724,
// 763/771, 242/725) and single command icons. Strips are drawn on their mask
// colour in the design; ours carry alpha, which loads the same.

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <optional>

namespace res {

inline constexpr int kDeviceImageCount = 84;
inline constexpr int kStatusImageCount = 2;
inline constexpr int kImageListSize = 16;
inline constexpr int kSmallButton = 20;
inline constexpr int kLargeButton = 40;
inline constexpr QRgb kDeviceMaskColour = qRgb(0, 128, 128);
inline constexpr QRgb kStatusMaskColour = qRgb(255, 255, 255);
inline constexpr QRgb kToolbarMaskColour = qRgb(192, 192, 192);

// The bitmap resource of that id (a strip of square images); none when the
// program has no bitmap of that id.
std::optional<QImage> LoadBitmapResource(int id);

// The icon of a command (toolbar buttons and menu items), size x size on a
// transparent ground; a null pixmap for a command without a picture.
QPixmap CommandIcon(int commandId, int size);

// One image of the device strip, size x size on a transparent ground.
QPixmap DeviceImage(int index, int size);

}  // namespace res

/*
 * Turns a bitmap resource into an off-screen pixmap, checking each stage and throwing a different
 * code for each failure.
 */
#include "shell/frame/bitmap_dc.h"

#include <QImage>

#include <optional>

#include "resources/art.h"

namespace shell {

void CBitmapDC::LoadBitmap(int resourceId) {
    if (loaded_) throw kAlreadyLoaded;
    const std::optional<QImage> bitmap = res::LoadBitmapResource(resourceId);
    if (!bitmap) throw kLoadFailed;
    if (bitmap->isNull() || bitmap->width() <= 0 || bitmap->height() <= 0) throw kDescriptionFailed;
    QPixmap pixmap = QPixmap::fromImage(*bitmap);
    if (pixmap.isNull()) throw kCreateFailed;
    if (pixmap.size() != bitmap->size()) throw kSelectFailed;
    // Members change only once the checks have passed, so a failed load leaves the object unloaded
    // and may be tried again.
    pixmap_ = std::move(pixmap);
    width_ = pixmap_.width();
    height_ = pixmap_.height();
    loaded_ = true;
}

}  // namespace shell

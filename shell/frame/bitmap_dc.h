#pragma once

// An off-screen picture holding one bitmap resource, which the device-window
// faces and the channel graph draw from. Loaded once; every failure is thrown
// as a BitmapDCError.

#include <QPixmap>

namespace shell {

class CBitmapDC {
public:
    enum BitmapDCError {
        kLoadFailed = 1,         // no bitmap resource of that id
        kDescriptionFailed = 2,  // the bitmap has no size
        kCreateFailed = 3,       // the off-screen picture could not be made
        kSelectFailed = 4,       // the bitmap could not be put into it
        kAlreadyLoaded = 5,
    };

    CBitmapDC() = default;
    virtual ~CBitmapDC() = default;
    CBitmapDC(const CBitmapDC&) = delete;
    CBitmapDC& operator=(const CBitmapDC&) = delete;

    // Throws BitmapDCError.
    void LoadBitmap(int resourceId);

    bool IsLoaded() const { return loaded_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // What the users draw from (null until loaded).
    const QPixmap& GetPixmap() const { return pixmap_; }

private:
    QPixmap pixmap_;
    int height_ = 0;
    int width_ = 0;
    bool loaded_ = false;
};

}  // namespace shell

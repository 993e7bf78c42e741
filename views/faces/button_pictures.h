#pragma once

// The pictures of the push-button faces, drawn by this program at their fixed
// sizes: the state pictures of the buttons and the 4 x 5 glyphs of the labels.
// Each face class has its own set, made when its first face is built and
// freed with its last (one reference count per set). GUI thread only.

#include <QPixmap>

#include <vector>

namespace views::buttons {

enum class PictureSet : int {
    Panel,      // the panel, input-unit and EnOcean face: S0..S15
    Series53x,  // S0..S3
    Series92x,  // S0..S3
};

class CButtonPictures {
public:
    // A face's share of its class's set; the set is made on the first.
    static const CButtonPictures& Acquire(PictureSet set);
    static void Release(PictureSet set);
    static int ReferenceCount(PictureSet set);
    static bool IsLoaded(PictureSet set);

    // Null for a picture the set does not hold.
    const QPixmap* State(int index) const;
    const QPixmap* Glyph(int index) const;
    int StateCount() const { return static_cast<int>(states_.size()); }

private:
    void Load(int stateCount);
    void Free();

    std::vector<QPixmap> states_;
    std::vector<QPixmap> glyphs_;
    int references_ = 0;
};

}  // namespace views::buttons

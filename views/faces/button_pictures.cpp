/*
 * Draws the key and glyph pictures of the push-button faces with QPainter and keeps them in three
 * shared, reference-counted sets. The first Acquire of a set draws its pictures and the Release
 * that brings its count back to zero frees them, so each Acquire needs one Release. State and
 * Glyph lend pointers into the set, which must not be used after that last Release. The counts and
 * pictures have no lock, and QPixmap belongs to the GUI thread, so all calls must come from there.
 */
#include "views/faces/button_pictures.h"

#include <QPainter>

#include <array>
#include <cstdint>

#include "views/faces/button_layouts.h"

namespace views::buttons {
namespace {

constexpr int kSeriesStates = 4;
// Indexed by the value of PictureSet. The second and third sets hold S0 to S3 only, so State(4) is
// null for them.
constexpr std::array<int, 3> kStateCounts{kStatePictures, kSeriesStates, kSeriesStates};

const QColor kOutline(96, 96, 96);
const QColor kKeyFace(236, 236, 236);
const QColor kKeyPressed(200, 200, 200);
const QColor kHighlight(255, 255, 255);
const QColor kShadow(150, 150, 150);
const QColor kLedOn(0, 220, 0);
const QColor kLedOff(110, 110, 110);
const QColor kLatchOn(0, 160, 0);
const QColor kGlyphInk(0, 0, 0);
const QColor kInputInk(0, 0, 160);

// Rows of the 4 x 5 glyphs, bit 3 the leftmost pixel.
using GlyphRows = std::array<uint8_t, kGlyphHeight>;
constexpr std::array<GlyphRows, 10> kDigits{{
    {0b0110, 0b1001, 0b1001, 0b1001, 0b0110},  // 0
    {0b0010, 0b0110, 0b0010, 0b0010, 0b0111},  // 1
    {0b1110, 0b0001, 0b0110, 0b1000, 0b1111},  // 2
    {0b1110, 0b0001, 0b0110, 0b0001, 0b1110},  // 3
    {0b1010, 0b1010, 0b1111, 0b0010, 0b0010},  // 4
    {0b1111, 0b1000, 0b1110, 0b0001, 0b1110},  // 5
    {0b0110, 0b1000, 0b1110, 0b1001, 0b0110},  // 6
    {0b1111, 0b0001, 0b0010, 0b0100, 0b0100},  // 7
    {0b0110, 0b1001, 0b0110, 0b1001, 0b0110},  // 8
    {0b0110, 0b1001, 0b0111, 0b0001, 0b0110},  // 9
}};
// The two arrows are mirror images, row for row from top to bottom; the blank row is last here and
// first in the up arrow.
constexpr GlyphRows kDownArrow{0b0110, 0b0110, 0b1111, 0b0110, 0b0000};
constexpr GlyphRows kUpArrow{0b0000, 0b0110, 0b1111, 0b0110, 0b0110};

// Pixels that are not set stay transparent, so the panel shows through.
QPixmap MakeGlyph(const GlyphRows& rows, const QColor& ink) {
    QPixmap pixmap(kGlyphWidth, kGlyphHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(ink);
    for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
            // Column 0 tests bit 3 and column 3 tests bit 0: the row 0b0010 sets the pixel at x 2
            // alone.
            if ((rows[static_cast<std::size_t>(y)] >> (kGlyphWidth - 1 - x)) & 1) painter.drawPoint(x, y);
        }
    }
    return pixmap;
}

// A key with a bevel: raised when released, sunken when pressed.
void DrawKey(QPainter& painter, const QRect& r, bool pressed) {
    // The order matters at the corners: the bottom and right lines are drawn last and take the top
    // right and bottom left pixels.
    painter.fillRect(r, pressed ? kKeyPressed : kKeyFace);
    painter.setPen(pressed ? kShadow : kHighlight);
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pressed ? kHighlight : kShadow);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(kOutline);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws this rectangle just outside r on all four sides, so callers must leave
    // a margin of one pixel. For r at (1, 1) of 18 by 18 the outline runs from 0 to 19, the whole
    // of a 20 pixel picture.
    painter.drawRect(r.adjusted(-1, -1, 0, 0));
}

QPixmap MakeFirstSeries(bool pressed, bool led) {
    QPixmap pixmap(kSeriesButtonSize, kSeriesButtonSize);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    DrawKey(painter, QRect(1, 1, 18, 18), pressed);
    // The LED dot moves one pixel right and down with the pressed key.
    const int shift = pressed ? 1 : 0;
    painter.setPen(kOutline);
    painter.setBrush(led ? kLedOn : kLedOff);
    painter.drawEllipse(QRect(8 + shift, 8 + shift, 3, 3));
    return pixmap;
}

// An input on a transparent ground: its key over its base, round or square,
// both outlined.
struct InputArt {
    // The makers below fill these members by position, so their order matters.
    bool round;
    QColor base;
    QRect baseRect;
    QColor key;
    QRect keyRect;
};

QPixmap MakeInput(const InputArt& art) {
    QPixmap pixmap(kSeriesButtonSize, kSeriesButtonSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(kOutline);
    const auto shape = [&](const QColor& colour, const QRect& rect) {
        painter.setBrush(colour);
        if (art.round) {
            painter.drawEllipse(rect);
        } else {
            painter.drawRect(rect);
        }
    };
    // The base goes first, since the key is painted over it.
    shape(art.base, art.baseRect);
    shape(art.key, art.keyRect);
    return pixmap;
}

// Pressing darkens the key and moves it by one pixel; its size stays 12 by 12.
QPixmap MakeMomentary(bool pressed) {
    return MakeInput({true, kShadow, QRect(1, 1, 17, 17), pressed ? kKeyPressed : kKeyFace,
                      pressed ? QRect(4, 4, 12, 12) : QRect(3, 3, 12, 12)});
}

// The key slides from x 1 to x 10, flush with either end of the base (10 + 8 = 1 + 17), and only
// the base changes colour.
QPixmap MakeLatching(bool on) {
    return MakeInput({false, on ? kLatchOn : kShadow, QRect(1, 6, 17, 8), kKeyFace,
                      on ? QRect(10, 4, 8, 12) : QRect(1, 4, 8, 12)});
}

QPixmap MakePad(const QSize& size, bool pressed) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(192, 192, 192));
    QPainter painter(&pixmap);
    // Two pixels less each way leave room for DrawKey's outline: a pad of 60 by 46 has a key of 58
    // by 44.
    DrawKey(painter, QRect(QPoint(1, 1), size - QSize(2, 2)), pressed);
    return pixmap;
}

// The default branch relies on the pads coming in pairs from S8: 12 - 8 = 4 is even, so S12 is
// pressed and S13 released.
QPixmap MakeState(int index) {
    switch (index) {
    case kS0: return MakeFirstSeries(false, false);
    case kS1: return MakeFirstSeries(true, false);
    case kS2: return MakeFirstSeries(false, true);
    case kS3: return MakeFirstSeries(true, true);
    case kS4: return MakeMomentary(true);
    case kS5: return MakeMomentary(false);
    case kS6: return MakeLatching(false);
    case kS7: return MakeLatching(true);
    default:
        // S8..S15: the second series' pads, pressed then released.
        return MakePad(StateSize(index), (index - kS8) % 2 == 0);
    }
}

// Input digits reuse the shapes in another ink: index 13 draws digit 1. Index 21 still gets a
// blank picture, so the list keeps its 22 entries.
QPixmap MakeGlyphPicture(int index) {
    if (index >= 0 && index <= 9) return MakeGlyph(kDigits[static_cast<std::size_t>(index)], kGlyphInk);
    if (index == kGlyphDown) return MakeGlyph(kDownArrow, kGlyphInk);
    if (index == kGlyphUp) return MakeGlyph(kUpArrow, kGlyphInk);
    if (index >= kGlyphInputZero && index < kGlyphInputZero + 9)
        return MakeGlyph(kDigits[static_cast<std::size_t>(index - kGlyphInputZero)], kInputInk);
    return MakeGlyph(GlyphRows{}, kGlyphInk);  // G21: never drawn
}

// Built on the first call rather than at program start; the sets then keep their addresses, so
// references to them stay good.
std::array<CButtonPictures, 3>& Sets() {
    static std::array<CButtonPictures, 3> sets;
    return sets;
}

CButtonPictures& SetOf(PictureSet set) { return Sets()[static_cast<std::size_t>(set)]; }

}  // namespace

const CButtonPictures& CButtonPictures::Acquire(PictureSet set) {
    CButtonPictures& pictures = SetOf(set);
    // Tests the count before raising it, so only the step from 0 to 1 draws.
    if (pictures.references_++ == 0) pictures.Load(kStateCounts[static_cast<std::size_t>(set)]);
    return pictures;
}

void CButtonPictures::Release(PictureSet set) {
    CButtonPictures& pictures = SetOf(set);
    // A Release without an Acquire is ignored; a negative count would keep the next Acquire from
    // drawing.
    if (pictures.references_ <= 0) return;
    if (--pictures.references_ == 0) pictures.Free();
}

int CButtonPictures::ReferenceCount(PictureSet set) { return SetOf(set).references_; }

// Looking at the states is enough, as Load draws at least four of them and Free clears both lists.
bool CButtonPictures::IsLoaded(PictureSet set) { return !SetOf(set).states_.empty(); }

void CButtonPictures::Load(int stateCount) {
    states_.clear();
    glyphs_.clear();
    for (int i = 0; i < stateCount; ++i) states_.push_back(MakeState(i));
    for (int i = 0; i < kGlyphPictures; ++i) glyphs_.push_back(MakeGlyphPicture(i));
}

void CButtonPictures::Free() {
    states_.clear();
    glyphs_.clear();
}

// Null means there is no such picture: the index is out of range, the set is not loaded or the
// pixmap is null.
const QPixmap* CButtonPictures::State(int index) const {
    if (index < 0 || index >= static_cast<int>(states_.size())) return nullptr;
    const QPixmap& pixmap = states_[static_cast<std::size_t>(index)];
    return pixmap.isNull() ? nullptr : &pixmap;
}

const QPixmap* CButtonPictures::Glyph(int index) const {
    if (index < 0 || index >= static_cast<int>(glyphs_.size())) return nullptr;
    const QPixmap& pixmap = glyphs_[static_cast<std::size_t>(index)];
    return pixmap.isNull() ? nullptr : &pixmap;
}

}  // namespace views::buttons

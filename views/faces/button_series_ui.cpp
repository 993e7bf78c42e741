/*
 * Lays out, draws and names the buttons of a panel series from its profile row. ChangeType stores
 * the type and BuildLayout then derives the rectangles and count_ from the row, which the hit
 * test, drawing, labels and tips use as their limit. Presses, LED flags and modes stay in the
 * core, whose state byte picks each picture.
 */
#include "views/faces/button_series_ui.h"

#include <QPainter>

#include <algorithm>

#include "network/engine_interfaces.h"

namespace views {

CButtonSeriesFace::CButtonSeriesFace(QWidget* owner, IDeviceViewsHost* host,
                                     const buttons::SeriesProfile& profile, buttons::PictureSet pictures)
    : CPushButtonCore(owner, host, pictures, profile.initialType), profile_(profile) {
    BuildLayout();
}

void CButtonSeriesFace::BuildLayout() {
    // A type outside the profile keeps the count and rectangles it has.
    const buttons::SeriesRow* row = buttons::FindSeriesRow(profile_, GetDeviceTypeId());
    if (!row || !row->positions) return;
    // A row count outside 0 to kSeriesButtons is cut to it, as count_ later indexes arrays of that
    // size.
    const int count = std::clamp<int>(row->count, 0, buttons::kSeriesButtons);
    for (int i = 0; i < buttons::kSeriesButtons; ++i) {
        const QPoint p = (*row->positions)[static_cast<std::size_t>(i)];
        // Buttons from count on get an empty rectangle, so one left from a larger type cannot
        // linger.
        SetButtonRect(i, i < count
                             ? QRect(p.x(), p.y(), buttons::kSeriesButtonSize, buttons::kSeriesButtonSize)
                             : QRect());
    }
    // Atomic because TakeLeds reads it, possibly on an engine thread.
    count_.store(count);
}

void CButtonSeriesFace::ChangeType(int deviceType) {
    // The type, the count and the rectangles change together, where paints and clicks read them.
    if (!OnGuiThread([this, deviceType] { ChangeType(deviceType); })) return;
    // An unchanged type keeps its layout; the repaint follows either way.
    if (StoreDeviceType(deviceType)) BuildLayout();
    RequestRepaint();
}

bool CButtonSeriesFace::HitTest(int button, int x, int y) const {
    return button >= 0 && button < count_.load() && GetButtonRect(button).contains(x, y);
}

int CButtonSeriesFace::GetLabelGlyph(int button) const {
    if (button < 0 || button >= count_.load()) return -1;
    const buttons::SeriesRow* row = buttons::FindSeriesRow(profile_, GetDeviceTypeId());
    // A type without a row keeps its old buttons, so they still need labels.
    if (!row) return buttons::FallbackSeriesGlyph(button);
    return row->glyphs[static_cast<std::size_t>(button)];
}

int CButtonSeriesFace::GetButtonBitmap(int button) const {
    // The -1 makes DrawState draw nothing. A pressed, lit button has state byte 3 and gives S3.
    if (!GetEngine() || button < 0 || button >= count_.load()) return -1;
    return buttons::kS0 + StateByte(button);
}

void CButtonSeriesFace::Draw(QPainter& painter, const QRect& client, const QRect& update) {
    painter.fillRect(client, Qt::white);
    if (!GetEngine()) return;
    views::CQuorellUI::Draw(painter, client, update);
    const int count = count_.load();
    for (int i = 0; i < count; ++i) DrawState(painter, i, GetButtonBitmap(i));
    for (int i = 0; i < count; ++i) {
        const int glyph = GetLabelGlyph(i);
        if (glyph >= 0) DrawGlyphLabel(painter, i, glyph, false);
    }
}

void CButtonSeriesFace::UpdateTips(int item) {
    if (!GetEngine()) return;
    const std::uint64_t read = BeginTipRead();
    int names = 0;
    (void)EngineLink().With([&](IDeviceEngine& engine) { names = engine.GetSubDeviceNameCount(); });
    // No more tips than the panel has buttons, whatever the engine names.
    const int n = std::min(names - profile_.nameOffset, count_.load());
    // A negative item asks for all tips. With n = 4, item 4 is dropped, item 2 updates tool 3, and
    // -1 updates tools 1 to 4.
    if (item >= n) return;
    const int first = item < 0 ? 0 : item;
    const int last = item < 0 ? n - 1 : item;
    // The names are read on the thread that asks, the tips change on the GUI thread.
    std::vector<NamedTip> tips;
    for (int k = first; k <= last; ++k) {
        // A tip left unnamed here empties its tool, so a removed name does not stay on show.
        NamedTip tip{k + 1, k, false, {}};
        (void)EngineLink().With([&](IDeviceEngine& engine) {
            if (const auto text = engine.GetSubDeviceName(k)) {
                tip.named = true;
                tip.text = QString::fromStdString(*text);
            }
        });
        tips.push_back(std::move(tip));
    }
    PostTips(std::move(tips), read);
}

}  // namespace views

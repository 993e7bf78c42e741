/*
 * Maps each UI kind to the function that builds its face. The table is fixed at compile time and
 * checked there to be in kind order, so finding a row is a plain array index. MakeDefaultFace does
 * that lookup and passes ownership of the new face to the caller, or null where the row has no
 * maker.
 */
#include "views/faces/device_faces.h"

#include <array>

#include "views/faces/button_series_ui.h"
#include "views/faces/button_ui.h"
#include "views/faces/load_ui.h"
#include "views/faces/multisensor_ui.h"
#include "views/faces/rotary_ui.h"
#include "views/faces/slider_ui.h"

namespace views {
namespace {

// Each instantiation has the FaceMaker signature, so its address can stand in a row.
template <class Face>
std::unique_ptr<CQuorellUI> Make(QWidget* owner, IDeviceViewsHost* host) {
    return std::make_unique<Face>(owner, host);
}

// The panel series: one face, made with its series' profile and pictures.
template <const buttons::SeriesProfile& (*profile)(), buttons::PictureSet pictures>
std::unique_ptr<CQuorellUI> MakeSeries(QWidget* owner, IDeviceViewsHost* host) {
    return std::make_unique<CButtonSeriesUI>(owner, host, profile(), pictures);
}

using A = FaceAvailability;

constexpr auto kFaceRows = std::to_array<FaceRow>({
    {UIType::None, A::NoFace, nullptr},
    {UIType::Load, A::Made, &Make<CLoadUI>},
    {UIType::Button, A::Made, &Make<CButtonUI>},
    {UIType::Button53x, A::Made, &MakeSeries<buttons::Profile53x, buttons::PictureSet::Series53x>},
    {UIType::Button92x, A::Made, &MakeSeries<buttons::Profile92x, buttons::PictureSet::Series92x>},
    {UIType::Slider, A::Made, &Make<CSliderUI>},
    {UIType::Rotary, A::Made, &Make<CRotaryUI>},
    {UIType::Multisensor, A::Made, &Make<CMultisensorUI>},
    {UIType::History, A::NoFace, nullptr},
    {UIType::Unrecognised, A::Made, &Make<CUnrecDevUI>},
});

constexpr bool RowsInKindOrder() {
    if (kFaceRows.size() != static_cast<std::size_t>(UIType::kCount)) return false;
    for (std::size_t i = 0; i < kFaceRows.size(); ++i) {
        // The index must equal the kind's value: the Slider row is at index 5, so UIType::Slider
        // must be 5.
        if (kFaceRows[i].kind != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(RowsInKindOrder(), "one row per UI kind, looked up by kind");

}  // namespace

std::span<const FaceRow> FaceRows() { return kFaceRows; }

std::unique_ptr<CQuorellUI> MakeDefaultFace(UIType::Kind kind, QWidget* owner, IDeviceViewsHost* host) {
    // Checked before indexing; kCount itself has no row.
    if (kind < 0 || kind >= UIType::kCount) return nullptr;
    const FaceRow& row = kFaceRows[static_cast<std::size_t>(kind)];
    return row.make ? row.make(owner, host) : nullptr;
}

}  // namespace views

#pragma once

// The face a device window shows for each UI kind (the engine's GetUIType):
// one row per kind, so a new face is one row here. A kind whose face is still
// to come has an explicit "not built yet" row; its window stays faceless and
// draws the ellipse meanwhile.

#include <QWidget>

#include <functional>
#include <memory>
#include <span>

#include "network/ui_interfaces.h"
#include "views/faces/device_host.h"
#include "views/faces/quorell_ui.h"

namespace views {

using FaceMaker = std::unique_ptr<CQuorellUI> (*)(QWidget* owner, IDeviceViewsHost* host);

enum class FaceAvailability {
    Made,         // the row's maker builds the face
    NotBuiltYet,  // the kind has a face that the program does not have yet
    NoFace,       // the kind has no face at all (no window, the bus history)
};

struct FaceRow {
    UIType::Kind kind;
    FaceAvailability availability;
    FaceMaker make;  // set exactly for FaceAvailability::Made
};

// Every kind's row, in kind order.
std::span<const FaceRow> FaceRows();

// The face a device window gets for an engine's UI kind (null: none).
using FaceFactory =
    std::function<std::unique_ptr<CQuorellUI>(UIType::Kind kind, QWidget* owner, IDeviceViewsHost* host)>;
// The face of the kind's row; null for a kind without a made face.
std::unique_ptr<CQuorellUI> MakeDefaultFace(UIType::Kind kind, QWidget* owner, IDeviceViewsHost* host);

}  // namespace views

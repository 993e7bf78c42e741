// The face table: one row per UI kind, a face for every row that says it makes
// one, and a row with a window face (made or still to come) for every kind an
// engine family asks for.

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "engines/engine_classes.h"
#include "engines/engine_factory.h"
#include "views/faces/device_faces.h"
#include "views/faces/load_ui.h"
#include "views/tests/device_views_support.h"

namespace views {
namespace device_faces_test {

using testing::FakeViewsHost;

TEST(DeviceFacesTest, EveryKindFindsItsFaceOrAnExplicitRow) {
    QWidget owner;
    FakeViewsHost host;
    ASSERT_EQ(FaceRows().size(), static_cast<std::size_t>(UIType::kCount));
    for (int k = 0; k < UIType::kCount; ++k) {
        const auto kind = static_cast<UIType::Kind>(k);
        const FaceRow& row = FaceRows()[static_cast<std::size_t>(k)];
        EXPECT_EQ(row.kind, kind);
        const bool made = row.availability == FaceAvailability::Made;
        EXPECT_EQ(row.make != nullptr, made) << k;
        const std::unique_ptr<CQuorellUI> face = MakeDefaultFace(kind, &owner, &host);
        EXPECT_EQ(face != nullptr, made) << k;
    }
    EXPECT_NE(dynamic_cast<CLoadUI*>(MakeDefaultFace(UIType::Load, &owner, &host).get()), nullptr);
    EXPECT_NE(dynamic_cast<CUnrecDevUI*>(MakeDefaultFace(UIType::Unrecognised, &owner, &host).get()),
              nullptr);
    for (int outside : {-1, UIType::kCount, 255}) {
        EXPECT_EQ(MakeDefaultFace(static_cast<UIType::Kind>(outside), &owner, &host), nullptr) << outside;
    }
}

// A device of every family gets a window with a face, or the row that says its
// face is still to come; only the bus history has none.
TEST(DeviceFacesTest, EveryEngineFamilyAsksForAKindWithAWindowFace) {
    auto rowOf = [](const CpDaliDeviceEngine& engine) -> const FaceRow* {
        const int kind = engine.GetUIType();
        if (kind < 0 || kind >= static_cast<int>(FaceRows().size())) return nullptr;
        return &FaceRows()[static_cast<std::size_t>(kind)];
    };
    std::vector<int> ids{0, 7, 280};  // control gear: a DALI type and a product id
    for (const EngineClassRow& row : engine_classes::kRows) ids.push_back(row.first);
    for (int id : ids) {
        const EnginePtr engine = GetEngineFactory().CreateEngine(1, id, 0, 0);
        ASSERT_NE(engine, nullptr) << id;
        const FaceRow* row = rowOf(*engine);
        ASSERT_NE(row, nullptr) << id << " asks for kind " << engine->GetUIType();
        EXPECT_NE(row->availability, FaceAvailability::NoFace) << id;
    }
    const EnginePtr history = GetEngineFactory().CreateHistoryEngine();
    const FaceRow* historyRow = rowOf(*history);
    ASSERT_NE(historyRow, nullptr);
    EXPECT_EQ(historyRow->availability, FaceAvailability::NoFace);
}

}  // namespace device_faces_test
}  // namespace views

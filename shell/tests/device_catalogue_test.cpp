// The device catalogue walked once: every row's columns name something each
// layer has (an engine of that class, a face for its UI kind, a form, a tree
// image, its Insert command), so a new product cannot be half added.

#include <gtest/gtest.h>

#include <set>

#include "dali/device_catalogue_rows.h"
#include "dali/device_type.h"
#include "engines/button_series_eng.h"
#include "engines/engine_factory.h"
#include "engines/key_manager.h"
#include "network/engine_interfaces.h"
#include "resources/products.h"
#include "shell/frame/insert_commands.h"
#include "shell/services/dali_image_list.h"
#include "shell/dialogs/device_type_catalogue.h"
#include "views/faces/button_layouts.h"
#include "views/faces/device_faces.h"
#include "views/forms/configuration_container.h"

namespace shell {
namespace device_catalogue_test {

TEST(DeviceCatalogueTest, EveryRowHasAnEngineAFaceAFormAnImageAndItsInsertCommand) {
    CDaliImageList images;
    ASSERT_TRUE(images.Create());
    const int imageCount = images.GetDeviceImageList().GetImageCount();
    std::set<int> commands;
    std::set<int> listOrders;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows) {
        SCOPED_TRACE("type " + std::to_string(row.id));
        // The engine: the factory makes the row's class with its image size and UI kind.
        const EngineClassInfo info = ClassifyDeviceType(row.id);
        EXPECT_EQ(info.engineClass, row.engineClass);
        const EnginePtr engine = GetEngineFactory().CreateEngine(1, row.id, 0, 0);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetUIType(), row.uiKind);
        if (row.codes[0] != 0) {
            EXPECT_EQ(CpDeviceType::LookUpProductCode(row.codes[0]), row.id);
            EXPECT_EQ(engine->DecodeDeviceType(), row.id);
        }
        uint8_t model = 0;
        if (row.modelByte != 0) {
            EXPECT_TRUE(engine->GetByte(16, model) && model == row.modelByte);
        }

        // The face: a made face for the kind, and a layout row where the kind has a table.
        ASSERT_LT(static_cast<std::size_t>(row.uiKind), views::FaceRows().size());
        EXPECT_EQ(views::FaceRows()[static_cast<std::size_t>(row.uiKind)].availability,
                  views::FaceAvailability::Made);
        if (row.uiKind == UIType::Button53x || row.uiKind == UIType::Button92x) {
            const auto& profile =
                row.uiKind == UIType::Button53x ? views::buttons::Profile53x() : views::buttons::Profile92x();
            EXPECT_NE(views::buttons::FindSeriesRow(profile, row.id), nullptr);
        }
        if (row.uiKind != UIType::Button && row.uiKind != UIType::Button53x &&
            row.uiKind != UIType::Button92x) {
            EXPECT_EQ(row.faceRow, 0);
        }

        // The form: a form the factory has, or for control gear the load form.
        views::FormItem item;
        item.hasEngine = true;
        item.deviceType = row.id;
        const views::FormChoice choice = views::SelectFormTemplate(item);
        if (row.formRule == FormRule::ControlGear) {
            EXPECT_EQ(choice.templateId, FormTemplate::Load);
        } else {
            EXPECT_NE(row.formTemplate, FormTemplate::None);
        }
        EXPECT_NE(views::FindFormKind(choice.templateId), nullptr) << choice.templateId;

        // The tree image.
        EXPECT_GE(row.treeImage, 0);
        EXPECT_LT(row.treeImage, imageCount);
        EXPECT_EQ(CDaliImageList::GetDeviceImageIndex(row.id), row.treeImage);

        // The Insert command: a product row, once.
        if (row.insertCommand != 0) {
            EXPECT_TRUE(commands.insert(row.insertCommand).second);
            const InsertCommand* command = FindInsertCommand(row.insertCommand);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->deviceType, row.id);
        }
        // The matching list: a place of its own.
        if (!row.name.empty()) {
            EXPECT_TRUE(listOrders.insert(row.listOrder).second);
        }
        EXPECT_TRUE(DeviceTypeName(row.id).has_value() == !row.name.empty());
    }
    EXPECT_EQ(commands.size(), res::kLoadProductRows + res::kControlProductRows)
        << "every product row is some type's Insert command";
    EXPECT_EQ(listOrders.size(), kDeviceTypeCatalogueRows);
    EXPECT_EQ(*listOrders.rbegin(), static_cast<int>(kDeviceTypeCatalogueRows) - 1);
}

// Each face kind with a default type names one of its own rows.
TEST(DeviceCatalogueTest, FacesStartWithATypeOfTheirKind) {
    for (UIType::Kind kind : {UIType::Button, UIType::Button53x, UIType::Button92x}) {
        const DeviceCatalogueRow* row = FindDeviceType(DefaultFaceType(kind));
        ASSERT_NE(row, nullptr) << kind;
        EXPECT_EQ(row->uiKind, kind);
    }
}

// The panels' key layouts and the sensors' kinds are rows of their engines'
// tables: every panel resolves to a layout with inputs and key records, every
// multisensor has a kind, and no other type has either.
TEST(DeviceCatalogueTest, EveryPanelHasAKeyLayoutAndEverySensorAKind) {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows) {
        SCOPED_TRACE("type " + std::to_string(row.id));
        const bool panel = row.engineClass == EngineClass::Button ||
                           row.engineClass == EngineClass::Button53x ||
                           row.engineClass == EngineClass::Button92x;
        EXPECT_EQ(row.panelLayout != 0, panel);
        if (panel) {
            const EnginePtr engine = GetEngineFactory().CreateEngine(1, row.id, 0, 0);
            ASSERT_NE(engine, nullptr);
            EXPECT_GT(engine->GetTotalInputCount(), 0);
            if (row.engineClass == EngineClass::Button) {
                EXPECT_GE(CKeyManagerButton::RecordIndex(row.id, 0), 0);
            } else {
                EXPECT_NE(FindPanelSeriesRow(row.id), nullptr);
            }
        }
        EXPECT_TRUE(!row.inputMask || row.engineClass == EngineClass::Button);
        EXPECT_EQ(row.sensorKind != SensorKind::None, row.engineClass == EngineClass::Multisensor);
    }
}

}  // namespace device_catalogue_test
}  // namespace shell

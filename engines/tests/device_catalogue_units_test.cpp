// The catalogue's columns of the loads, input units, EnOcean types and sensors against
// the engines that read them: each column sits on the family that has the
// behaviour, and the engine finds its profile for every row of the family.

#include <string>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue_rows.h"
#include "engines/engine_factory.h"
#include "engines/enocean_eng.h"
#include "engines/input_unit_eng.h"
#include "engines/load_types.h"

namespace device_catalogue_units_test {

using namespace device_catalogue;

TEST(DeviceCatalogueTest, LoadInputUnitAndEnOceanColumnsSitOnTheirFamilyAndResolveInTheEngines) {
    for (const DeviceCatalogueRow& row : kRows) {
        SCOPED_TRACE("type " + std::to_string(row.id));

        // Loads: only control gear has load facts (the unrecognised device keeps its levels).
        if (row.engineClass != EngineClass::ControlGear) {
            EXPECT_EQ(row.loadFlags, 0);
            EXPECT_EQ(row.fixedMinimum, 0);
            EXPECT_EQ(row.legacyFirmwareLast, 0);
            EXPECT_EQ(row.loadDefaults == LoadDefaultSet::Unrecognised,
                      row.id == DeviceTypeId::kUnrecognised);
            if (row.id != DeviceTypeId::kUnrecognised) {
                EXPECT_EQ(row.loadDefaults, LoadDefaultSet::Common);
            }
        }
        const LoadDefaultsRow& defaults = LoadDefaults(row.id);
        if (row.loadDefaults != LoadDefaultSet::Common) {
            EXPECT_EQ(defaults.first, row.id);
        }
        if (row.fixedMinimum != 0) {
            EXPECT_EQ(FixedPhysicalMinimumLevel(row.id), row.fixedMinimum);
        }
        // A standard load with a 255-byte image is made with that image and reset to its defaults.
        if ((row.loadFlags & kLargeLoadImage) != 0) {
            EXPECT_NE(row.loadFlags & kStandardLoad, 0);
            const EngineClassInfo info = ClassifyDeviceType(row.id);
            EXPECT_EQ(info.imageSize, kLargeImage);
            EXPECT_TRUE(info.resetToDefaults);
        }
        if (row.legacyFirmwareLast != 0) {
            EXPECT_NE(row.loadFlags & kStandardLoad, 0);
        }

        // Input units: every unit has an input count the engine has a row for.
        const bool unit =
            row.engineClass == EngineClass::InputUnit || row.engineClass == EngineClass::InputUnit852;
        EXPECT_EQ(row.unitInputs != 0, unit);
        if (unit) {
            const InputUnitRow* unitRow = FindInputUnitRow(row.id);
            ASSERT_NE(unitRow, nullptr);
            EXPECT_EQ(unitRow->inputs, row.unitInputs);
        } else {
            EXPECT_EQ(FindInputUnitRow(row.id), nullptr);
        }

        // EnOcean: every type has a role; the button modules are the 64-byte
        // images that are deleted online too.
        const bool enOcean = row.engineClass == EngineClass::EnOcean;
        EXPECT_EQ(row.enOcean != EnOceanRole::None, enOcean);
        if (enOcean) {
            const bool module = CpEnOceanPicWrapper::IsButtonModule(row.id);
            EXPECT_NE(module, CpEnOceanPicWrapper::IsGateway(row.id));
            EXPECT_EQ(module, row.imageSize == kEnOceanModuleImage);
            EXPECT_EQ(module, row.Has(kAlwaysDeletable));
        }

        // The unit names: a fresh engine of the type shows them.
        if (!row.namePrefix.empty() || !row.unitName.empty()) {
            EXPECT_TRUE(unit || enOcean || row.engineClass == EngineClass::Multisensor);
            const EnginePtr engine = GetEngineFactory().CreateEngine(1, row.id, 0, 0);
            ASSERT_NE(engine, nullptr);
            const std::string name = engine->GetName();
            if (!row.unitName.empty()) {
                EXPECT_EQ(name, row.unitName);
            }
            if (!row.namePrefix.empty()) {
                EXPECT_EQ(name.rfind(row.namePrefix, 0), 0u) << name;
            }
        }
    }
}

}  // namespace device_catalogue_units_test

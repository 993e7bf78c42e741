// The engine factory: the id-to-class table as data, the engines it makes of
// the classes that exist, the ids still waiting for their family, and the
// merge set's creation through it.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "dali/device_catalogue_rows.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/unrec_device_eng.h"
#include "network/engine_manager.h"
#include "network/testing/fake_app_services.h"

namespace engine_factory_test {

struct ClassCase {
    int id;
    EngineClass engineClass;
    int constructedType;
    uint16_t imageSize;
    bool reset;
};

TEST(EngineClassTable, ClassTypeAndImageOfEachId) {
    const ClassCase cases[] = {
        {256, EngineClass::Rotary, 256, 128, false},
        {266, EngineClass::Rotary, 266, 128, false},
        {257, EngineClass::Slider, 257, 128, false},
        {258, EngineClass::Slider, 258, 128, false},
        {259, EngineClass::Button, 259, 128, false},
        {263, EngineClass::Button, 263, 128, false},
        {332, EngineClass::Button, 332, 128, false},
        {338, EngineClass::Button, 338, 128, false},
        {264, EngineClass::Multisensor746, 264, 128, false},
        {265, EngineClass::Multisensor746, 265, 128, false},
        {267, EngineClass::Multisensor, 267, 255, false},
        {331, EngineClass::Multisensor, 331, 255, false},
        {349, EngineClass::Multisensor, 349, 255, false},
        {356, EngineClass::Multisensor, 356, 255, false},
        {397, EngineClass::Multisensor, 397, 255, false},
        {411, EngineClass::Multisensor, 411, 255, false},
        {414, EngineClass::Multisensor, 414, 255, false},
        {270, EngineClass::InputUnit, 270, 255, false},
        {271, EngineClass::InputUnit, 271, 255, false},
        {352, EngineClass::InputUnit, 352, 255, false},
        {300, EngineClass::InputUnit852, 300, 255, false},
        {364, EngineClass::EnOcean, 364, 32, false},
        {365, EngineClass::EnOcean, 365, 64, false},
        {366, EngineClass::EnOcean, 366, 64, false},
        {379, EngineClass::EnOcean, 379, 32, false},
        {380, EngineClass::EnOcean, 380, 32, false},
        {371, EngineClass::Button53x, 371, 255, false},
        {378, EngineClass::Button53x, 378, 255, false},
        {382, EngineClass::Button92x, 382, 255, false},
        {396, EngineClass::Button92x, 396, 255, false},
        {399, EngineClass::Button92x, 399, 255, false},
        {410, EngineClass::Button92x, 410, 255, false},
        {0xFFFE, EngineClass::Unrecognised, 0xFFFE, 255, false},
        // Control gear: below 256 and unlisted 257..414 keep their id, 361-363
        // and ids above 414 are generic gear (type 0); the strict standard
        // types get 255 bytes reset to their defaults.
        {0, EngineClass::ControlGear, 0, 128, false},
        {6, EngineClass::ControlGear, 6, 128, false},
        {255, EngineClass::ControlGear, 255, 128, false},
        {269, EngineClass::ControlGear, 269, 128, false},
        {361, EngineClass::ControlGear, 0, 128, false},
        {363, EngineClass::ControlGear, 0, 128, false},
        {398, EngineClass::ControlGear, 398, 255, true},
        {device_catalogue::kFirstUnknownId, EngineClass::ControlGear, 0, 128, false},
        {500, EngineClass::ControlGear, 0, 128, false},
        {0xFFFD, EngineClass::ControlGear, 0, 128, false},
        {273, EngineClass::ControlGear, 273, 255, true},
        {298, EngineClass::ControlGear, 298, 255, true},
        {381, EngineClass::ControlGear, 381, 255, true},
        {0xFFFF, EngineClass::None, 0, 0, false},
        {-1, EngineClass::None, 0, 0, false},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.id);
        const EngineClassInfo info = ClassifyDeviceType(c.id);
        EXPECT_EQ(info.engineClass, c.engineClass) << EngineClassName(info.engineClass);
        EXPECT_EQ(info.constructedType, c.constructedType);
        EXPECT_EQ(info.imageSize, c.imageSize);
        EXPECT_EQ(info.resetToDefaults, c.reset);
    }
}

TEST(EngineClassTable, ExactlyTheStrictStandardTypesAreReset) {
    int reset = 0;
    for (int id = 0; id < 0xFFFF; ++id) {
        const EngineClassInfo info = ClassifyDeviceType(id);
        if (!info.resetToDefaults) continue;
        ++reset;
        EXPECT_TRUE(IsStandardLoadTypeStrict(id)) << id;
        EXPECT_EQ(info.engineClass, EngineClass::ControlGear) << id;
    }
    EXPECT_EQ(reset, 23);
}

TEST(EngineFactory, ControlGearOfItsTypeAndImage) {
    CEngineFactory factory;
    struct Case {
        int id;
        int type;
        uint16_t size;
    };
    for (const Case& c :
         {Case{361, 0, 128}, Case{500, 0, 128}, Case{269, 269, 128}, Case{6, 6, 128}, Case{298, 298, 255}}) {
        SCOPED_TRACE(c.id);
        EnginePtr engine = factory.CreateEngine(7, c.id, 0x10002, 1);
        auto* gear = dynamic_cast<CpLoadDeviceEng*>(engine.get());
        ASSERT_NE(gear, nullptr);
        EXPECT_EQ(gear->GetDeviceType(), c.type);
        EXPECT_EQ(gear->GetSize(), c.size);
        EXPECT_EQ(gear->GetShortAddress(), 7);
        EXPECT_EQ(gear->GetFirmwareVersion(), 0x10002);
        EXPECT_EQ(gear->GetDaliVersion(), 1);
        EXPECT_EQ(gear->GetSystem(), nullptr);
    }
}

TEST(EngineFactory, StrictStandardTypeHoldsItsDefaultsInTheLargerImage) {
    CEngineFactory factory;
    EnginePtr engine = factory.CreateEngine(3, 298, 0, 0);
    // A fresh engine of the same type grown and reset by hand holds the same bytes.
    CpLoadDeviceEng expected(298, 3);
    expected.Resize(255);
    expected.ResetToDefaults();
    ASSERT_EQ(engine->GetSize(), 255);
    EXPECT_EQ(std::memcmp(engine->GetImage(), expected.GetImage(), 255), 0);
    uint8_t last = 0;
    ASSERT_TRUE(engine->GetByte(254, last));
}

TEST(EngineFactory, UnrecognisedAndFailures) {
    CEngineFactory factory;
    EnginePtr unrecognised = factory.CreateEngine(9, 0xFFFE, 0, 0);
    ASSERT_NE(dynamic_cast<CpUnrecDeviceEng*>(unrecognised.get()), nullptr);
    EXPECT_EQ(unrecognised->GetDeviceType(), 0xFFFE);
    EXPECT_EQ(unrecognised->GetShortAddress(), 9);

    for (int id : {0xFFFF, -1}) {
        try {
            factory.CreateEngine(0, id, 0, 0);
            ADD_FAILURE() << id << " made an engine";
        } catch (const char* text) {
            EXPECT_STREQ(text, "Could not create Device Engine object");
        }
    }
}

// The families other issues build: their ids are in the table and the factory
// refuses them (with its text) until their constructors are bound.
TEST(EngineFactory, IdsStillWaitingForTheirFamily) {
    EXPECT_EQ(CEngineFactory::WaitingDeviceTypes(), std::vector<int>{}) << "every family is bound";
    EXPECT_TRUE(CEngineFactory::CanCreate(EngineClass::ControlGear));
    EXPECT_TRUE(CEngineFactory::CanCreate(EngineClass::Unrecognised));
    for (EngineClass panel :
         {EngineClass::Button, EngineClass::Button53x, EngineClass::Button92x, EngineClass::Rotary,
          EngineClass::Slider, EngineClass::InputUnit, EngineClass::InputUnit852, EngineClass::EnOcean,
          EngineClass::Multisensor746, EngineClass::Multisensor})
        EXPECT_TRUE(CEngineFactory::CanCreate(panel)) << EngineClassName(panel);
    CEngineFactory factory;
    for (int id : CEngineFactory::WaitingDeviceTypes()) {
        try {
            factory.CreateEngine(0, id, 0, 0);
            ADD_FAILURE() << id;
        } catch (const char* text) {
            EXPECT_STREQ(text, kEngineCreateFailedText);
        }
    }
}

// Every id of the type catalogue (and the unrecognised id) through the
// factory: a bound class makes an engine of that id at the short address,
// whose image decodes to the id again; a class not yet bound is refused with
// the factory's text and listed as waiting.
TEST(EngineFactory, EveryCatalogueIdMakesItsEngineOrWaits) {
    CEngineFactory factory;
    const std::vector<int> waiting = CEngineFactory::WaitingDeviceTypes();
    std::vector<int> ids;
    for (const CpDeviceType::ProductCodeRow& row : CpDeviceType::ProductCodes()) ids.push_back(row.id);
    ids.push_back(DeviceTypeId::kUnrecognised);
    ASSERT_GT(ids.size(), 100u);
    int made = 0;
    int seenWaiting = 0;
    for (int id : ids) {
        SCOPED_TRACE(id);
        const EngineClassInfo info = ClassifyDeviceType(id);
        ASSERT_NE(info.engineClass, EngineClass::None);
        const bool isWaiting = std::find(waiting.begin(), waiting.end(), id) != waiting.end();
        EXPECT_EQ(isWaiting, !CEngineFactory::CanCreate(info.engineClass));
        if (isWaiting) {
            // Only the families other issues are building may still wait.
            EXPECT_TRUE(info.engineClass == EngineClass::Multisensor746 ||
                        info.engineClass == EngineClass::Multisensor)
                << EngineClassName(info.engineClass);
            EXPECT_THROW(factory.CreateEngine(5, id, 0, 0), const char*);
            ++seenWaiting;
            continue;
        }
        EnginePtr engine = factory.CreateEngine(5, id, 0, 0);
        ASSERT_NE(engine, nullptr);
        ++made;
        EXPECT_EQ(engine->GetShortAddress(), 5);
        EXPECT_GT(engine->GetSize(), 0);
        if (info.engineClass != EngineClass::ControlGear && id != DeviceTypeId::kUnrecognised) {
            EXPECT_EQ(engine->DecodeDeviceType(), id) << EngineClassName(info.engineClass);
            EXPECT_EQ(engine->GetDeviceType(), id);
        }
    }
    EXPECT_EQ(made + seenWaiting, static_cast<int>(ids.size()));
}

// One descriptor per class: its engine shows the catalogue's face for the
// class, and hands the views exactly the interface of its kind.
TEST(EngineFactory, EachDescriptorMakesAnEngineOfItsKind) {
    struct Expected {
        EngineClass engineClass;
        int id;
        const char* interface;
    };
    const Expected cases[] = {
        {EngineClass::ControlGear, 6, "load"},
        {EngineClass::Rotary, 256, "rotary"},
        {EngineClass::Slider, 258, "slider"},
        {EngineClass::Button, 259, ""},
        {EngineClass::Multisensor746, 265, "sensor"},
        {EngineClass::Multisensor, 268, "sensor"},
        {EngineClass::InputUnit, 270, "input unit"},
        {EngineClass::InputUnit852, 300, "input unit"},
        {EngineClass::EnOcean, 364, "EnOcean"},
        {EngineClass::Button53x, 371, ""},
        {EngineClass::Button92x, 396, ""},
        {EngineClass::Unrecognised, DeviceTypeId::kUnrecognised, "unrecognised"},
    };
    ASSERT_EQ(EngineDescriptors().size(), std::size(cases));
    for (const Expected& c : cases) {
        const EngineDescriptor* descriptor = FindEngineDescriptor(c.engineClass);
        ASSERT_NE(descriptor, nullptr) << c.id;
        SCOPED_TRACE(descriptor->name);
        EXPECT_EQ(ClassifyDeviceType(c.id).engineClass, c.engineClass);
        EnginePtr engine = GetEngineFactory().CreateEngine(2, c.id, 0, 0);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->GetUIType(), descriptor->UiKind());
        EXPECT_EQ(engine->GetUIType(), FindDeviceType(c.id)->uiKind);
        const EngineInterfaces interfaces = engine->GetInterfaces();
        const std::string kind = interfaces.load           ? "load"
                                 : interfaces.rotary       ? "rotary"
                                 : interfaces.slider       ? "slider"
                                 : interfaces.multisensor  ? "sensor"
                                 : interfaces.inputUnit    ? "input unit"
                                 : interfaces.enOcean      ? "EnOcean"
                                 : interfaces.unrecognised ? "unrecognised"
                                                           : "";
        EXPECT_EQ(kind, c.interface);
        const int answered = (interfaces.load != nullptr) + (interfaces.rotary != nullptr) +
                             (interfaces.slider != nullptr) + (interfaces.multisensor != nullptr) +
                             (interfaces.inputUnit != nullptr) + (interfaces.enOcean != nullptr) +
                             (interfaces.unrecognised != nullptr);
        EXPECT_LE(answered, 1);
        EXPECT_EQ(descriptor->series != nullptr,
                  c.engineClass == EngineClass::Button53x || c.engineClass == EngineClass::Button92x);
    }
    EXPECT_STREQ(EngineClassName(EngineClass::None), "none");
    EXPECT_EQ(CpHistoryDeviceEng().GetUIType(), UIType::History);
}

// The infrared settings: the series without infrared inputs (the 92x panels)
// has none, every other type and an id without a row has them.
TEST(EngineFactory, OnlyASeriesWithoutInfraredInputsHasNoInfrared) {
    for (const DeviceCatalogueRow& row : DeviceCatalogueRows()) {
        EXPECT_EQ(DeviceTypeHasInfrared(row.id), row.engineClass != EngineClass::Button92x) << row.id;
        EXPECT_EQ(DeviceTypeHasInfrared(row.id), row.uiKind != UIType::Button92x) << row.id;
    }
    EXPECT_TRUE(DeviceTypeHasInfrared(device_catalogue::kFirstUnknownId));
    EXPECT_FALSE(FindEngineDescriptor(EngineClass::Button92x)->HasInfrared());
    EXPECT_TRUE(FindEngineDescriptor(EngineClass::Button53x)->HasInfrared());
}

// The merge set with the program's factory: 0xFFFF hands back the slot, a type
// replaces (and deletes) the set's own engine and marks the new one owned, a
// failure is shown and gives null.
TEST(EngineFactory, MergeSetCreatesThroughTheFactory) {
    FakeAppServices app;
    constexpr int kFailingType = 264;  // stands for a class the factory cannot make
    CMergeDeviceEngineSet merge([](uint8_t a, int type, int fw, uint8_t dali) -> EnginePtr {
        if (type == kFailingType) throw kEngineCreateFailedText;
        return GetEngineFactory().CreateEngine(a, type, fw, dali);
    });
    EXPECT_EQ(merge.CreateEngineAt(63, 6), nullptr);
    EXPECT_EQ(merge.CreateEngineAt(4, 0xFFFF), nullptr);
    CpDaliDeviceEngine* first = merge.CreateEngineAt(4, 6);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetShortAddress(), 4);
    EXPECT_EQ(merge.CreateEngineAt(4, 0xFFFF), first);
    EXPECT_EQ(merge.GetSlotFlag(4), 1);

    // Handed to the main set: the merge set no longer owns it, so the next
    // creation at that index deletes nothing of the main set's.
    EnginePtr handed = merge.ReleaseAt(4);
    EXPECT_EQ(merge.GetSlotFlag(4), 0);
    CpDaliDeviceEngine* second = merge.CreateEngineAt(4, 298);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetSize(), 255);
    EXPECT_EQ(merge.GetSlotFlag(4), 1);
    EXPECT_EQ(handed->GetDeviceType(), 6);  // still alive

    EXPECT_EQ(merge.CreateEngineAt(5, kFailingType), nullptr);
    ASSERT_EQ(app.Questions().size(), 1u);
    EXPECT_EQ(app.Questions()[0].text, "Could not create Device Engine object");
    EXPECT_EQ(app.Questions()[0].caption, "Dali System");
    EXPECT_EQ(app.Questions()[0].icon, PromptIcon::Warning);
}

}  // namespace engine_factory_test

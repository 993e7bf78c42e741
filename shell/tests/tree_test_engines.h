#pragma once

// An engine with scripted inputs, scenes and groups for the tree tests: what
// the layouts and the Edit rules read of a device, and nothing else.

#include <array>
#include <string>
#include <vector>

#include "network/testing/fake_engine.h"
#include "platform/com/hresult.h"

namespace shell::testing {

class TreeTestEngine : public FakeDeviceEngine {
public:
    struct Input {
        int kind = 1;
        std::string groupText;   // form 2
        std::string deviceText;  // form 3
        int group = 0;
    };
    static constexpr int kNoLevel = 255;

    TreeTestEngine(int type, uint8_t address, std::string name)
        : FakeDeviceEngine(type, address, 0), name_(std::move(name)) {
        levels.fill(kNoLevel);
    }

    const char* GetName() override { return name_.c_str(); }
    void SetName(const char* text) override { name_ = text != nullptr ? text : ""; }
    int GetInputCount() const override { return static_cast<int>(inputs.size()); }
    int GetInputType(int k) const override { return Has(k) ? inputs[static_cast<std::size_t>(k)].kind : 0; }
    void DescribeInput(int k, int form, std::string& text) override {
        if (failDescribe) throw platform::ComError(platform::E_FAIL, "the input table");
        text.clear();
        if (!Has(k)) return;
        const Input& in = inputs[static_cast<std::size_t>(k)];
        text = form == 2 ? in.groupText : in.deviceText;
    }
    int GetKeyGroup(int k) const override {
        if (Has(k)) return inputs[static_cast<std::size_t>(k)].group;
        return k >= 0 && k < static_cast<int>(keyGroups.size()) ? keyGroups[static_cast<std::size_t>(k)] : 0;
    }
    int GetSceneCount() const override { return sceneCount; }
    int GetSceneLevel(int scene) const override {
        return scene >= 0 && scene < 16 ? levels[static_cast<std::size_t>(scene)] : kNoLevel;
    }
    uint16_t GetGroups() const override { return groups; }
    int GetSceneGroup() const override { return sceneGroup; }

    // An input per text pair: the same text in both forms.
    void AddInput(const std::string& text, int group, int kind = 1) {
        inputs.push_back({kind, text, text, group});
    }

    std::vector<Input> inputs;
    std::array<int, 8> keyGroups{};  // key groups of inputs beyond the list
    std::array<int, 16> levels{};
    int sceneCount = 0;
    uint16_t groups = 0;
    int sceneGroup = 0;
    bool failDescribe = false;

private:
    bool Has(int k) const { return k >= 0 && k < static_cast<int>(inputs.size()); }
    std::string name_;
};

}  // namespace shell::testing

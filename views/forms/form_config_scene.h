#pragma once

// The scene form (template 1054): the sixteen scene levels of one load, each
// a level in percent or "ignore" (the load takes no part in the scene, scene
// value 255). Scene 16 and "E2" show in the maker's user modes only; in the
// other modes scene 16 is neither shown nor written.

#include <array>

#include "views/forms/form_config_base.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace views {

class CSpinButton;

inline constexpr const char* kSceneFormText = "Tick check boxes to set scenes to ignore";
inline constexpr const char* kSceneHelpTopic = "using_quorell/cqr5341.htm";

class CFormConfigScene final : public CFormConfigBase {
public:
    static constexpr int kTemplateId = 1054;
    static constexpr int kScenes = 16;
    static constexpr int kFirstCheckId = 1141;  // 1140 + scene number
    static constexpr int kFirstEditId = 1161;   // 1160 + scene number
    static constexpr int kFirstSpinId = 1121;   // 1120 + scene number
    static constexpr int kScene16LabelId = 1200;
    static constexpr int kFirstSceneByte = 16;  // 15 + scene number
    static constexpr uint8_t kIgnore = 255;

    explicit CFormConfigScene(IFormHost* host, QWidget* parent = nullptr);

    void FillForm(int value) override;
    // Writes the scenes; an aborted write takes no snapshot.
    void Apply() override;
    void OnOK() override;
    void OpenHelpTopic() override;

    // Scene index 0..15: its level in percent as the form holds it.
    double GetLevel(int scene) const { return levels_[static_cast<std::size_t>(scene)]; }

protected:
    bool BuildForm() override;

private:
    void FillScenes();
    // False when the write was aborted.
    bool WriteScenes();
    // The scenes the user mode shows: 16, or 15 without scene 16.
    int ShownScenes() const;
    void OnIgnoreClicked(int scene);

    std::array<double, kScenes> levels_{};
    std::array<QCheckBox*, kScenes> ignore_{};
    std::array<QLineEdit*, kScenes> edits_{};
    std::array<CSpinButton*, kScenes> spins_{};
    QLabel* scene16Label_ = nullptr;
    QPushButton* e2_ = nullptr;
};

}  // namespace views

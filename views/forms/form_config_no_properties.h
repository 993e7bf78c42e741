#pragma once

// The form of an item without properties (template 1056): the network, a
// group, the scene properties of a sensor and the keys of a sensor in scene
// mode that have no settings of their own.

#include "views/forms/form_config_base.h"

namespace views {

inline constexpr const char* kNoPropertiesText = "No Properties Available";
inline constexpr const char* kNoPropertiesTitle = "Properties";

class CFormConfigNoProperties final : public CFormConfigBase {
public:
    static constexpr int kTemplateId = 1056;

    explicit CFormConfigNoProperties(IFormHost* host, QWidget* parent = nullptr);

    void FillForm(int value) override;
    void OnOK() override { CloseContainer(); }

protected:
    bool BuildForm() override;
};

}  // namespace views

#pragma once

// The form of an unrecognised device (template 1053): its only tool is the
// memory-map editor ("E2", in the maker's user modes); Apply is greyed and
// does nothing.

#include "views/forms/form_config_base.h"

class QPushButton;

namespace views {

class CFormConfigUnknownDevice final : public CFormConfigBase {
public:
    static constexpr int kTemplateId = 1053;

    explicit CFormConfigUnknownDevice(IFormHost* host, QWidget* parent = nullptr);

    void FillForm(int value) override;
    void Apply() override {}
    void OnOK() override { CloseContainer(); }

protected:
    bool BuildForm() override;

private:
    QPushButton* e2_ = nullptr;
};

}  // namespace views

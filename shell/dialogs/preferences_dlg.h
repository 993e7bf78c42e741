#pragma once

// Preferences: the Simple or Advanced user mode and whether the system is
// locked when the program closes. In the maker's modes (2 and 3) neither mode
// is checked and OK keeps the mode. Cancel stores nothing.

#include <QDialog>

class QCheckBox;
class QRadioButton;

namespace shell {

class CRegistryManager;

class CPreferencesDlg final : public QDialog {
public:
    CPreferencesDlg(CRegistryManager& registry, QWidget* parent = nullptr);
    ~CPreferencesDlg() override;

    QRadioButton* SimpleButton() const { return simple_; }
    QRadioButton* AdvancedButton() const { return advanced_; }
    QCheckBox* LockButton() const { return lock_; }

    // OK: stores what the controls show, then ends the dialog.
    void accept() override;

private:
    CRegistryManager& registry_;
    QRadioButton* simple_ = nullptr;
    QRadioButton* advanced_ = nullptr;
    QCheckBox* lock_ = nullptr;
};

}  // namespace shell

/*
 * Shows the stored user mode and the lock flag in a fixed-size dialog and writes them back on OK.
 * The constructor reads both values from the registry manager into the controls; accept stores
 * them, warns if a write failed and then closes.
 */
#include "shell/dialogs/preferences_dlg.h"
#include "shell/dialogs/dialog_frame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "shell/services/message_box.h"
#include "shell/services/registry_manager.h"
#include "shell/dialogs/dialog_units.h"

namespace shell {
namespace {

// Template 209, in dialog units.
constexpr int kWidthDlu = 186;
constexpr int kHeightDlu = 82;
constexpr TemplatePlace kGroupPlace{-1, 7, 7, 112, 44};
constexpr TemplatePlace kSimplePlace{1033, 16, 20, 90, 10};
constexpr TemplatePlace kAdvancedPlace{1034, 16, 34, 90, 10};
constexpr TemplatePlace kLockPlace{1074, 7, 60, 112, 10};
constexpr TemplatePlace kOkPlace{1, 129, 7, 50, 14};
constexpr TemplatePlace kCancelPlace{2, 129, 24, 50, 14};

}  // namespace

CPreferencesDlg::CPreferencesDlg(CRegistryManager& registry, QWidget* parent)
    : QDialog(parent, kDialogWindowFlags), registry_(registry) {
    setObjectName(QStringLiteral("preferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    const CDialogUnits dlu(font());
    setFixedSize(dlu.X(kWidthDlu), dlu.Y(kHeightDlu));

    // The radios lie over the group box, as on the template, not inside it.
    (void)Placed(new QGroupBox(QStringLiteral("User Mode"), this), dlu, kGroupPlace);
    simple_ = Placed(new QRadioButton(QStringLiteral("Simple"), this), dlu, kSimplePlace);
    advanced_ = Placed(new QRadioButton(QStringLiteral("Advanced"), this), dlu, kAdvancedPlace);
    // Makes the two radios exclusive; as a child of the dialog it is deleted with it.
    auto* modes = new QButtonGroup(this);
    modes->addButton(simple_);
    modes->addButton(advanced_);
    lock_ = Placed(new QCheckBox(QStringLiteral("Lock system on closure"), this), dlu, kLockPlace);
    auto* ok = Placed(new QPushButton(QStringLiteral("OK"), this), dlu, kOkPlace);
    auto* cancel = Placed(new QPushButton(QStringLiteral("Cancel"), this), dlu, kCancelPlace);
    ok->setDefault(true);
    // accept is virtual, so this connection runs the override below, which saves first.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The maker's modes check neither.
    const uint32_t mode = registry_.GetUserMode();
    simple_->setChecked(mode == kUserModeSimple);
    advanced_->setChecked(mode == kUserModeAdvanced);
    // Preset because the result of GetDword is ignored: a read that leaves the variable alone
    // shows the default. Of the possible values, 1 alone checks the box.
    uint32_t lock = kDefaultLockSystem;
    (void)registry_.GetDword(lock, kLockSystem);
    lock_->setChecked(lock == 1);
}

CPreferencesDlg::~CPreferencesDlg() = default;

void CPreferencesDlg::accept() {
    // With neither radio checked no mode is written and this stays true.
    bool saved = true;
    if (simple_->isChecked()) {
        saved = registry_.SetUserMode(kUserModeSimple);
    } else if (advanced_->isChecked()) {
        saved = registry_.SetUserMode(kUserModeAdvanced);
    }
    // The write stands left of &&, so the lock flag is stored even when the mode could not be, and
    // the earlier failure still counts.
    saved = registry_.SetDword(lock_->isChecked() ? 1u : 0u, kLockSystem) && saved;
    if (!saved) {
        // "Kept" only of a change that is: a settings file that cannot be used refuses it.
        const char* text = UnsavedSettingsAreKept() ? kSettingsNotSavedText : kSettingsRefusedText;
        (void)ShowMessageBox(MakeMessageBox(text, "Preferences", PromptButtons::Ok, PromptIcon::Warning));
    }
    // Closes the dialog after a failed save too, once the warning has been given.
    QDialog::accept();
}

}  // namespace shell

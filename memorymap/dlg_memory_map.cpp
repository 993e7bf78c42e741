/*
 * Lays out a modal dialog around a byte grid and acts as the grid's window. view_ passes mouse
 * input and menu commands in, edit_ passes keys in, and grid_ calls back through the private
 * IGridHost overrides for text, focus, clipboard and repaints. The widgets are Qt children of the
 * dialog while grid_ belongs to a unique_ptr, so the constructor builds the widgets first and then
 * hands them the grid pointer, and the destructor takes it back. Typed and pasted values stay in
 * the grid's cells until accept() calls WriteBack.
 */
#include "memorymap/dlg_memory_map.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"
#include "memorymap/grid_widget.h"

namespace murrowin {
namespace {

constexpr int kTemplateWidth = 435;

struct ButtonRow {
    int id;
    const char* text;
    int x, y, width, height;
};
constexpr ButtonRow kOk{kIdOk, "OK", 381, 5, 50, 14};
constexpr ButtonRow kCancel{kIdCancel, "Cancel", 381, 23, 50, 14};
constexpr ButtonRow kHex{kIdHex, "Hex", 381, 42, 29, 10};
// Where the template's unused edit 202 stands, down to the bottom.
constexpr ButtonRow kStatus{0, "", 381, 55, 50, 0};

}  // namespace

CDlgMemoryMap::CDlgMemoryMap(std::span<std::uint8_t> buffer, const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(controls::TemplateChildName(kDialogTemplateId));
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    setFont(controls::TemplateFont(font()));

    view_ = new CGridView(this, [this](int id) { OnCommand(id); });

    auto* ok = new QPushButton(QString::fromLatin1(kOk.text), this);
    ok->setObjectName(controls::TemplateChildName(kOk.id));
    ok->setGeometry(controls::DluRect(kOk.x, kOk.y, kOk.width, kOk.height));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* cancel = new QPushButton(QString::fromLatin1(kCancel.text), this);
    cancel->setObjectName(controls::TemplateChildName(kCancel.id));
    cancel->setGeometry(controls::DluRect(kCancel.x, kCancel.y, kCancel.width, kCancel.height));
    // A QPushButton in a dialog is auto-default, so Enter would press Cancel while it has the
    // focus; with this off, OK stays the default button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    hex_ = new QCheckBox(QString::fromLatin1(kHex.text), this);
    hex_->setObjectName(controls::TemplateChildName(kHex.id));
    hex_->setGeometry(controls::DluRect(kHex.x, kHex.y, kHex.width, kHex.height));
    hex_->setChecked(true);
    // Connected after setChecked(true), because that call emits toggled and OnHex would
    // dereference grid_ while it is still null.
    connect(hex_, &QCheckBox::toggled, this, &CDlgMemoryMap::OnHex);

    edit_ = new CCustomEdit(this);
    edit_->SetRefusalHandler([this](const QString& why) { ShowStatus(why.toStdString()); });

    status_ = new QLabel(this);
    status_->setObjectName(QString::fromLatin1(kStatusName));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The grid keeps a reference to this dialog and its callbacks use view_, edit_ and status_, so
    // it is built once all three exist.
    grid_ = std::make_unique<CGrid>(buffer, kGridOrigin, kGridOrigin, static_cast<IGridHost&>(*this));
    view_->SetGrid(grid_.get());
    edit_->SetGrid(grid_.get());

    // The template's width; the height fits the grid.
    const QSize client(controls::DluToPxX(kTemplateWidth), grid_->FitHeight());
    setFixedSize(client);
    view_->setGeometry(0, 0, client.width(), client.height());
    // The view covers the whole client area, so it has to lie below its siblings for the buttons
    // and the editor to be seen and clicked.
    view_->lower();
    const QRect status = controls::DluRect(kStatus.x, kStatus.y, kStatus.width, kStatus.height);
    status_->setGeometry(status.x(), status.y(), status.width(), std::max(0, client.height() - status.y()));
    ok->setFocus(Qt::OtherFocusReason);
}

// Members are destroyed before the QDialog base deletes its child widgets, so grid_ is gone while
// view_ and edit_ still live; with the pointers cleared, their handlers skip the grid.
CDlgMemoryMap::~CDlgMemoryMap() {
    // The widgets go before the grid they point at.
    edit_->SetGrid(nullptr);
    view_->SetGrid(nullptr);
}

void CDlgMemoryMap::OnCommand(int id) {
    switch (id) {
    case kCmdCut:  // the selection stays
    case kCmdCopy: grid_->Copy(); break;
    case kCmdPaste: grid_->Paste(); break;
    case kCmdSelectAll: grid_->SelectAll(); break;
    default:  // Undo and Delete do nothing
        break;
    }
}

void CDlgMemoryMap::accept() {
    // A refusal also closes the editor, so a second OK finds no open edit and closes the dialog
    // with that cell keeping its earlier value.
    if (!grid_->CommitEdit()) return;
    grid_->WriteBack();
    QDialog::accept();
}

void CDlgMemoryMap::OnHex(bool checked) {
    grid_->SetHex(checked);
    update();
}

void CDlgMemoryMap::Beep() { controls::Beep(); }

void CDlgMemoryMap::ShowStatus(std::string_view text) {
    // A string_view need not end in a null, so the length goes along.
    status_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void CDlgMemoryMap::Repaint() { view_->update(); }

void CDlgMemoryMap::ShowPasteWarning(std::string_view caption, std::string_view text) {
    controls::ShowMessageBox({this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                              QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                              QMessageBox::Critical, QMessageBox::Ok});
}

std::optional<std::string> CDlgMemoryMap::ClipboardText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return std::nullopt;
    const QMimeData* mime = clipboard->mimeData();
    if (mime == nullptr || !mime->hasText()) return std::nullopt;
    return clipboard->text().toStdString();
}

// The grid's text has CR LF line ends, as spreadsheets exchange it.
void CDlgMemoryMap::SetClipboardText(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr) {
        clipboard->setText(QString::fromStdString(text));
    }
}

std::string CDlgMemoryMap::EditorText() { return edit_->text().toStdString(); }

void CDlgMemoryMap::SetEditorText(const std::string& text) { edit_->setText(QString::fromStdString(text)); }

void CDlgMemoryMap::ShowEditor(int x, int y, int width, int height) {
    // The view starts at the dialog's (0, 0), so the grid's coordinates fit edit_, a child of the
    // dialog, without translation.
    edit_->StartEdit(QRect(x, y, width, height));
}

void CDlgMemoryMap::HideEditor() { edit_->Hide(); }

void CDlgMemoryMap::FocusEditor() { edit_->setFocus(Qt::MouseFocusReason); }

void CDlgMemoryMap::SetEditorHex(bool hex) { edit_->SetHex(hex); }

}  // namespace murrowin

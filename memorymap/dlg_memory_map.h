#pragma once
// The "Memory Map" dialog (template 201): the grid over the caller's bytes, OK, Cancel and "Hex".
// OK writes the changed bytes back; Cancel and closing write nothing.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

#include "memorymap/grid.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace murrowin {

class CCustomEdit;
class CGridView;

inline constexpr int kDialogTemplateId = 201;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdHex = 201;
inline constexpr int kIdEdit = 202;
// Why the last edit was refused, in the column of the buttons.
inline constexpr const char* kStatusName = "status";
inline constexpr const char* kTemplateCaption = "Memory Map";
inline constexpr int kGridOrigin = 10;

class CDlgMemoryMap final : public QDialog, private IGridHost {
public:
    // No parent: the dialog is application-modal. The buffer stays the caller's.
    CDlgMemoryMap(std::span<std::uint8_t> buffer, const QString& title, QWidget* parent = nullptr);
    ~CDlgMemoryMap() override;

    CGrid& Grid() { return *grid_; }
    // The popup menu's commands (1024-1031).
    void OnCommand(int id);

    // OK: an open edit is committed first; one refused keeps the dialog open, saying why.
    void accept() override;

private:
    void OnHex(bool checked);

    // IGridHost
    void Beep() override;
    void ShowStatus(std::string_view text) override;
    void Repaint() override;
    void ShowPasteWarning(std::string_view caption, std::string_view text) override;
    std::optional<std::string> ClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    std::string EditorText() override;
    void SetEditorText(const std::string& text) override;
    void ShowEditor(int x, int y, int width, int height) override;
    void HideEditor() override;
    void FocusEditor() override;
    void SetEditorHex(bool hex) override;

    CGridView* view_ = nullptr;
    CCustomEdit* edit_ = nullptr;
    QCheckBox* hex_ = nullptr;
    QLabel* status_ = nullptr;
    std::unique_ptr<CGrid> grid_;
};

}  // namespace murrowin

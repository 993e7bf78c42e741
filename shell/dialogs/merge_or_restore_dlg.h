#pragma once

// The choice before a network file is opened: restore a backed-up network to
// the line it came from, or merge a design with the network. The picture and
// the description follow the choice; the OK button is named after it.

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QRadioButton;

namespace shell {

class CMergeOrRestoreDlg final : public QDialog {
public:
    static constexpr int kMergeOfflineBitmap = 773;
    static constexpr int kRestoreOfflineBitmap = 774;
    static constexpr int kMergeOnlineBitmap = 775;
    static constexpr int kRestoreOnlineBitmap = 776;
    static constexpr int kRestoreDescription = 61205;
    static constexpr int kMergeDescription = 61206;
    static constexpr const char* kCaption = "Restore or Merge Dali Network";
    static constexpr const char* kHelpTopic = "using_quorell/cqr5230.htm";
    // The help topic opener (F1); null opens nothing.
    using HelpOpener = std::function<void(std::string_view topic)>;

    explicit CMergeOrRestoreDlg(QWidget* parent = nullptr);
    ~CMergeOrRestoreDlg() override;

    // Before the dialog is shown: whether the program is online (the pictures
    // show the line then).
    void SetOnline(bool online);
    void SetHelpOpener(HelpOpener opener) { help_ = std::move(opener); }
    // After the dialog: true for Merge, false for Restore.
    bool IsMerge() const { return merge_; }

    // The bitmap shown now.
    int GetShownBitmap() const;
    // The description texts by string id (61205, 61206); empty for others.
    static const char* DescriptionText(int stringId);
    // The picture of a bitmap id (773-776).
    static QPixmap MakePicture(int bitmapId, QSize size);

    // F1: the dialog's help topic.
    void ShowHelp();

private:
    void Choose(bool merge);

    bool merge_ = false;
    bool online_ = false;
    QPixmap pictures_[4];
    QLabel* picture_ = nullptr;
    QLabel* description_ = nullptr;
    QRadioButton* restoreButton_ = nullptr;
    QRadioButton* mergeButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    HelpOpener help_;
};

}  // namespace shell

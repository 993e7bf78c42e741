#pragma once

// The modal "Identify Device" dialog: a device picture that alternates with a
// second one every second beside a text and one button. While it is open a
// load flashes between its minimum and maximum level and a control device
// flashes its LEDs; the button ends it (a load goes back to its level), Esc
// or the close box sends TERMINATE; a load whose scene 16 could not be put
// back is named in a box. The bus work is CIdentifyProcedure's.

#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <string>

#include "shell/dialogs/identify_procedure.h"

class QLabel;
class QPushButton;
class CDaliSystem;

namespace shell {

// A picture of the identify table, drawn for this program (bitmap ids 310-793);
// the second picture of a pair shows the device lit.
QPixmap IdentifyPicture(int bitmapId, const QSize& size);

class CIdentifyDlg final : public QDialog {
public:
    static constexpr int kTemplateId = 305;
    static constexpr int kTickMs = 1000;

    CIdentifyDlg(CDaliSystem* network, std::string appName, QWidget* parent = nullptr);

    void SetDeviceType(int deviceType) { procedure_.SetDeviceType(deviceType); }
    void SetShortAddress(int shortAddress) { procedure_.SetShortAddress(shortAddress); }

    // What opening does: the pictures, the timer, the message or the first
    // frames. exec() runs it first.
    void Initialise();
    int exec() override;
    // One tick of the timer.
    void Tick();

    QTimer& GetTimer() { return timer_; }
    QPushButton* GetButton() const { return button_; }
    QLabel* GetTextLabel() const { return text_; }
    QLabel* GetPictureLabel() const { return picture_; }
    const CIdentifyProcedure& GetProcedure() const { return procedure_; }

    void accept() override;
    void reject() override;

private:
    void ShowPicture(bool first);
    // The gear whose scene 16 the identification could not leave as it was.
    void ReportSceneProblem();

    CIdentifyProcedure procedure_;
    std::string appName_;
    QTimer timer_;
    QLabel* text_ = nullptr;
    QLabel* picture_ = nullptr;
    QPushButton* button_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPixmap first_;
    QPixmap second_;
    bool initialised_ = false;
};

}  // namespace shell

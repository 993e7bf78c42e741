#pragma once

// The face of the multisensors and presence detectors: the sensor's body with
// two indicators that follow the occupancy state of its firmware model, a
// presence and an absence button that make the sensor see someone or no one
// (hidden and dead while the sensor's dip switch 3 is on), and the sensor's
// own push button, pressed and held (after a second) like a panel key.
//
// Threads: GUI thread, except SetSensorState and SetLedState, which come on the
// marshaller thread too: the state they store is atomic; the tooltip of the
// absence button follows the state on the GUI thread before the repaint. The
// engine may go on another thread: the face calls it only through its link.

#include <atomic>
#include <optional>
#include <vector>

#include "dali/device_catalogue.h"
#include "network/ui_interfaces.h"
#include "views/faces/face_support.h"
#include "views/faces/quorell_ui.h"

namespace views {

class CMultisensorUI final : public CTypedDeviceFace<IMultisensorUI> {
public:
    static constexpr int kHoldMilliseconds = 1000;
    static constexpr uint8_t kDipSimulationOff = 0x04;
    static constexpr int kNoPicture = 0;
    static constexpr int kBodyPicture = 718;
    static constexpr int kButtonUpPicture = 737;
    static constexpr int kButtonDownPicture = 738;
    // Tooltip tools: 1 the push button, 2 presence, 3 absence.
    static constexpr int kPushTool = 1;
    static constexpr int kPresenceTool = 2;
    static constexpr int kAbsenceTool = 3;

    CMultisensorUI(QWidget* owner, IDeviceViewsHost* host);
    ~CMultisensorUI() override;

    // ---- face ----
    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonDblClk(int flags, int x, int y) override { OnLButtonDown(flags, x, y); }
    void OnLButtonUp(int flags, int x, int y) override;
    void OnRButtonUp(int flags, int x, int y) override;
    void OnTimer(int timerId) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void Detach() override;
    void UpdateToolTips(int item) override;
    void OnDeactivate() override { OnLButtonUp(0, 0, 0); }

    // ---- engine-called ----
    void SetLedState(uint16_t) override {}
    void SetSensorState(uint8_t e2Byte38, int state, bool linkedVacant) override;  // any thread

    // Areas of the face (the lens below a caption of height h).
    static QRect LensRect(int h);
    static QRect PresenceRect();
    static QRect AbsenceRect();
    static QRect PushRect();
    // By state and variant: the indicator pictures (kNoPicture: none) and the
    // item the absence tip shows (-1: unchanged).
    static int LeftIndicatorFor(int state);
    static int MiddleIndicatorFor(int state, bool variant);
    static int TipItemFor(int state);
    // The types with buttons; those whose push button works; those that show it.
    static bool HasButtons(int deviceType);
    static bool HasPushButton(int deviceType);
    static bool ShowsPushButton(int deviceType);

    int GetSensorState() const { return Sensor().state; }
    bool IsSimulationEnabled() const { return enabled_.load(); }
    bool IsKeyPressed() const { return keyPressed_; }
    int GetLeftIndicator() const { return left_.load(); }
    int GetMiddleIndicator() const { return middle_.load(); }
    int GetTipItem() const { return tipItem_.load(); }
    int GetLastSimulation() const { return lastSimulation_; }

private:
    // The tips of the current state (GUI thread, before a repaint).
    void SyncToolTips();
    void PushTools();
    // The tools of items first..last of `item` (-1: all) for the sensor state.
    // The names of the items, read on the thread that asks (empty: none).
    using ItemNames = std::vector<std::optional<QString>>;
    // The tools of the items from `item` (all: -1) with the names as read at `read`.
    void Tips(const ItemNames& names, int item, int state, std::uint64_t read);

    CSharedPictures pictures_{718, 737, 738, 735, 755, 736, 756, 757, 758, 760};
    CToolTable tools_;
    CNameReads nameReads_;
    // State and variant as one word, read together: state * 2 + variant.
    struct SensorWord {
        int state;
        bool variant;
    };
    SensorWord Sensor() const {
        const int word = sensor_.load();
        return {word >= 0 ? word / 2 : -1, word >= 0 && (word % 2) != 0};
    }
    std::atomic<int> sensor_{0};
    std::atomic<int> left_{kNoPicture};
    std::atomic<int> middle_{kNoPicture};
    std::atomic<bool> enabled_{true};
    std::atomic<int> tipItem_{0};
    bool keyPressed_ = false;
    int lastSimulation_ = 0;
    int lastTipItem_ = 0;
    int tipState_ = -1;  // the state the tips were made for
    CAreaRepainter repainter_;
};

}  // namespace views

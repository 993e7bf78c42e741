#pragma once

// The push-button faces: a panel's buttons, labels and LEDs, pressed, held
// and released with the mouse. CPushButtonCore is what every push-button face
// shares: the press, hold and release machine on the face's press timer
// (KeyHold and KeyUp to the engine), the LED and pressed flags, the press
// modes and times, the tips and the engine link. CButtonUI (UI kind 2) is the
// face of the panels of both first series, the input units, the switch
// interface and the EnOcean devices; its per-type facts are rows of
// views/button_layouts.h.
//
// Press modes: bits 0-2 of a button's mode; 0 holds at once, 1 holds after
// the long press time (with a beep), any other after the short one. A button
// of the no-hold mask reports only its release.
//
// Threads: GUI thread, except SetLedState and Redraw, which the engine calls
// on the firmware's threads: the LED flags are atomics of their own (never a
// byte shared with the pressed flags) and the face posts a repaint. The other
// engine-called setters (names, type, press times and modes) may come on the
// engine's threads as well: what the GUI thread reads (tips, rectangles,
// times, modes) changes on the GUI thread only, queued there. The
// engine may go on another thread (it calls Attach(null) from its
// destructor): the face calls it only through its engine link, so no call
// reaches an engine that has gone.

#include <QRect>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "network/ui_interfaces.h"
#include "views/faces/button_layouts.h"
#include "views/faces/button_pictures.h"
#include "views/faces/face_support.h"
#include "views/faces/quorell_ui.h"

class IDeviceEngine;

namespace views {

class CPushButtonCore : public CQuorellUI {
public:
    static constexpr int kMaxButtons = buttons::kSeriesButtons;
    static constexpr int kDefaultShortPressMs = 1000;
    static constexpr int kDefaultLongPressMs = 10000;
    static constexpr int kMaxPressSeconds = 25;
    static constexpr int kModeBits = 0x07;
    static constexpr int kModeHoldAtOnce = 0;
    static constexpr int kModeLongPress = 1;

    CPushButtonCore(QWidget* owner, IDeviceViewsHost* host, buttons::PictureSet pictures, int initialType);
    ~CPushButtonCore() override;

    // ---- the window's operations ----
    void OnLButtonDown(int flags, int x, int y) override;
    void OnLButtonDblClk(int flags, int x, int y) override { OnLButtonDown(flags, x, y); }
    void OnLButtonUp(int, int, int) override { EndPress(); }
    void OnDeactivate() override { EndPress(); }
    void OnTimer(int timerId) override;
    void OnRButtonUp(int flags, int x, int y) override;
    int AttachEngine(IDeviceEngine* engine) override;
    void GetMinimumSize(int& width, int& height) const override { GetSize(width, height); }
    void GetSize(int& width, int& height) const override;
    void Detach() override;

    // Release: KeyUp (with the held flag) for the pressed button.
    void EndPress();

    // ---- state, for drawing and tests ----
    IDeviceEngine* GetEngine() const { return engine_.Peek(); }
    int GetDeviceTypeId() const { return deviceType_.load(); }
    int GetPressedButton() const { return pressed_; }
    bool IsPressed(int button) const;
    bool IsLedOn(int button) const;
    QRect GetButtonRect(int button) const;
    int GetShortPressTime() const { return shortPressMs_; }
    int GetLongPressTime() const { return longPressMs_; }
    int GetNoHoldMask() const { return noHoldMask_; }
    int GetPressMode(int button) const;
    int GetBeepCount() const { return beeps_; }
    // The tip of tool id (button's tip item + 1), empty when there is none.
    QString GetTipText(int toolId) const;
    int GetTipCount() const { return static_cast<int>(tips_.size()); }
    // The sub-device the properties open for a right click at (x, y).
    int SubDeviceAt(int x, int y);
    const buttons::CButtonPictures& Pictures() const { return *pictures_; }

protected:
    // The buttons the type has rectangles for.
    virtual int ButtonCount() const = 0;
    // True when button i can be pressed on the type and (x, y) lies in it.
    virtual bool HitTest(int button, int x, int y) const = 0;
    virtual int ButtonToSubDevice(int button) { return button; }
    virtual void AfterRelease(int /*button*/) {}

    // ---- for the faces' engine-called setters ----
    // True when the type changed.
    bool StoreDeviceType(int deviceType);
    void StorePressTimes(int longSeconds, int shortSeconds);
    void StoreModes(std::span<const uint16_t> modes, int count, uint16_t noHoldMask);
    // Bit 8 + i is the LED of button i < count. Any thread.
    void StoreLeds(uint32_t leds, int count);
    // The engine goes (any thread): after this no call reaches it.
    void ForgetEngine();
    // This face as the engine knows it (the kind's interface of the leaf).
    virtual IQuorellUI& EngineFace() = 0;

    // Every call into the engine goes through the link.
    CEngineLink<IDeviceEngine>& EngineLink() const { return engine_; }
    int InputType(int button) const;
    int InputState(int button) const;
    // A tip as the engine names it, on the thread it calls on: the button it
    // belongs to and its text (none: an existing tool empties, none is added).
    struct NamedTip {
        int toolId;
        int button;
        bool named;
        QString text;
    };
    // Taken before the names of a PostTips are read.
    std::uint64_t BeginTipRead() { return tipReads_.Begin(); }
    // The tips given replace or add their tools on the GUI thread (queued
    // from any other), unless a later read's tips already stand there.
    void PostTips(std::vector<NamedTip> tips, std::uint64_t read);
    // Replaces the text of tool id or, with a text, adds the tool (GUI thread).
    void SetTip(int toolId, const QRect& rect, const QString* text);
    void ClearTips();
    void SetButtonRect(int button, const QRect& rect) { rects_[static_cast<std::size_t>(button)] = rect; }
    // Draws a glyph at its own size.
    void DrawGlyph(QPainter& painter, int glyph, int x, int y) const;
    void DrawGlyphLabel(QPainter& painter, int button, int glyph, bool right) const;
    void DrawState(QPainter& painter, int button, int state) const;
    // 0..3: bit 0 pressed, bit 1 LED.
    int StateByte(int button) const { return (IsPressed(button) ? 1 : 0) | (IsLedOn(button) ? 2 : 0); }

private:
    void Hold();
    void Beep();

    buttons::PictureSet pictureSet_;
    const buttons::CButtonPictures* pictures_;
    // Mutable: the face's const queries (shown buttons, input states) ask the engine.
    mutable CEngineLink<IDeviceEngine> engine_;
    std::atomic<int> deviceType_;
    bool beep_ = false;
    std::array<int16_t, kMaxButtons> modes_{};
    uint8_t noHoldMask_ = 0;
    int shortPressMs_ = kDefaultShortPressMs;
    int longPressMs_ = kDefaultLongPressMs;
    int pressed_ = -1;
    std::array<QRect, kMaxButtons> rects_{};
    // Pressed flags on the GUI thread, LED flags from the firmware: apart.
    std::array<std::atomic<bool>, kMaxButtons> pressedFlags_{};
    std::array<std::atomic<bool>, kMaxButtons> ledFlags_{};
    int beeps_ = 0;
    struct Tip {
        QRect rect;
        QString text;
    };
    std::map<int, Tip> tips_;
    CNameReads tipReads_;
};

// UI kind 2: push-button panels, input units, the switch interface, EnOcean.
class CButtonUI final : public CPushButtonCore, public IButtonUI {
public:
    static constexpr int kUiKind = UIType::Button;
    // Before the engine sets them (the EnOcean engines never do): a short
    // press time hold, so a click is a click.
    static constexpr int16_t kInitialMode = 2;

    CButtonUI(QWidget* owner, IDeviceViewsHost* host);
    ~CButtonUI() override;

    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    void UpdateToolTips(int item) override;

    // ---- IButtonUI, as the engine calls it ----
    void Attach(IDeviceEngine* engine) override;
    void SetCaptionText(const std::string& text) override { views::CQuorellUI::SetCaptionText(text); }
    void SetDeviceType(int deviceType) override;
    void SetLedState(uint16_t leds) override;
    void SetButtonModes(std::span<const uint16_t, 8> modes, uint16_t noHoldMask) override;
    void SetPressTimes(int longSeconds, int shortSeconds) override;
    void Redraw() override { RequestRepaint(); }

    // ---- the type's facts ----
    const buttons::PanelRow& Row() const { return buttons::FindPanelRow(GetDeviceTypeId()); }
    bool IsButtonShown(int button) const;
    // The spot button i lights, or -1.
    int ButtonToLedSpot(int button) const;
    // The state picture of a button, or -1.
    int GetButtonBitmap(int button) const;
    // Input units: an edge input (two sub-devices) rather than a button input.
    bool IsEdgeInput(int input) const;

protected:
    int ButtonCount() const override { return buttons::kPanelButtons; }
    bool HitTest(int button, int x, int y) const override;
    int ButtonToSubDevice(int button) override;
    void AfterRelease(int button) override;
    IQuorellUI& EngineFace() override { return *this; }

private:
    void BuildLayout();
    void DrawLabel(QPainter& painter, int button, const buttons::Label& label) const;
    void DrawChevron(QPainter& painter, const QRect& rect, bool up, bool bold) const;
    void DrawSpots(QPainter& painter) const;
    int MapKeyToInput(int key) const;
};

}  // namespace views

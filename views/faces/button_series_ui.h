#pragma once

// The faces of the 53x (UI kind 3) and 92x (UI kind 4) panel series: up to
// ten 20 x 20 buttons on a white panel with a glyph left of each, on the
// push-button core. One class for both: a series is its profile row of
// views/button_layouts.h (its types' layouts and labels, its initial type, its
// names before the buttons') and a picture set of its own, given when the face
// is made. Any button below the type's count
// can be pressed when the engine gives it an input type; its sub-device is
// its index. The LED word is the core's 32 bits: buttons 8 and 9 light from
// bits 16 and 17.

#include "views/faces/button_ui.h"

namespace views {

class CButtonSeriesFace : public CPushButtonCore {
public:
    CButtonSeriesFace(QWidget* owner, IDeviceViewsHost* host, const buttons::SeriesProfile& profile,
                      buttons::PictureSet pictures);

    void Draw(QPainter& painter, const QRect& client, const QRect& update) override;
    int GetButtonCount() const { return count_.load(); }
    // The glyph left of a button, or -1.
    int GetLabelGlyph(int button) const;
    // S0..S3 by the state byte; -1 without an engine or beyond the count.
    int GetButtonBitmap(int button) const;
    const buttons::SeriesProfile& Profile() const { return profile_; }

protected:
    int ButtonCount() const override { return count_.load(); }
    bool HitTest(int button, int x, int y) const override;
    void UpdateTips(int item);
    void ChangeType(int deviceType);
    void TakeLeds(uint32_t leds) { StoreLeds(leds, count_.load()); }
    void TakeModes(std::span<const uint16_t> modes, uint16_t noHoldMask) {
        StoreModes(modes, count_.load(), noHoldMask);
    }

private:
    void BuildLayout();

    const buttons::SeriesProfile& profile_;
    std::atomic<int> count_{0};
};

class CButtonSeriesUI final : public CButtonSeriesFace, public IPanelSeriesUI {
public:
    CButtonSeriesUI(QWidget* owner, IDeviceViewsHost* host, const buttons::SeriesProfile& profile,
                    buttons::PictureSet pictures)
        : CButtonSeriesFace(owner, host, profile, pictures) {}
    void Attach(IDeviceEngine* engine) override {
        if (engine) {
            (void)AttachEngine(engine);
        } else {
            ForgetEngine();
        }
    }
    void SetCaptionText(const std::string& text) override { views::CQuorellUI::SetCaptionText(text); }
    void UpdateToolTips(int item) override { UpdateTips(item); }
    void SetDeviceType(int deviceType) override { ChangeType(deviceType); }
    void SetLedState(uint32_t leds) override { TakeLeds(leds); }
    void SetButtonModes(std::span<const uint16_t> modes, uint16_t noHoldMask) override {
        TakeModes(modes, noHoldMask);
    }
    void SetPressTimes(int longSeconds, int shortSeconds) override {
        StorePressTimes(longSeconds, shortSeconds);
    }

    // While the interface part still exists, so the engine forgets this face.
    ~CButtonSeriesUI() override { Detach(); }

protected:
    IQuorellUI& EngineFace() override { return *this; }
};

}  // namespace views

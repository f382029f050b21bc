// The window's desktop handlers: the notification-area icon
// and the volume hover colours.
#include <QSystemTrayIcon>

#include "ui/DesktopIntegration.h"
#include "ui/RadioZorviForm.h"

namespace {

// The framework's colour values: red in the low byte, blue in the high one.
constexpr QColor FromColorValue(unsigned value) {
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

constexpr unsigned kHighlightColour = 8800542;  // RGB 30, 73, 134
constexpr unsigned kNormalColour = 9982754;     // RGB 34, 83, 152

}  // namespace

void TRadioZorviForm::ApplicationEventsMinimize() { zorvi::ui::MinimizeToTray(this, TrayIcon); }

void TRadioZorviForm::TrayIconDblClick() {
    zorvi::ui::RestoreFromTray(this, TrayIcon, LMDTrackBar);
}

void TRadioZorviForm::HighlightVolume() {
    zorvi::ui::SetVolumeColour(LMDTrackBar, lblGlosnosc, FromColorValue(kHighlightColour));
}

void TRadioZorviForm::UnhighlightVolume() {
    zorvi::ui::SetVolumeColour(LMDTrackBar, lblGlosnosc, FromColorValue(kNormalColour));
}

void TRadioZorviForm::lblGlosnoscMouseEnter(QObject*) { HighlightVolume(); }

void TRadioZorviForm::lblGlosnoscMouseLeave(QObject*) { UnhighlightVolume(); }

void TRadioZorviForm::TrackBarMouseEnter(QObject*) { HighlightVolume(); }

void TRadioZorviForm::TrackBarMouseLeave(QObject*) { UnhighlightVolume(); }

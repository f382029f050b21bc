#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <span>
#include <variant>
#include <vector>

#include "ui/ArtworkPreload.h"

class DoubleClickLabel;
class NeedleMeter;
class PictureButton;
class QLabel;
class QWidget;
class SegmentLevelBar;
class TickSlider;

namespace zorvi::ui {

// The window's controls as the layout makes them, in creation order (later ones lie above
// earlier ones).
struct WindowControls {
    PictureButton* background = nullptr;
    PictureButton* playButton = nullptr;
    PictureButton* stopButton = nullptr;
    PictureButton* muteButton = nullptr;    // the speaker: silences the sound
    PictureButton* unmuteButton = nullptr;  // shown while muted, in the speaker's place
    QLabel* titleLabel = nullptr;
    QLabel* stationLabel = nullptr;
    DoubleClickLabel* bitrateLabel = nullptr;
    QLabel* volumeLabel = nullptr;
    QLabel* streamIdLabel = nullptr;
    NeedleMeter* leftMeter = nullptr;
    NeedleMeter* rightMeter = nullptr;
    PictureButton* logo = nullptr;
    PictureButton* volumeUpButton = nullptr;
    PictureButton* volumeDownButton = nullptr;
    SegmentLevelBar* leftLevelBar = nullptr;
    SegmentLevelBar* rightLevelBar = nullptr;
    PictureButton* visualizerButton = nullptr;
    TickSlider* volumeSlider = nullptr;
};

// The window's client area.
inline constexpr int kClientWidth = 600;
inline constexpr int kClientHeight = 368;

enum class ControlKind {
    Picture,        // a picture stretched to its box
    FittedPicture,  // a picture fitted to its box keeping proportions
    Label,
    BitrateLabel,  // a label that reports double-clicks
    Meter,         // a needle meter over 0..100
    LevelBar,      // a segment bar over 0..100
    Slider,        // the volume slider
};

struct FontSpec {
    const char* family = nullptr;  // null: the control keeps the window's font
    int pixelSize = 0;
    bool bold = false;
};

// Where a row's control goes in WindowControls; its type is the control's class.
using ControlSlot =
    std::variant<PictureButton * WindowControls::*, QLabel * WindowControls::*,
                 DoubleClickLabel * WindowControls::*, NeedleMeter * WindowControls::*,
                 SegmentLevelBar * WindowControls::*, TickSlider * WindowControls::*>;

// One control of the window, in creation order (later ones lie above earlier ones).
struct ControlSpec {
    const char* name;  // the object name, which tests and assistive technology see
    ControlSlot slot;
    ControlKind kind;
    QRect geometry;
    FontSpec font;
    QColor colour;  // text colour; the slider's colour; invalid: inherited
    bool visible;
    const char* toolTip;         // UTF-8; null: none
    const char* accessibleName;  // UTF-8; null: none
    const char* content;         // UTF-8: the picture's path, the label's text or the caption
    Qt::Alignment alignment;     // labels only
    bool wordWrap;               // labels only
};

// Makes every control of the table as a child of `window`.
WindowControls CreateWindowControls(QWidget* window);

// The window's pictures, for decoding ahead of the window.
std::vector<ArtworkPreload::Picture> WindowArtwork();

// The font of a row, with the fallbacks used where the family is missing.
QFont LayoutFont(const FontSpec& spec);
// Sets the colour a widget draws its text in.
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace zorvi::ui

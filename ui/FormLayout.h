#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <span>
#include <vector>

#include "ui/ArtworkPreload.h"

class QWidget;

namespace zorvi::ui {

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

// One control of the window, in creation order (later ones lie above earlier ones).
struct ControlSpec {
    const char* name;  // the object name, the same as the window's member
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

// The window's controls.
std::span<const ControlSpec> FormControls();

// The window's pictures, for decoding ahead of the window.
std::vector<ArtworkPreload::Picture> FormArtwork();

// Creates the control a row describes as a child of `parent`, named after the row.
QWidget* CreateControl(const ControlSpec& spec, QWidget* parent);

// The font of a row, with the fallbacks used where the family is missing.
QFont LayoutFont(const FontSpec& spec);
// Sets the colour a widget draws its text in.
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace zorvi::ui

/*
 * Builds the window's controls from one static table. FormControls() exposes the rows, and
 * CreateControl() turns a row into a widget: Make() picks the class by kind, then the properties
 * common to all kinds are applied, then those of the kind. FormArtwork() reads the same rows to
 * list the pictures for ArtworkPreload, so a path or box changed in the table changes for both.
 */
#include "ui/FormLayout.h"

#include <QLabel>
#include <QPalette>
#include <QString>

#include "ui/RadioZorviForm.h"
#include "ui/TImage.h"
#include "ui/widgets/TVrLevelBar.h"
#include "ui/widgets/TVrMeter.h"

namespace zorvi::ui {
namespace {

const QColor kLabelText{255, 255, 255};
const QColor kSidText{192, 192, 192};
const QColor kBtnFace{240, 240, 240};
const QColor kSliderColour{34, 83, 152};
// Default-constructed and therefore invalid, which CreateControl() takes as "leave the palette
// alone".
const QColor kNone;

// For rows that set no font: CreateControl() calls setFont() only when a family is given.
constexpr FontSpec kNoFont{};
constexpr FontSpec kText{"Segoe UI", 11};
constexpr FontSpec kTitle{"Segoe UI", 13, true};
constexpr FontSpec kStation{"Tahoma", 13, true};
constexpr FontSpec kCaption{"Segoe UI", 14};

constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
// For the rows that are not labels; only SetUpLabel() reads the alignment.
constexpr Qt::Alignment kNoAlignment{};

using K = ControlKind;

// One control to a row; clang-format would spread each row over eleven lines.
// clang-format off
const ControlSpec kControls[] = {
    // name, kind, geometry, font, colour, visible, tool tip, accessible name, content,
    // alignment, word wrap
    {"ImageBackground", K::Picture, {0, 0, kClientWidth, 338}, kNoFont, kNone, true, nullptr,
     nullptr, ":/artwork/background.jpg", kNoAlignment, false},
    {"ImagePlay", K::Picture, {584, 10, 15, 15}, kNoFont, kNone, true, "Odtwarzaj", "Odtwarzaj",
     ":/artwork/play.png", kNoAlignment, false},
    {"ImageStop", K::Picture, {584, 40, 15, 15}, kNoFont, kNone, true, "Zatrzymaj odtwarzanie",
     "Zatrzymaj", ":/artwork/stop.png", kNoAlignment, false},
    {"ImageSpeaker", K::Picture, {584, 70, 15, 15}, kNoFont, kNone, true, "Wycisz dźwięk",
     "Wycisz", ":/artwork/speaker.png", kNoAlignment, false},
    {"ImageMute", K::Picture, {584, 70, 15, 15}, kNoFont, kNone, false, "Włącz dźwięk",
     "Włącz dźwięk", ":/artwork/mute.png", kNoAlignment, false},
    {"LabelTytulUtworu", K::Label, {0, 125, 460, 26}, kTitle, kLabelText, true, nullptr, nullptr,
     "Tytuł utworu", kCentred, true},
    {"LabelNazwaRadia", K::Label, {235, 20, 175, 46}, kStation, kLabelText, true, nullptr,
     nullptr, "Nazwa radia", kCentred, true},
    {"LabelPrzeplywnosc", K::BitrateLabel, {232, 80, 225, 26}, kText, kLabelText, true, nullptr,
     nullptr, "Przepływność", kCentred, true},
    {"lblGlosnosc", K::Label, {565, 273, 36, 30}, kText, kLabelText, true, nullptr, nullptr,
     "100%", kCentred, false},
    {"lblsid", K::Label, {501, 160, 10, 13}, kText, kSidText, true, nullptr, nullptr, nullptr,
     Qt::AlignHCenter | Qt::AlignTop, false},
    {"VrMeterLeft", K::Meter, {0, 233, 240, 105}, kCaption, kBtnFace, true, nullptr,
     "Lewy kanał", "Lewy", kNoAlignment, false},
    {"VrMeterRight", K::Meter, {240, 233, 240, 105}, kCaption, kBtnFace, true, nullptr,
     "Prawy kanał", "Prawy", kNoAlignment, false},
    {"ImageLogo", K::FittedPicture, {24, 20, 200, 97}, kNoFont, kNone, true, nullptr, nullptr,
     ":/artwork/logo.png", kNoAlignment, false},
    {"ImageVolumeUp", K::Picture, {584, 100, 15, 15}, kNoFont, kNone, true, "Zwiększ głośność",
     "Głośniej", ":/artwork/volume_up.png", kNoAlignment, false},
    {"ImageVolumeDown", K::Picture, {584, 130, 15, 15}, kNoFont, kNone, true,
     "Zmniejsz głośność", "Ciszej", ":/artwork/volume_down.png", kNoAlignment, false},
    {"VrLevelBarLeft", K::LevelBar, {45, 260, 400, 15}, kNoFont, kNone, false, nullptr,
     "Lewy kanał", nullptr, kNoAlignment, false},
    {"VrLevelBarRight", K::LevelBar, {45, 290, 400, 15}, kNoFont, kNone, false, nullptr,
     "Prawy kanał", nullptr, kNoAlignment, false},
    {"ImageVisualizer", K::Picture, {585, 160, 15, 15}, kNoFont, kNone, true, "Wizualizator",
     "Przełącz wskaźniki", ":/artwork/visualizer.png", kNoAlignment, false},
    {"LMDTrackBar", K::Slider, {0, 338, kClientWidth, 30}, kNoFont, kSliderColour, true, nullptr,
     "Głośność", nullptr, kNoAlignment, false},
};
// clang-format on

QString Text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

void SetUpLabel(QLabel* label, const ControlSpec& spec) {
    label->setText(Text(spec.content));
    label->setAlignment(spec.alignment);
    label->setWordWrap(spec.wordWrap);
    // With no background of its own painted, the label lets the picture behind it show through.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    // QLabel's default guesses the format from the text, so a title containing `<b>` could be
    // rendered as markup instead of shown as written.
    label->setTextFormat(Qt::PlainText);
}

// The row supplies only the colour here; steps, margins and tick measures are fixed in this
// function. The colour goes to the slider's own setter, which is why CreateControl() keeps it out
// of the palette.
void SetUpSlider(TLMDTrackBar* slider, const ControlSpec& spec) {
    slider->setLineSize(1);
    slider->setPageSize(5);
    slider->setColor(spec.colour);
    slider->setMargin(5);
    slider->setTrackWidth(8);
    slider->setTrackColor(Qt::white);
    slider->setTickGap(2);
    slider->setTickLength(4);
    slider->setTickColor(QColor(128, 128, 128));  // clGray
    slider->setThumbColor(kBtnFace);
    // Takes the keyboard focus both by Tab and by a click.
    slider->setFocusPolicy(Qt::StrongFocus);
}

// The class made here must match the static_cast for the same kind in CreateControl(). Both label
// kinds are cast to QLabel there, so the bitrate label's class has to derive from it.
QWidget* Make(const ControlSpec& spec, QWidget* parent) {
    switch (spec.kind) {
        case K::Picture:
        case K::FittedPicture:
            return new TImage(parent);
        case K::Label:
            return new QLabel(parent);
        case K::BitrateLabel:
            return new TDblClickLabel(parent);
        case K::Meter:
            return new TVrMeter(parent);
        case K::LevelBar:
            return new TVrLevelBar(parent);
        case K::Slider:
            return new TLMDTrackBar(parent);
    }
    // Reached only by a value outside the listed kinds. A new kind needs a case here, since
    // CreateControl() uses the result without testing it.
    return nullptr;
}

}  // namespace

// The span views a static array, so it stays valid for the whole run and its rows keep the table's
// order.
std::span<const ControlSpec> FormControls() { return kControls; }

// Hidden pictures are listed as well. The play icon, for example, has a 15 x 15 box and is not
// proportional; at a pixel ratio of 1 it is decoded to 15 x 15 and looked up as
// `:/renditions/15x15/play.png`. The logo is proportional, so its 200 x 97 box is only an upper
// limit.
std::vector<ArtworkPreload::Picture> FormArtwork() {
    std::vector<ArtworkPreload::Picture> pictures;
    for (const ControlSpec& spec : kControls)
        if (spec.kind == K::Picture || spec.kind == K::FittedPicture)
            pictures.push_back(
                {Text(spec.content), spec.geometry.size(), spec.kind == K::FittedPicture});
    return pictures;
}

// The families after the first are fallbacks, tried in order where the named one is not installed.
// The size is in pixels, not points, so the text keeps its proportion to the fixed control
// geometry whatever the screen's DPI.
QFont LayoutFont(const FontSpec& spec) {
    QFont font;
    font.setFamilies({QString::fromUtf8(spec.family), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(spec.pixelSize);
    font.setBold(spec.bold);
    return font;
}

// Starts from the widget's present palette so that the other roles keep their colours. QLabel
// draws its text with WindowText; Text is the role Qt uses for text on Base backgrounds.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The parent owns the returned widget and deletes it with its other children. The geometry is in
// the parent's coordinates and no layout manages it, so the control stays where the table puts it.
QWidget* CreateControl(const ControlSpec& spec, QWidget* parent) {
    QWidget* control = Make(spec, parent);
    control->setObjectName(QString::fromLatin1(spec.name));
    control->setGeometry(spec.geometry);
    if (spec.toolTip) control->setToolTip(Text(spec.toolTip));
    if (spec.accessibleName) control->setAccessibleName(Text(spec.accessibleName));
    if (spec.font.family) control->setFont(LayoutFont(spec.font));
    if (spec.colour.isValid() && spec.kind != K::Slider) SetTextColour(control, spec.colour);

    // These casts are unchecked and rest on Make() having used the same kind. A picture row's
    // content is a resource path, while for labels and meters it is the text to show.
    switch (spec.kind) {
        case K::Picture:
            static_cast<TImage*>(control)->setStretched(Text(spec.content));
            break;
        case K::FittedPicture:
            static_cast<TImage*>(control)->setProportional(Text(spec.content));
            break;
        case K::Label:
        case K::BitrateLabel:
            SetUpLabel(static_cast<QLabel*>(control), spec);
            break;
        // The 0 to 100 range is set here rather than in the table, and the level bars below get
        // the same one, so one level reads alike on either display.
        case K::Meter: {
            auto* meter = static_cast<TVrMeter*>(control);
            meter->setMinValue(0);
            meter->setMaxValue(100);
            meter->setCaption(Text(spec.content));
            break;
        }
        case K::LevelBar: {
            auto* bar = static_cast<TVrLevelBar*>(control);
            bar->setMinValue(0);
            bar->setMaxValue(100);
            break;
        }
        case K::Slider:
            SetUpSlider(static_cast<TLMDTrackBar*>(control), spec);
            break;
    }
    // An explicit hide() keeps the control hidden when its parent is shown, as for the mute
    // picture, which shares the speaker's place at 584, 70. The others appear along with the
    // parent if it is not visible yet; a child added to a visible parent would need its own
    // show().
    if (!spec.visible) control->hide();
    return control;
}

}  // namespace zorvi::ui

/*
 * Builds the window's controls from the constant table kControls, one row to a control.
 * CreateWindowControls walks the table: Make creates an object of the class the row's slot points
 * to and stores it in WindowControls, then SetUp applies the row's geometry, texts, font and
 * colour and the settings of its kind. WindowArtwork reads the same rows, so a picture's path and
 * size are written in one place. A row's kind and slot must agree, because Make goes by the slot
 * and SetUp casts by the kind.
 */
#include "ui/WindowLayout.h"

#include <QLabel>
#include <QPalette>
#include <QString>
#include <type_traits>

#include "ui/Accessibility.h"
#include "ui/DoubleClickLabel.h"
#include "ui/PictureButton.h"
#include "ui/widgets/NeedleMeter.h"
#include "ui/widgets/SegmentLevelBar.h"
#include "ui/widgets/TickSlider.h"

namespace zorvi::ui {
namespace {

const QColor kLabelText{255, 255, 255};
const QColor kSidText{192, 192, 192};
const QColor kBtnFace{240, 240, 240};
const QColor kSliderColour{34, 83, 152};
// A default QColor is invalid; SetUp tests isValid() and then leaves the control's palette alone.
const QColor kNone;

// The null family makes SetUp skip setFont, so the pixel size of 0 is not applied.
constexpr FontSpec kNoFont{};
constexpr FontSpec kText{"Segoe UI", 11};
constexpr FontSpec kTitle{"Segoe UI", 13, true};
constexpr FontSpec kStation{"Tahoma", 13, true};
constexpr FontSpec kCaption{"Segoe UI", 14};

constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr Qt::Alignment kNoAlignment{};

using K = ControlKind;
using W = WindowControls;

// One control to a row; clang-format would spread each row over eleven lines.
// clang-format off
const ControlSpec kControls[] = {
    // name, slot, kind, geometry, font, colour, visible, tool tip, accessible name, content,
    // alignment, word wrap
    {"ImageBackground", &W::background, K::Picture, {0, 0, kClientWidth, 338}, kNoFont, kNone, true, nullptr,
     nullptr, ":/artwork/background.jpg", kNoAlignment, false},
    {"ImagePlay", &W::playButton, K::Picture, {584, 10, 15, 15}, kNoFont, kNone, true, "Odtwarzaj", "Odtwarzaj",
     ":/artwork/play.png", kNoAlignment, false},
    {"ImageStop", &W::stopButton, K::Picture, {584, 40, 15, 15}, kNoFont, kNone, true, "Zatrzymaj odtwarzanie",
     "Zatrzymaj", ":/artwork/stop.png", kNoAlignment, false},
    {"ImageSpeaker", &W::muteButton, K::Picture, {584, 70, 15, 15}, kNoFont, kNone, true, "Wycisz dźwięk",
     "Wycisz", ":/artwork/speaker.png", kNoAlignment, false},
    {"ImageMute", &W::unmuteButton, K::Picture, {584, 70, 15, 15}, kNoFont, kNone, false, "Włącz dźwięk",
     "Włącz dźwięk", ":/artwork/mute.png", kNoAlignment, false},
    {"LabelTytulUtworu", &W::titleLabel, K::Label, {0, 125, 460, 26}, kTitle, kLabelText, true, nullptr, nullptr,
     "Tytuł utworu", kCentred, true},
    {"LabelNazwaRadia", &W::stationLabel, K::Label, {235, 20, 175, 46}, kStation, kLabelText, true, nullptr,
     nullptr, "Nazwa radia", kCentred, true},
    {"LabelPrzeplywnosc", &W::bitrateLabel, K::BitrateLabel, {232, 80, 225, 26}, kText, kLabelText, true, nullptr,
     nullptr, "Przepływność", kCentred, true},
    {"lblGlosnosc", &W::volumeLabel, K::Label, {565, 273, 36, 30}, kText, kLabelText, true, nullptr, nullptr,
     "100%", kCentred, false},
    {"lblsid", &W::streamIdLabel, K::Label, {501, 160, 10, 13}, kText, kSidText, true, nullptr, nullptr, nullptr,
     Qt::AlignHCenter | Qt::AlignTop, false},
    {"VrMeterLeft", &W::leftMeter, K::Meter, {0, 233, 240, 105}, kCaption, kBtnFace, true, nullptr,
     "Lewy kanał", "Lewy", kNoAlignment, false},
    {"VrMeterRight", &W::rightMeter, K::Meter, {240, 233, 240, 105}, kCaption, kBtnFace, true, nullptr,
     "Prawy kanał", "Prawy", kNoAlignment, false},
    {"ImageLogo", &W::logo, K::FittedPicture, {24, 20, 200, 97}, kNoFont, kNone, true, nullptr, nullptr,
     ":/artwork/logo.png", kNoAlignment, false},
    {"ImageVolumeUp", &W::volumeUpButton, K::Picture, {584, 100, 15, 15}, kNoFont, kNone, true, "Zwiększ głośność",
     "Głośniej", ":/artwork/volume_up.png", kNoAlignment, false},
    {"ImageVolumeDown", &W::volumeDownButton, K::Picture, {584, 130, 15, 15}, kNoFont, kNone, true,
     "Zmniejsz głośność", "Ciszej", ":/artwork/volume_down.png", kNoAlignment, false},
    {"VrLevelBarLeft", &W::leftLevelBar, K::LevelBar, {45, 260, 400, 15}, kNoFont, kNone, false, nullptr,
     "Lewy kanał", nullptr, kNoAlignment, false},
    {"VrLevelBarRight", &W::rightLevelBar, K::LevelBar, {45, 290, 400, 15}, kNoFont, kNone, false, nullptr,
     "Prawy kanał", nullptr, kNoAlignment, false},
    {"ImageVisualizer", &W::visualizerButton, K::Picture, {585, 160, 15, 15}, kNoFont, kNone, true, "Wizualizator",
     "Przełącz wskaźniki", ":/artwork/visualizer.png", kNoAlignment, false},
    {"LMDTrackBar", &W::volumeSlider, K::Slider, {0, 338, kClientWidth, 30}, kNoFont, kSliderColour, true, nullptr,
     "Głośność", nullptr, kNoAlignment, false},
};
// clang-format on

QString Text(const char* utf8) { return utf8 ? QString::fromUtf8(utf8) : QString(); }

void SetUpLabel(QLabel* label, const ControlSpec& spec) {
    label->setText(Text(spec.content));
    label->setAlignment(spec.alignment);
    label->setWordWrap(spec.wordWrap);
    // With no background of its own, the label lets the picture beneath it show through.
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    // Text that looks like HTML is shown as typed, also when it is set later.
    label->setTextFormat(Qt::PlainText);
}

// Of the row only the colour is used here; the sizes and the other colours are fixed values.
void SetUpSlider(TickSlider* slider, const ControlSpec& spec) {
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
    // Focus comes by Tab as well as by click, so the slider can be reached from the keyboard.
    slider->setFocusPolicy(Qt::StrongFocus);
}

// Makes the row's control, of the class its slot holds, and stores it there.
QWidget* Make(const ControlSpec& spec, WindowControls& controls, QWidget* parent) {
    // The lambda is instantiated for each alternative of ControlSlot, and Control is the class
    // that member points to: &W::leftMeter gives NeedleMeter, &W::bitrateLabel gives
    // DoubleClickLabel. A new class of control therefore needs its own alternative in ControlSlot
    // and a constructor that takes the parent widget.
    return std::visit(
        [&](auto slot) -> QWidget* {
            using Control =
                std::remove_pointer_t<std::remove_reference_t<decltype(controls.*slot)>>;
            // The parent owns the control; WindowControls holds plain pointers and deletes
            // nothing.
            auto* control = new Control(parent);
            controls.*slot = control;
            return control;
        },
        spec.slot);
}

}  // namespace

std::vector<ArtworkPreload::Picture> WindowArtwork() {
    std::vector<ArtworkPreload::Picture> pictures;
    // Visibility is not tested, so the picture of ImageMute, which starts hidden, is listed too.
    // The last field is true for a picture that keeps its proportions, as ImageLogo does.
    for (const ControlSpec& spec : kControls)
        if (spec.kind == K::Picture || spec.kind == K::FittedPicture)
            pictures.push_back(
                {Text(spec.content), spec.geometry.size(), spec.kind == K::FittedPicture});
    return pictures;
}

// Needs a family and a positive pixel size; SetUp calls it only for rows that name a family.
QFont LayoutFont(const FontSpec& spec) {
    QFont font;
    font.setFamilies({QString::fromUtf8(spec.family), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
    // Pixels rather than points: the rows' boxes are fixed in pixels, and a size in points would
    // grow or shrink against them with the screen's DPI.
    font.setPixelSize(spec.pixelSize);
    font.setBold(spec.bold);
    return font;
}

// Works on a copy of the widget's palette, so the other roles keep their colours. WindowText is
// the role NeedleMeter draws its numbers and caption in. Setting the palette sends the widget a
// PaletteChange event, on which the meter drops its cached scale and draws it again in the new
// colour.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

namespace {

void SetUp(const ControlSpec& spec, QWidget* control) {
    control->setObjectName(QString::fromLatin1(spec.name));
    control->setGeometry(spec.geometry);
    if (spec.toolTip) control->setToolTip(Text(spec.toolTip));
    if (spec.accessibleName) control->setAccessibleName(Text(spec.accessibleName));
    if (spec.font.family) control->setFont(LayoutFont(spec.font));
    // The slider's colour is no text colour; SetUpSlider hands it to setColor instead.
    if (spec.colour.isValid() && spec.kind != K::Slider) SetTextColour(control, spec.colour);

    // The casts are unchecked. A row of kind K::Meter whose slot is a QLabel member would still
    // compile, and NeedleMeter's methods would then run on a label.
    switch (spec.kind) {
        case K::Picture:
            static_cast<PictureButton*>(control)->setStretched(Text(spec.content));
            break;
        case K::FittedPicture:
            static_cast<PictureButton*>(control)->setProportional(Text(spec.content));
            break;
        case K::Label:
        case K::BitrateLabel:
            SetUpLabel(static_cast<QLabel*>(control), spec);
            break;
        case K::Meter: {
            auto* meter = static_cast<NeedleMeter*>(control);
            // DisplayRange already starts at 0..100, so on a new meter these two calls change
            // nothing and cause no repaint; they keep the layout independent of that default.
            meter->setMinValue(0);
            meter->setMaxValue(100);
            meter->setCaption(Text(spec.content));
            break;
        }
        case K::LevelBar: {
            auto* bar = static_cast<SegmentLevelBar*>(control);
            bar->setMinValue(0);
            bar->setMaxValue(100);
            break;
        }
        case K::Slider:
            SetUpSlider(static_cast<TickSlider*>(control), spec);
            break;
    }
    // Showing the window shows its children too, except those hidden explicitly. This call is what
    // keeps ImageMute and the two level bars out of sight at the start.
    if (!spec.visible) control->hide();
}

}  // namespace

WindowControls CreateWindowControls(QWidget* window) {
    // Before the first control: assistive technology that is listening asks for each control's
    // interface as it is made, and keeps the first one it got.
    InstallAccessibility();
    WindowControls controls;
    // Qt stacks a new child above its older siblings, so the order of rows matters:
    // ImageBackground must stay first, or it would cover the controls made before it.
    for (const ControlSpec& spec : kControls) SetUp(spec, Make(spec, controls, window));
    return controls;
}

}  // namespace zorvi::ui

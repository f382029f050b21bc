/*
 * Holds the light and dark styles and applies one of them to the whole application. StyleName maps
 * a Look to a row of the style table, and TrySetStyle finds the row by name, builds its palette
 * from the shared colour table, then sets palette and style sheet and records the name. Fusion is
 * installed once, on the first change that manages to create it. The recorded name and the Fusion
 * flag are unlocked statics, so calls must stay on one thread.
 */
#include "theme/Styles.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The palette is a function so that no QPalette is built during static initialisation, only when
// the style is applied.
struct StyleDefinition {
    const char* name;
    QPalette (*palette)();
    const char* styleSheet;
};

// One row per palette entry, with its light and its dark colour. Rows marked
// kNormal set the active and the inactive group alike.
constexpr int kNormal = -1;

// The group is an int because kNormal, -1, is not a QPalette::ColorGroup value; PaletteFor casts
// it back only for the other rows.
struct PaletteEntry {
    int group;  // a QPalette::ColorGroup, or kNormal
    QPalette::ColorRole role;
    QRgb light;
    QRgb dark;
};

// Rows are applied from top to bottom and a later one wins, so the Inactive rows must follow the
// kNormal rows they override. Light Highlight, for example, is first 0, 120, 215 in both groups,
// then becomes 204, 232, 255 for inactive windows, where HighlightedText turns black to stay
// readable.
constexpr PaletteEntry kPaletteEntries[] = {
    {kNormal, QPalette::Window, qRgb(240, 240, 240), qRgb(32, 32, 32)},
    {kNormal, QPalette::WindowText, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    {kNormal, QPalette::Base, qRgb(255, 255, 255), qRgb(43, 43, 43)},
    {kNormal, QPalette::AlternateBase, qRgb(245, 245, 245), qRgb(50, 50, 50)},
    {kNormal, QPalette::ToolTipBase, qRgb(255, 255, 255), qRgb(43, 43, 43)},
    {kNormal, QPalette::ToolTipText, qRgb(87, 87, 87), qRgb(255, 255, 255)},
    {kNormal, QPalette::PlaceholderText, qRgb(109, 109, 109), qRgb(157, 157, 157)},
    {kNormal, QPalette::Text, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    {kNormal, QPalette::Button, qRgb(225, 225, 225), qRgb(45, 45, 45)},
    {kNormal, QPalette::ButtonText, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    {kNormal, QPalette::BrightText, qRgb(255, 255, 255), qRgb(255, 153, 164)},
    {kNormal, QPalette::Light, qRgb(255, 255, 255), qRgb(70, 70, 70)},
    {kNormal, QPalette::Midlight, qRgb(227, 227, 227), qRgb(58, 58, 58)},
    {kNormal, QPalette::Mid, qRgb(160, 160, 160), qRgb(40, 40, 40)},
    {kNormal, QPalette::Dark, qRgb(105, 105, 105), qRgb(20, 20, 20)},
    {kNormal, QPalette::Shadow, qRgb(64, 64, 64), qRgb(0, 0, 0)},
    {kNormal, QPalette::Highlight, qRgb(0, 120, 215), qRgb(0, 103, 192)},
    {kNormal, QPalette::HighlightedText, qRgb(255, 255, 255), qRgb(255, 255, 255)},
    {kNormal, QPalette::Link, qRgb(0, 102, 204), qRgb(153, 235, 255)},
    {kNormal, QPalette::LinkVisited, qRgb(102, 0, 153), qRgb(204, 170, 255)},
    {QPalette::Inactive, QPalette::Highlight, qRgb(204, 232, 255), qRgb(61, 61, 61)},
    {QPalette::Inactive, QPalette::HighlightedText, qRgb(0, 0, 0), qRgb(255, 255, 255)},
    {QPalette::Disabled, QPalette::Window, qRgb(240, 240, 240), qRgb(32, 32, 32)},
    {QPalette::Disabled, QPalette::WindowText, qRgb(109, 109, 109), qRgb(120, 120, 120)},
    {QPalette::Disabled, QPalette::Text, qRgb(109, 109, 109), qRgb(120, 120, 120)},
    {QPalette::Disabled, QPalette::ButtonText, qRgb(109, 109, 109), qRgb(120, 120, 120)},
    {QPalette::Disabled, QPalette::Button, qRgb(204, 204, 204), qRgb(40, 40, 40)},
    {QPalette::Disabled, QPalette::Base, qRgb(240, 240, 240), qRgb(32, 32, 32)},
};

// Walks the table once and takes one colour column, so both palettes set exactly the same roles.
// Entries without a row, such as the disabled Highlight, keep what the default-constructed palette
// gives them.
QPalette PaletteFor(bool dark) {
    QPalette p;
    for (const PaletteEntry& entry : kPaletteEntries) {
        const QColor colour(dark ? entry.dark : entry.light);
        if (entry.group == kNormal) {
            p.setColor(QPalette::Active, entry.role, colour);
            p.setColor(QPalette::Inactive, entry.role, colour);
        } else {
            p.setColor(static_cast<QPalette::ColorGroup>(entry.group), entry.role, colour);
        }
    }
    return p;
}

QPalette LightPalette() { return PaletteFor(false); }
QPalette DarkPalette() { return PaletteFor(true); }

// No rule may name QLabel or set a colour for every widget: the window's labels
// keep the colours of their own palettes, and the slider paints itself.
const char* const kLightSheet = R"(
QToolTip { color: #575757; background-color: #ffffff; border: 1px solid #767676; padding: 2px; }
QMessageBox { background-color: #ffffff; }
QMessageBox QPushButton { color: #000000; background-color: #e1e1e1; border: 1px solid #adadad;
    min-width: 66px; min-height: 20px; padding: 1px 6px; }
QMessageBox QPushButton:hover { background-color: #e5f1fb; border-color: #0078d7; }
QMessageBox QPushButton:pressed { background-color: #cce4f7; border-color: #005499; }
QMessageBox QPushButton:default, QMessageBox QPushButton:focus { border: 2px solid #0078d7; }
)";

// Replaces the light sheet as a whole when applied, so it has to carry every selector itself.
const char* const kDarkSheet = R"(
QToolTip { color: #ffffff; background-color: #2b2b2b; border: 1px solid #454545; padding: 2px; }
QMessageBox { background-color: #202020; }
QMessageBox QPushButton { color: #ffffff; background-color: #2d2d2d; border: 1px solid #3f3f3f;
    border-radius: 4px; min-width: 66px; min-height: 20px; padding: 1px 6px; }
QMessageBox QPushButton:hover { background-color: #323232; }
QMessageBox QPushButton:pressed { background-color: #272727; color: #cecece; }
QMessageBox QPushButton:default, QMessageBox QPushButton:focus { border: 1px solid #60cdff; }
)";

// The order matters: StyleName picks row 0 for light and row 1 for dark by index.
const StyleDefinition kStyles[] = {
    {"Light", &LightPalette, kLightSheet},
    {"Dark", &DarkPalette, kDarkSheet},
};

// Gives readers and TrySetStyle the same string, which is empty until the first activation
// succeeds.
QString& ActiveName() {
    static QString name;
    return name;
}

// Compares exactly, including case, so "dark" does not find "Dark". The pointer refers to the
// static table and needs no freeing; null means no such style.
const StyleDefinition* Find(const QString& name) {
    for (const auto& style : kStyles) {
        if (name == QLatin1String(style.name)) return &style;
    }
    return nullptr;
}

}  // namespace

namespace zorvi::theme {

// Any value other than Look::Dark yields the light style's name, so the index stays within the
// table.
QString StyleName(zorvi::theme::Look look) {
    return QString::fromLatin1(kStyles[look == zorvi::theme::Look::Dark ? 1 : 0].name);
}

QStringList StyleNames() {
    QStringList names;
    for (const auto& style : kStyles) names << QString::fromLatin1(style.name);
    return names;
}

QString ActiveStyleName() { return ActiveName(); }

bool TrySetStyle(const QString& name, bool reportErrors) {
    const StyleDefinition* style = Find(name);
    // The box itself needs an application, so without one the failure shows only in the return
    // value.
    if (!style || !qApp) {
        if (reportErrors && qApp) {
            QMessageBox::critical(nullptr, QApplication::applicationName(),
                                  QStringLiteral("Nie można wczytać stylu \"%1\".").arg(name));
        }
        return false;
    }
    // Repeating the active style succeeds without touching the application, which spares a
    // restyling of every widget.
    if (ActiveName() == name) return true;
    // Fusion draws everything from the palette, so one palette recolours it all.
    // Once set it stays (a style sheet then wraps it, hiding its name).
    static bool fusionSet = false;
    // A failed creation leaves the flag false: the colours are applied all the same, and Fusion is
    // tried again at the next change.
    if (!fusionSet) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // Ownership of the style passes to the application.
            QApplication::setStyle(fusion);
            fusionSet = true;
        }
    }
    QApplication::setPalette(style->palette());
    qApp->setStyleSheet(QString::fromLatin1(style->styleSheet));
    // Comes last, so the name never runs ahead of the palette and sheet in use.
    ActiveName() = name;
    return true;
}

}  // namespace zorvi::theme

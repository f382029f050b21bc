/*
 * Keeps a table of two application-wide styles and switches between them by name. TrySetStyle
 * looks the name up, installs the Fusion style on first use, then applies the row's palette and
 * style sheet and records the name, which ActiveStyleName returns. That record also lets a
 * repeated request return early. The record and the Fusion flag are plain function statics without
 * locking, so calls must stay on one thread, and a QApplication must exist before a style can be
 * applied.
 */
#include "theme/StyleManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

// The palette is held as a function, not a value, so the static table builds no QPalette at
// program start; one is made each time the style is applied.
struct StyleDefinition {
    const char* name;
    QPalette (*palette)();
    const char* styleSheet;
};

// Builds the light colours group by group. The loop gives active and inactive windows the same
// values, and the lines after it override single entries, so they must stay below it.
QPalette LightPalette() {
    QPalette p;
    const QColor face(240, 240, 240);
    const QColor text(0, 0, 0);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, face);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::AlternateBase, QColor(245, 245, 245));
        p.setColor(group, QPalette::ToolTipBase, Qt::white);
        p.setColor(group, QPalette::ToolTipText, QColor(87, 87, 87));
        p.setColor(group, QPalette::PlaceholderText, QColor(109, 109, 109));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(225, 225, 225));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // From Light down to Shadow the greys darken in step, 255, 227, 160, 105, 64, with Button
        // at 225 between Midlight and Mid; keep that order so bevels look raised.
        p.setColor(group, QPalette::Light, Qt::white);
        p.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
        p.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        p.setColor(group, QPalette::Dark, QColor(105, 105, 105));
        p.setColor(group, QPalette::Shadow, QColor(64, 64, 64));
        p.setColor(group, QPalette::Highlight, QColor(0, 120, 215));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, QColor(0, 102, 204));
        p.setColor(group, QPalette::LinkVisited, QColor(102, 0, 153));
    }
    // An unfocused selection turns pale, so its text must turn black as well: the white set in the
    // loop would be nearly unreadable on 204, 232, 255.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(204, 232, 255));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
    // Only six roles get a disabled colour here. The others, Highlight for instance, stay as the
    // default-constructed palette has them.
    const QColor disabled(109, 109, 109);
    p.setColor(QPalette::Disabled, QPalette::Window, face);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(204, 204, 204));
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    return p;
}

// Dark counterpart of LightPalette, covering the same roles in the same groups. A role added to
// one belongs in the other too, or it falls back to a default colour that may not suit the look.
QPalette DarkPalette() {
    QPalette p;
    const QColor face(32, 32, 32);
    const QColor text(255, 255, 255);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, face);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, QColor(43, 43, 43));
        p.setColor(group, QPalette::AlternateBase, QColor(50, 50, 50));
        p.setColor(group, QPalette::ToolTipBase, QColor(43, 43, 43));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(157, 157, 157));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, QColor(45, 45, 45));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, QColor(255, 153, 164));
        p.setColor(group, QPalette::Light, QColor(70, 70, 70));
        p.setColor(group, QPalette::Midlight, QColor(58, 58, 58));
        p.setColor(group, QPalette::Mid, QColor(40, 40, 40));
        p.setColor(group, QPalette::Dark, QColor(20, 20, 20));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(group, QPalette::Highlight, QColor(0, 103, 192));
        p.setColor(group, QPalette::HighlightedText, text);
        p.setColor(group, QPalette::Link, QColor(153, 235, 255));
        p.setColor(group, QPalette::LinkVisited, QColor(204, 170, 255));
    }
    // Only the background changes for an unfocused selection: the white text from the loop still
    // reads well on 61, 61, 61.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(61, 61, 61));
    const QColor disabled(120, 120, 120);
    p.setColor(QPalette::Disabled, QPalette::Window, face);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(40, 40, 40));
    p.setColor(QPalette::Disabled, QPalette::Base, face);
    return p;
}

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

// Setting a sheet replaces the previous one whole, so this one repeats every selector of the light
// sheet and relies on nothing left over from it.
const char* const kDarkSheet = R"(
QToolTip { color: #ffffff; background-color: #2b2b2b; border: 1px solid #454545; padding: 2px; }
QMessageBox { background-color: #202020; }
QMessageBox QPushButton { color: #ffffff; background-color: #2d2d2d; border: 1px solid #3f3f3f;
    border-radius: 4px; min-width: 66px; min-height: 20px; padding: 1px 6px; }
QMessageBox QPushButton:hover { background-color: #323232; }
QMessageBox QPushButton:pressed { background-color: #272727; color: #cecece; }
QMessageBox QPushButton:default, QMessageBox QPushButton:focus { border: 1px solid #60cdff; }
)";

// Find matches on the first column, and StyleNames lists the rows in this order.
const StyleDefinition kStyles[] = {
    {"Windows10", &LightPalette, kLightSheet},
    {"Windows11 Modern Dark", &DarkPalette, kDarkSheet},
};

// Returns a reference, so TrySetStyle writes through the same function that others read from. The
// name is empty until a style has been activated.
QString& ActiveName() {
    static QString name;
    return name;
}

// The match is exact and case-sensitive: "windows10" finds nothing. The result points into the
// static table, so it stays valid and nobody frees it; null means an unknown name.
const StyleDefinition* Find(const QString& name) {
    for (const auto& style : kStyles) {
        if (name == QLatin1String(style.name)) return &style;
    }
    return nullptr;
}

}  // namespace

namespace TStyleManager {

QStringList StyleNames() {
    QStringList names;
    for (const auto& style : kStyles) names << QString::fromLatin1(style.name);
    return names;
}

QString ActiveStyleName() { return ActiveName(); }

bool TrySetStyle(const QString& name, bool reportErrors) {
    const StyleDefinition* style = Find(name);
    // Without an application object there is nothing to style and no way to show a box, so the
    // call then fails silently even when errors are to be reported.
    if (!style || !qApp) {
        if (reportErrors && qApp) {
            QMessageBox::critical(nullptr, QApplication::applicationName(),
                                  QStringLiteral("Nie można wczytać stylu \"%1\".").arg(name));
        }
        return false;
    }
    // Asking again for the active style counts as success but reapplies nothing, so a palette or
    // sheet changed elsewhere in the meantime is not restored.
    if (ActiveName() == name) return true;
    // Fusion draws everything from the palette, so one palette recolours it all.
    // Once set it stays (a style sheet then wraps it, hiding its name).
    static bool fusionSet = false;
    // The flag is set only once Fusion was really created. If creation fails, the palette and
    // sheet are still applied to the current style, and the next change of style tries again.
    if (!fusionSet) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // The application takes ownership of the style object, so it is not deleted here.
            QApplication::setStyle(fusion);
            fusionSet = true;
        }
    }
    QApplication::setPalette(style->palette());
    qApp->setStyleSheet(QString::fromLatin1(style->styleSheet));
    // Recorded last, after everything was applied, so that the early return above holds only for a
    // style that is in place.
    ActiveName() = name;
    return true;
}

}  // namespace TStyleManager

#pragma once

#include <QString>
#include <QStringList>

#include "theme/AppMode.h"

// The two built-in styles, "Light" and "Dark", one for each look: a palette and a style sheet
// applied to the whole application.
namespace zorvi::theme {

// The style of a look.
QString StyleName(zorvi::theme::Look look);

QStringList StyleNames();
QString ActiveStyleName();

// Activates the named style. An unknown name changes nothing; with
// `reportErrors` it is also reported in an error box. Main thread only.
bool TrySetStyle(const QString& name, bool reportErrors);

}  // namespace zorvi::theme

#pragma once

#include <QString>
#include <QStringList>

// The two built-in looks, "Windows10" and "Windows11 Modern Dark", each a
// palette and a style sheet applied to the whole application.
namespace TStyleManager {

QStringList StyleNames();
QString ActiveStyleName();

// Activates the named style. An unknown name changes nothing; with
// `reportErrors` it is also reported in an error box. Main thread only.
bool TrySetStyle(const QString& name, bool reportErrors);

}  // namespace TStyleManager

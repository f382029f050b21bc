/*
 * Probes one Qt resource, the background picture, to answer for the artwork.
 */
#include "resources/ZorviResources.h"

#include <QFile>

bool zorviResourcesAvailable() { return QFile::exists(QStringLiteral(":/artwork/background.jpg")); }

#pragma once

#include <QString>

namespace zorvi::platform {

// The named objects of one program file's running copy, all local to the user's logon session:
// the marker (a mutex the first copy owns), the event it sets once it listens, and the class of
// its message-only window that later copies send their restore request to. All derive from the
// program file's name without folder, in lower case; empty when the name is empty or too long
// for a kernel object's name.
struct InstanceNames {
    QString marker;       // "Local\radiozorvi.exe"
    QString listening;    // "Local\radiozorvi.exe.listening"
    QString windowClass;  // "radiozorvi.exe.restore"
};

InstanceNames InstanceNamesFor(const QString& programFilePath);

}  // namespace zorvi::platform

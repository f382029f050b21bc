#include "platform/windows/InstanceNames.h"

#include <algorithm>

namespace zorvi::platform {
namespace {

// Kernel object names are bounded by MAX_PATH, window class names by 256 characters.
constexpr qsizetype kMaxName = 200;

}  // namespace

InstanceNames InstanceNamesFor(const QString& programFilePath) {
    // Either separator: a path given with forward slashes is still a Windows path.
    const qsizetype slash = std::max(programFilePath.lastIndexOf(QLatin1Char('\\')),
                                     programFilePath.lastIndexOf(QLatin1Char('/')));
    const QString name = programFilePath.mid(slash + 1).toLower();
    if (name.isEmpty() || name.size() > kMaxName) return {};
    return {QStringLiteral("Local\\") + name,
            QStringLiteral("Local\\") + name + QStringLiteral(".listening"),
            name + QStringLiteral(".restore")};
}

}  // namespace zorvi::platform

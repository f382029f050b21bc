#include "platform/linux/ColorScheme.h"

#include <QDBusVariant>

namespace zorvi::platform {

bool PrefersDarkScheme(QVariant value) {
    // Read wraps the value twice, ReadOne and the change signal once; a bounded unwrap takes all.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    switch (value.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong:
            return value.toLongLong() == 1;
        default:
            return false;
    }
}

}  // namespace zorvi::platform

// The statistics document: any bytes give either a count or a reason, never both, and the
// label toggle takes whatever count came out.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "ui/ListenerCount.h"

using namespace zorvi::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), qsizetype(size));
    const ListenerCountResult result = ParseListenerCount(document);
    FUZZ_CHECK(result.ok == result.error.isEmpty());
    if (!result.ok) FUZZ_CHECK(result.count.isEmpty());

    const QString label = QStringLiteral("Przepływność:128 kbps");
    const QString shown = ToggleListenerCount(label, result.count);
    FUZZ_CHECK(ToggleListenerCount(shown, result.count) == label);
    return 0;
}

#include "platform/ProcessSetup.h"

#include <QByteArray>
#include <QtGlobal>

namespace zorvi::platform {

void PrepareProcess() {
    // Qt keeps a JIT stack of PCRE2's per thread and frees it when the thread ends. On a
    // thread of the MinGW runtime's (std::thread: the artwork's decoders, which use Qt's
    // plugins) that release runs after the stack's own data is gone and crashes the program
    // (an access violation inside Qt6Core at the decoder thread's end, every start under
    // Wine). Without the JIT nothing is kept per thread; the program's few expressions are
    // matched by the interpreter.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

}  // namespace zorvi::platform

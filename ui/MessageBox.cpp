/*
 * Echoes a box to stderr before exec() blocks, so the text is out while the box is open.
 */
#include "ui/MessageBox.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace zorvi::ui {

void ReportBox(const QString& title, const QString& text) {
    if (!std::getenv("ZORVI_DEBUG_MESSAGES")) return;
    QString shown = text;
    // Pairs go first; otherwise the second replacement would leave a bare carriage return.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n"))
        .replace('\n', QStringLiteral("\\n"));
    std::fprintf(stderr, "message box: [%s] %s\n", qPrintable(title), qPrintable(shown));
    std::fflush(stderr);
}

int ShowBox(QMessageBox& box) {
    ReportBox(box.windowTitle(), box.text());
    return box.exec();
}

}  // namespace zorvi::ui

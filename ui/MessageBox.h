#pragma once

class QMessageBox;
class QString;

namespace zorvi::ui {

// When ZORVI_DEBUG_MESSAGES is set, prints a box's title and text on stderr
// (line breaks written as \r\n and \n): the box is drawn by Qt, so its text
// cannot be read from outside.
void ReportBox(const QString& title, const QString& text);

// Reports the box, then runs it modally; its answer.
int ShowBox(QMessageBox& box);

}  // namespace zorvi::ui

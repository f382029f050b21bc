// Message boxes as a test meets them: each one noted and answered, also while it runs its own
// loop inside the code under test. Header only, Qt Widgets alone, so that tests without a main
// window can use it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace zorvi::test {

// A message box as it was seen.
struct BoxSeen {
    QString title, text;
};

// Sees each visible message box and says whether to answer it now.
using BoxLook = std::function<bool(QMessageBox& box)>;

// Answers every visible message box (those `look` lets through, when given) and tells what they
// said.
inline QList<BoxSeen> CloseBoxes(const BoxLook& look = {}) {
    QList<BoxSeen> seen;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || (look && !look(*box))) continue;
        seen.append({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
    }
    return seen;
}

// Notes every box that opens and answers it, also inside nested loops, so that a failing
// stream shows why. `look`, when given, sees each box first and says whether to answer it now;
// a box left open is looked at again at the next round.
class BoxWatch {
public:
    explicit BoxWatch(BoxLook look = {}) : look_(std::move(look)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (const BoxSeen& box : CloseBoxes(look_)) {
                seen << box.text;
                titles << box.title;
            }
        });
        timer_.start();
    }
    QString text() const { return seen.join(" | "); }

    QStringList seen;    // the answered boxes' texts, in order
    QStringList titles;  // their titles

private:
    BoxLook look_;
    QTimer timer_;
};

}  // namespace zorvi::test

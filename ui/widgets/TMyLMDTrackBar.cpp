/*
 * Pointer events reach the assigned handlers through virtual methods, which a subclass can
 * override; an empty handler is skipped, as calling it would throw.
 */
#include "ui/widgets/TMyLMDTrackBar.h"

#include <QEnterEvent>

void TMyLMDTrackBar::DoMouseEnter() {
    if (FOnMouseEnter) FOnMouseEnter(this);
}

void TMyLMDTrackBar::DoMouseLeave() {
    if (FOnMouseLeave) FOnMouseLeave(this);
}

void TMyLMDTrackBar::enterEvent(QEnterEvent* event) {
    lmd::TLMDTrackBar::enterEvent(event);
    DoMouseEnter();
}

void TMyLMDTrackBar::leaveEvent(QEvent* event) {
    lmd::TLMDTrackBar::leaveEvent(event);
    DoMouseLeave();
}

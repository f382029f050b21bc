#pragma once

#include <functional>

#include "ui/widgets/TLMDTrackBar.h"

// The slider with the pointer-enter and pointer-leave events the base slider
// lacks. Each notification first runs the inherited handling, then raises the
// event with the slider as sender when a handler is assigned.
class TMyLMDTrackBar : public lmd::TLMDTrackBar {
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(QObject* sender)>;

    using lmd::TLMDTrackBar::TLMDTrackBar;

    TNotifyEvent OnMouseEnter() const { return FOnMouseEnter; }
    void setOnMouseEnter(TNotifyEvent handler) { FOnMouseEnter = std::move(handler); }
    TNotifyEvent OnMouseLeave() const { return FOnMouseLeave; }
    void setOnMouseLeave(TNotifyEvent handler) { FOnMouseLeave = std::move(handler); }

protected:
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TNotifyEvent FOnMouseEnter;
    TNotifyEvent FOnMouseLeave;
};

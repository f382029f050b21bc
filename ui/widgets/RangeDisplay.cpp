/*
 * Keeps the values in a DisplayRange and calls the subclass's hook only when a setter really
 * changed something.
 */
#include "ui/widgets/RangeDisplay.h"

RangeDisplay::RangeDisplay(QWidget* parent) : QWidget(parent) {}

void RangeDisplay::setMinValue(int value) {
    if (range_.setMinValue(value)) rangeChanged();
}

void RangeDisplay::setMaxValue(int value) {
    if (range_.setMaxValue(value)) rangeChanged();
}

void RangeDisplay::setPosition(int value) {
    // Read first, as setPosition overwrites it.
    const int before = range_.position();
    if (range_.setPosition(value)) positionChanged(before);
}

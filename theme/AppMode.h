#pragma once

#include <QString>

// True only when the desktop reports the dark app mode. Any failure means
// light. Main thread only.
bool SystemUsesDarkMode();

// Activates the dark or the light style by name, silently: a style that
// cannot be activated changes nothing and shows nothing.
void SelectStyle(bool dark, const QString& darkStyleName, const QString& lightStyleName);

void ApplyStyleForSystemMode(const QString& darkStyleName, const QString& lightStyleName);

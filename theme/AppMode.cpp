#include "theme/AppMode.h"

#include "theme/StyleManager.h"

void SelectStyle(bool dark, const QString& darkStyleName, const QString& lightStyleName) {
    TStyleManager::TrySetStyle(dark ? darkStyleName : lightStyleName, false);
}

void ApplyStyleForSystemMode(const QString& darkStyleName, const QString& lightStyleName) {
    SelectStyle(SystemUsesDarkMode(), darkStyleName, lightStyleName);
}

#include "theme/AppMode.h"

#include "theme/StyleManager.h"

namespace zorvi::theme {

void ApplyLook(Look look) { TStyleManager::TrySetStyle(TStyleManager::StyleName(look), false); }

}  // namespace zorvi::theme

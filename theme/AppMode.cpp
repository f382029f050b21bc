/*
 * Turns a Look into its style's name and activates it.
 */
#include "theme/AppMode.h"

#include "theme/Styles.h"

namespace zorvi::theme {

void ApplyLook(Look look) { zorvi::theme::TrySetStyle(zorvi::theme::StyleName(look), false); }

}  // namespace zorvi::theme

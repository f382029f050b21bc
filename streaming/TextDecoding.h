#pragma once

#include <QString>
#include <string_view>

// Texts from the station's server arrive as bytes in whatever encoding its
// software uses: UTF-8, or the Windows-1250 code page of Polish stations.
namespace zorvi::streaming {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Every byte maps to a character; the five bytes the code page leaves
// undefined map to the control character of the same number, as Windows does.
QString DecodeWindows1250(std::string_view bytes);

// UTF-8 when the bytes are valid UTF-8, otherwise Windows-1250.
QString DecodeServerText(std::string_view bytes);

}  // namespace zorvi::streaming

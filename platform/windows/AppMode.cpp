/*
 * Reads the user's app mode from the registry and recognises the broadcast area that announces a
 * change to it, with the raw value's check kept apart from the registry call.
 */
#include "platform/windows/AppMode.h"

#include <cstring>
#include <cwchar>

namespace zorvi::platform {
namespace {

constexpr wchar_t kColorSetArea[] = L"ImmersiveColorSet";
// sizeof counts the terminating null too: 18 characters less one gives 17.
constexpr int kColorSetLength = static_cast<int>(sizeof kColorSetArea / sizeof(wchar_t)) - 1;

}  // namespace

bool DarkFromAppsUseLightTheme(DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_DWORD || size != sizeof(DWORD) || !data) return false;
    DWORD value = 0;
    // Copied because a byte pointer promises no DWORD alignment.
    std::memcpy(&value, data, sizeof value);
    return value == 0;
}

bool SystemUsesDarkMode() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Room for a QWORD and more: a value larger than this is of no type that counts.
    BYTE data[16] = {};
    // Goes in as the buffer's capacity and comes back as the value's byte count, which must be 4
    // to count as dark.
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    const LSTATUS read = RegQueryValueExW(key, kAppsUseLightTheme, nullptr, &type, data, &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && DarkFromAppsUseLightTheme(type, data, size);
}

bool IsImmersiveColorSetArea(const wchar_t* area) {
    if (!area) return false;
    // The bound is 18, not 17: a longer text then measures 18 and fails the comparison, where 17
    // would accept any text merely beginning with the name.
    const size_t length = wcsnlen(area, kColorSetLength + 1);
    return length == kColorSetLength && CompareStringOrdinal(area, kColorSetLength, kColorSetArea,
                                                             kColorSetLength, TRUE) == CSTR_EQUAL;
}

}  // namespace zorvi::platform

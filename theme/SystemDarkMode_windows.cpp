// The user's app mode: AppsUseLightTheme 0 means dark.
#include <windows.h>

#include "theme/WindowsDarkMode.h"

// Every failure, such as a missing key or value, counts as light.
bool SystemUsesDarkMode() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize\\", 0,
                      KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD value = 1;
    DWORD type = 0;
    // Holds the buffer's capacity going in and the bytes stored coming out.
    DWORD size = sizeof(value);
    const LONG status = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type,
                                         reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // The type and size checks ensure value holds a whole DWORD before it is compared.
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value == 0;
}

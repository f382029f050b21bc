#pragma once

#include <windows.h>

// The app mode the user chose in the personalisation settings, and the broadcast that tells of
// its change.
namespace zorvi::platform {

inline constexpr const wchar_t* kPersonalizeKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize\\";
inline constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";

// A registry value read as AppsUseLightTheme: dark only for a REG_DWORD of four bytes equal to
// 0. Any other type (a string, a QWORD, a big-endian DWORD), size or a missing value is light.
bool DarkFromAppsUseLightTheme(DWORD type, const BYTE* data, DWORD size);

// HKCU's AppsUseLightTheme, read now: true for the dark app mode; any failure is light.
bool SystemUsesDarkMode();

// The area named by a settings-change broadcast (WM_SETTINGCHANGE's lParam) is
// "ImmersiveColorSet", in any letter case. Null is an empty name; no more of the text is read
// than that name's length and one character, however long the text is.
bool IsImmersiveColorSetArea(const wchar_t* area);

}  // namespace zorvi::platform

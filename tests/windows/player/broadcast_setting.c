/* The settings-change broadcast of the personalisation settings, as Windows sends it when the
 * app mode changes: WM_SETTINGCHANGE to every top-level window with the area
 * "ImmersiveColorSet" (or the area given). Exits 0 when the broadcast went out. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    const wchar_t* area = argc > 1 ? argv[1] : L"ImmersiveColorSet";
    DWORD_PTR result = 0;
    const LRESULT sent = SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)area,
                                             SMTO_ABORTIFHUNG | SMTO_NORMAL, 5000, &result);
    return sent ? 0 : 1;
}

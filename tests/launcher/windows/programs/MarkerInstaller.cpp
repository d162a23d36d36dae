// A stand-in for the game's installer in the launcher's flow test: a Windows
// program that writes "installer-ran.txt" beside itself, so that the test
// sees the launcher started the very file it downloaded.
#include <windows.h>

#include <string>

int wmain() {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    std::wstring marker(self, length);
    marker.erase(marker.find_last_of(L'\\') + 1);
    marker += L"installer-ran.txt";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const char text[] = "installer ran\n";
    DWORD written = 0;
    const bool ok = WriteFile(file, text, sizeof text - 1, &written, nullptr) && written == sizeof text - 1;
    CloseHandle(file);
    return ok ? 0 : 1;
}

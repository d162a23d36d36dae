/*
 * Shows the shell's folder browser for the folder chooser. Browse prepares the start folder and
 * the title, passes a Browsing record through lParam to BrowseCallback, and turns the chosen item
 * back into a forward-slash ANSI path. The callback selects the start folder once the browser is
 * ready. On every selection change it rewrites the status line through ShowStatus, which asks
 * freeBytes for that folder's free space.
 */
#include "launcher/dialogs/windows/CFolderChooser.h"

#include "launcher/controls/windows/Win32.h"
#include <objbase.h>
#include <shlobj.h>

#include <memory>

#include "launcher/controls/windows/WideText.h"

namespace launcher {
namespace {

// Shared with the callback for the browser's life; freeBytes points at the chooser's own member,
// which outlives the modal call.
struct Browsing {
    std::wstring initial;
    int64_t totalSize = 0;
    const std::function<int64_t(const std::string&)>* freeBytes = nullptr;
};

struct PidlFree {
    void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
};

void ShowStatus(HWND browser, const Browsing& browsing, const std::wstring& folder) {
    // An empty folder, such as the start folder when none was given, shows a free space of 0
    // without asking freeBytes.
    const int64_t free = folder.empty() ? 0 : (*browsing.freeBytes)(Narrowed(folder, Narrow::kAnsi));
    const std::wstring status = Widen(ChooserStatus(browsing.totalSize, free));
    SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(status.c_str()));
}

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data) {
    const auto& browsing = *reinterpret_cast<const Browsing*>(data);
    if (message == BFFM_INITIALIZED) {
        if (!browsing.initial.empty())
            SendMessageW(browser, BFFM_SETSELECTIONW, TRUE,
                         reinterpret_cast<LPARAM>(browsing.initial.c_str()));
        ShowStatus(browser, browsing, browsing.initial);
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        // A selection with no file-system path, such as a virtual shell folder, leaves the
        // previous status line in place.
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
            ShowStatus(browser, browsing, path);
    }
    return 0;
}

}  // namespace

CFolderChooser::CFolderChooser(std::function<int64_t(const std::string&)> freeBytes)
    : freeBytes_(std::move(freeBytes)) {}

std::optional<std::string> CFolderChooser::Browse(const std::string& initialFolder,
                                                  int64_t totalSize) {
    // COM is released at the end only when this call succeeded, which also pairs it with an
    // S_FALSE from a thread that was already initialised.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Browsing browsing{Widen(initialFolder, Narrow::kAnsi), totalSize, &freeBytes_};
    // The browser selects a folder by its path in Windows' own form, without
    // the closing separator.
    for (wchar_t& c : browsing.initial) {
        if (c == L'/')
            c = L'\\';
    }
    while (browsing.initial.size() > 3 && (browsing.initial.back() == L'\\' || browsing.initial.back() == L'/'))
        browsing.initial.pop_back();
    const std::wstring title = Widen(ChooserTitle(totalSize));

    BROWSEINFOW info{};
    // On the user-interface thread our window is the active one.
    info.hwndOwner = GetActiveWindow();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_VALIDATE;
    info.lpfn = &BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&browsing);
    std::unique_ptr<ITEMIDLIST, PidlFree> chosen(SHBrowseForFolderW(&info));

    std::optional<std::string> folder;
    wchar_t path[MAX_PATH] = {};
    // Cancel, a choice outside the file system or an empty path leaves folder empty.
    if (chosen && SHGetPathFromIDListW(chosen.get(), path) && path[0] != L'\0') {
        // The program splits paths on "/"; turned here, in the wide text,
        // where no second byte of a double-byte character can be taken for
        // a "\".
        for (wchar_t* c = path; *c; ++c) {
            if (*c == L'\\')
                *c = L'/';
        }
        folder = Narrowed(path, Narrow::kAnsi);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return folder;
}

}  // namespace launcher

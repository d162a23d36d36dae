#pragma once

// A dialog template made in memory: the dialog and its controls in dialog
// units, which the system scales with the dialog's font, as a resource
// template would give them.

#include "launcher/controls/windows/Win32.h"

#include <string>
#include <vector>

namespace launcher {

class DialogTemplate {
  public:
    // The predefined control classes, by their atoms.
    static constexpr WORD kButton = 0x0080;
    static constexpr WORD kStatic = 0x0082;

    DialogTemplate(DWORD style, RECT unitsPlace, const std::wstring& title,
                   const std::wstring& fontFace, WORD pointSize);

    void Add(DWORD style, int id, RECT unitsPlace, WORD predefinedClass, const std::wstring& text);
    void Add(DWORD style, int id, RECT unitsPlace, const std::wstring& className,
             const std::wstring& text);

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void AlignToDword();
    void Word(WORD value);
    void Text(const std::wstring& text);
    void ItemHeader(DWORD style, int id, RECT unitsPlace);

    std::vector<WORD> words_;
    size_t countAt_ = 0;
};

}  // namespace launcher

/*
 * Builds a dialog template in memory as a vector of 16-bit words, so a dialog can be created
 * without a resource. The constructor writes the dialog header, with DS_SETFONT always added, so
 * the point size and face name follow the title. Each Add call appends one control and raises the
 * header's item count, which sits at countAt_. Get points into words_, so a pointer taken before a
 * later Add may no longer be valid once the vector grows.
 */
#include "launcher/dialogs/windows/DialogTemplate.h"

namespace launcher {

DialogTemplate::DialogTemplate(DWORD style, RECT unitsPlace, const std::wstring& title,
                               const std::wstring& fontFace, WORD pointSize) {
    // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy.
    Word(LOWORD(style | DS_SETFONT));
    Word(HIWORD(style | DS_SETFONT));
    Word(0);
    Word(0);
    // The count word starts at 0 and ItemHeader raises it for each control, so the header never
    // has to be rewritten by hand.
    countAt_ = words_.size();
    Word(0);
    Word(static_cast<WORD>(unitsPlace.left));
    Word(static_cast<WORD>(unitsPlace.top));
    // Width and height come from the rectangle's sides: {10, 20, 210, 120} gives cx 200 and cy
    // 100.
    Word(static_cast<WORD>(unitsPlace.right - unitsPlace.left));
    Word(static_cast<WORD>(unitsPlace.bottom - unitsPlace.top));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(pointSize);
    Text(fontFace);
}

// Each control header must start on a 4-byte boundary counted from the template's start. An odd
// number of 2-byte words means the next item would sit two bytes off, so one zero word pads it.
void DialogTemplate::AlignToDword() {
    if (words_.size() % 2 != 0)
        words_.push_back(0);
}

void DialogTemplate::Word(WORD value) {
    words_.push_back(value);
}

void DialogTemplate::Text(const std::wstring& text) {
    for (wchar_t c : text)
        words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
}

void DialogTemplate::ItemHeader(DWORD style, int id, RECT unitsPlace) {
    AlignToDword();
    // DLGITEMTEMPLATE: style, extended style, x, y, cx, cy, id.
    Word(LOWORD(style | WS_CHILD));
    Word(HIWORD(style | WS_CHILD));
    Word(0);
    Word(0);
    Word(static_cast<WORD>(unitsPlace.left));
    Word(static_cast<WORD>(unitsPlace.top));
    Word(static_cast<WORD>(unitsPlace.right - unitsPlace.left));
    Word(static_cast<WORD>(unitsPlace.bottom - unitsPlace.top));
    Word(static_cast<WORD>(id));
    // Counts this control in the dialog header's item count.
    ++words_[countAt_];
}

void DialogTemplate::Add(DWORD style, int id, RECT unitsPlace, WORD predefinedClass,
                         const std::wstring& text) {
    ItemHeader(style, id, unitsPlace);
    // 0xFFFF followed by an atom names a predefined class by number instead of by a string.
    Word(0xFFFF);
    Word(predefinedClass);
    Text(text);
    Word(0);  // no creation data
}

void DialogTemplate::Add(DWORD style, int id, RECT unitsPlace, const std::wstring& className,
                         const std::wstring& text) {
    ItemHeader(style, id, unitsPlace);
    // The class is given by name as a zero-terminated string, in place of the 0xFFFF/atom pair.
    Text(className);
    Text(text);
    Word(0);
}

}  // namespace launcher

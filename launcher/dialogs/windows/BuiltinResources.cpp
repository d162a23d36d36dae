/*
 * Finds the program's built-in resources by id and type in the running executable's own module and
 * hands out their bytes in place, without copying them.
 */
#include "launcher/dialogs/windows/BuiltinResources.h"

#include "launcher/controls/windows/Win32.h"

namespace launcher {
namespace {

std::span<const std::byte> ResourceBytes(int id, const wchar_t* type) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found)
        return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return {};
    // The length comes from the resource itself; a failed find, load or lock yields an empty span.
    return {static_cast<const std::byte*>(bytes), SizeofResource(module, found)};
}

}  // namespace

std::span<const std::byte> WaitAnimationBytes() {
    return ResourceBytes(kWaitAnimationId, L"GIF");
}

std::span<const std::byte> AgreementPictureBytes() {
    return ResourceBytes(kAgreementPictureId, MAKEINTRESOURCEW(10));  // RT_RCDATA
}

}  // namespace launcher

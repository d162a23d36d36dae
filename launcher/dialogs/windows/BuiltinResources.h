#pragma once

// The launcher's built-in pictures, compiled into the program from
// launcher/resources/launcher.rc.

#include <cstddef>
#include <span>

namespace launcher {

// The wait dialog's animation: 64x64, 12 frames; resource type "GIF".
inline constexpr int kWaitAnimationId = 248;
// The agreement panel's data-collection notice, 592x447 (a PNG, as raw data).
inline constexpr int kAgreementPictureId = 241;

// The bytes of a built-in resource of the program; empty when it is not
// there. They stay valid for the life of the process.
[[nodiscard]] std::span<const std::byte> WaitAnimationBytes();
[[nodiscard]] std::span<const std::byte> AgreementPictureBytes();

}  // namespace launcher

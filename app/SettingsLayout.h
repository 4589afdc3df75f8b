#pragma once

namespace veldorik::settings_layout {

// The settings dialog's measures, shared by the files that build its sections: its width, and
// where a field starts after its label and how wide it is.
inline constexpr int kWidth = 441;
inline constexpr int kFieldLeft = 136;
inline constexpr int kFieldWidth = kWidth - kFieldLeft - 8;

}  // namespace veldorik::settings_layout

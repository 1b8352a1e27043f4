#pragma once
// Reading and writing the settings in the per-user store, without the window:
// the window's SettingsController and kadrello-cli both go through here. The
// values, their stored names and both orders come from the table in
// settings/JobSettings.h.

#include <functional>

#include "settings/JobSettings.h"
#include "settings/RegistryStore.h"

namespace kadrello {

// The key path: the word Software, two backslash characters, the program name.
// It is handed to the store unchanged.
inline constexpr const char *kSettingsKey = "Software\\\\Kadrello";

// AutoApply is stored with the settings, but it is the window's state (the
// panel's automatic-start box), not a JobSettings field. It takes this place
// in both the reading and the writing order.
inline constexpr const char *kAutoApplyName = "AutoApply";
inline constexpr int kAutoApplyPosition = 21;

// Sets `settings` to the defaults, then reads every value stored under
// kSettingsKey into its field, in the reading order. A value that is not
// stored keeps its default; an absent key leaves all defaults, and reading
// creates nothing. A stored AutoApply is handed to `onAutoApply` at its place
// in the order.
//
// Throws RegistryError (a value of the wrong type, an unreadable store) or
// ConvertError (a colour text that is not hexadecimal) at the first value
// that cannot be read: the fields read before it keep what the store holds,
// it and all later ones their defaults, and onAutoApply is not called when
// AutoApply comes later.
void readSettings(RegistryStore &store, JobSettings &settings,
                  const std::function<void(bool autoApply)> &onAutoApply = {});

// Writes every value of `settings` and `autoApply` under kSettingsKey, in the
// writing order, creating the key when it does not exist. Throws
// RegistryError when the key cannot be created or a value cannot be written;
// the values after that one are not written.
void writeSettings(RegistryStore &store, const JobSettings &settings, bool autoApply);

}  // namespace kadrello

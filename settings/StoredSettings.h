#pragma once
// Reading and writing the settings in the per-user store, without the window:
// the window's SettingsController and kadrello-cli both go through here. The
// values, their stored names and both orders come from the table in
// settings/JobSettings.h.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// A stored value that could not be used as it is, and what was used instead.
struct ValueRepair {
    enum class Problem {
        WrongType,   // a text where a number is read, or a number where a text is
        NotAColour,  // a text that HexToColor cannot read
        OutOfRange,  // a number outside the field's range (its control's)
    };
    std::string name;  // the stored value name
    Problem problem;
    std::string stored;  // the stored value as text (texts quoted, cut after 40 bytes)
    std::string used;    // the value used instead, in the same form
    std::int32_t minimum = 0, maximum = 0;  // the range, for OutOfRange
};

// What a read found beyond the values themselves.
struct SettingsReadReport {
    // What opening the store came to: Ok when it could be read or does not
    // exist; Unreadable or Refused when it could not be read at all, and
    // every field holds its default.
    StoreResult store;
    // Values replaced one by one, in the reading order; the others were used
    // as stored.
    std::vector<ValueRepair> repairs;

    bool clean() const { return store.ok() && repairs.empty(); }
};

// Sets `settings` to the defaults, then reads every value stored under
// kSettingsKey into its field, in the reading order. A value that is not
// stored keeps its default; an absent key leaves all defaults, and reading
// creates nothing. A stored AutoApply is handed to `onAutoApply` at its place
// in the order.
//
// Each value stands alone: one of the wrong type, or a colour text that is
// not one, gives its field the default; a number outside its field's range
// is clamped to it; the fields before and after it are read as stored. Each
// such repair is in the report, and the store is told to keep its data aside
// before its next save (KeepAsideBeforeNextSave). A store that cannot be read
// at all leaves every default and is named in the report. The words for a
// report that is not clean are made by settingsReadWarning (jobs/ResultText.h).
SettingsReadReport readSettings(RegistryStore &store, JobSettings &settings,
                                const std::function<void(bool autoApply)> &onAutoApply = {});

// Writes every value of `settings` and `autoApply` under kSettingsKey, in the
// writing order, creating the key when it does not exist. The first failure:
// the key cannot be created or opened (the store's result), or a value cannot
// be written, and the values after it are not; the values written before it
// are saved. Ok when every value was written and saved.
[[nodiscard]] StoreResult writeSettings(RegistryStore &store, const JobSettings &settings,
                                        bool autoApply);

}  // namespace kadrello

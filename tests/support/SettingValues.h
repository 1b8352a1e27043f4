#pragma once
// Values away from the defaults for any field of the settings table, for tests
// that walk the table.

#include <cstdint>
#include <string>
#include <variant>

#include "settings/JobSettings.h"

namespace kadrello::test {

// Gives the field of `settings` that `field` names a value other than its
// default. Fields given different seeds get different values, except the
// booleans, which have only the one other value.
inline void setOtherValue(const SettingField &field, int seed, JobSettings &settings) {
    const JobSettings defaults;
    if (const auto number = std::get_if<std::int32_t JobSettings::*>(&field.member))
        settings.**number = 10000 + seed;  // above every default
    else if (const auto flag = std::get_if<bool JobSettings::*>(&field.member))
        settings.**flag = !(defaults.**flag);
    else if (const auto colour = std::get_if<TColor JobSettings::*>(&field.member))
        settings.**colour = 0x102030 + static_cast<TColor>(seed);  // no default colour is near
    else if (const auto text = std::get_if<std::string JobSettings::*>(&field.member))
        settings.**text = "값 \"" + std::to_string(seed) + "\"\\";
}

// As setOtherValue, but a number stays inside its field's range, as one read
// back from the store does (the store clamps to the range). Numbers of narrow
// ranges then repeat across fields; other seeds give other values.
inline void setOtherValueInRange(const SettingField &field, int seed, JobSettings &settings) {
    const auto number = std::get_if<std::int32_t JobSettings::*>(&field.member);
    if (!number || field.minimum >= field.maximum) return setOtherValue(field, seed, settings);
    const JobSettings defaults;
    const std::int32_t span = field.maximum - field.minimum + 1;
    std::int32_t value = field.minimum + seed % span;
    if (value == defaults.**number) value = field.minimum + (seed + 1) % span;
    settings.**number = value;
}

// The settings with every field away from its default, each its own value.
inline JobSettings everyFieldChanged() {
    JobSettings settings;
    int seed = 0;
    for (const SettingField &field : kSettingFields) setOtherValue(field, ++seed, settings);
    return settings;
}

}  // namespace kadrello::test

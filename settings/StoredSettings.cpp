/*
 * Moves JobSettings between the per-user store and memory, one table entry at a time. Two
 * compile-time checks confirm that the load and save positions of kSettingFields, together with
 * AutoApply's fixed place, fill every slot exactly once. inOrder then turns each order into an
 * array indexed by position, with a null slot where AutoApply goes. readSettings walks its array
 * and hands each field to readField, whose FieldReader picks an overload by the member's type,
 * checks the stored value and records any substitution in the report. writeSettings walks the
 * other array through writeField; both open the key first and close it last.
 */
#include "settings/StoredSettings.h"

#include <algorithm>
#include <string>

#include "base/Text.h"
#include "settings/Convert.h"

namespace kadrello {

namespace {

// Positions run from 1 to this count, so the arrays below use position - 1 as their index.
constexpr std::size_t kStoredCount = kSettingFields.size() + 1;  // the fields and AutoApply

// Both orders must name every stored value exactly once.
template <typename Position>
constexpr bool isPermutation(Position position) {
    // Indexed by position directly, so slot 0 stays unused; AutoApply's slot starts taken, so any
    // field that claims that position fails the check.
    std::array<bool, kStoredCount + 1> seen{};
    seen[kAutoApplyPosition] = true;
    for (const SettingField &field : kSettingFields) {
        const int at = position(field);
        // A position of 0, one beyond the count, or one already seen rejects the order; when every
        // field passes, each of the kStoredCount slots has been filled exactly once.
        if (at < 1 || at > static_cast<int>(kStoredCount) || seen[at]) return false;
        seen[at] = true;
    }
    return true;
}
static_assert(isPermutation([](const SettingField &f) { return f.loadPosition; }),
              "the reading order must place every stored value once");
static_assert(isPermutation([](const SettingField &f) { return f.savePosition; }),
              "the writing order must place every stored value once");

// The fields by their place in one order; the entry at AutoApply's place is null.
template <typename Position>
std::array<const SettingField *, kStoredCount> inOrder(Position position) {
    std::array<const SettingField *, kStoredCount> order{};
    // Position p lands at index p - 1; the slot at kAutoApplyPosition - 1 (index 20) is never
    // written and keeps the null from value-initialisation.
    for (const SettingField &field : kSettingFields) order[position(field) - 1] = &field;
    return order;
}

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Written out for compilers without aggregate deduction (clang 14, the fuzz build).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A stored value as the warning shows it.
std::string shownText(const std::string &text) {
    constexpr std::size_t kShown = 40;
    // Texts of up to 40 bytes are quoted whole; a 50-byte text keeps what lies before the cut
    // utf8CutBefore gives for 40, and ends in ... inside the quotes.
    if (text.size() <= kShown) return "\"" + text + "\"";
    return "\"" + text.substr(0, utf8CutBefore(text, kShown)) + "...\"";
}

// What the store holds under `name`, whatever its type.
std::string storedForm(RegistryStore &store, const std::string &name) {
    // A text is tried first, then a number; when the store gives neither, the warning shows a
    // question mark.
    if (const StoreValue<std::string> text = store.ReadString(name); text.ok())
        return shownText(text.value);
    if (const StoreValue<std::int32_t> number = store.ReadInteger(name); number.ok())
        return std::to_string(number.value);
    return "?";
}

// Holds references to the store, table entry and report for one field's read; name is copied once
// so each store call below reuses it.
struct FieldReader {
    RegistryStore &store;
    const SettingField &field;
    const std::string name;
    SettingsReadReport &report;

    // Each repair carries the field's range, which only OutOfRange uses.
    void repair(ValueRepair::Problem problem, std::string stored, std::string used) {
        report.repairs.push_back(ValueRepair{name, problem, std::move(stored), std::move(used),
                                             field.minimum, field.maximum});
    }
    // The stored side is read again in whatever type it has; used is the field's current value,
    // which is its default because readSettings resets settings before any field is read.
    void wrongType(std::string used) {
        repair(ValueRepair::Problem::WrongType, storedForm(store, name), std::move(used));
    }

    void operator()(std::int32_t JobSettings::*m, JobSettings &settings) {
        const StoreValue<std::int32_t> read = store.ReadInteger(name);
        if (!read.ok()) return wrongType(std::to_string(settings.*m));
        std::int32_t value = read.value;
        // A range of 0 to 0 is no range.
        if (field.minimum < field.maximum && (value < field.minimum || value > field.maximum)) {
            // For a range of 1 to 100, a stored 150 becomes 100 and the repair shows "150" stored
            // and "100" used; a stored -5 becomes 1.
            const std::int32_t clamped = std::clamp(value, field.minimum, field.maximum);
            repair(ValueRepair::Problem::OutOfRange, std::to_string(value),
                   std::to_string(clamped));
            value = clamped;
        }
        settings.*m = value;
    }
    void operator()(bool JobSettings::*m, JobSettings &settings) {
        const StoreValue<bool> read = store.ReadBool(name);
        if (!read.ok()) return wrongType(settings.*m ? "1" : "0");
        settings.*m = read.value;
    }
    void operator()(TColor JobSettings::*m, JobSettings &settings) {
        const StoreValue<std::string> read = store.ReadString(name);
        if (!read.ok()) return wrongType(ColorToHex(settings.*m));
        try {
            // HexToColor throws ConvertError on text it cannot read; the field then keeps its
            // default, and the repair shows that default as hex.
            settings.*m = HexToColor(read.value);
        } catch (const ConvertError &) {
            repair(ValueRepair::Problem::NotAColour, shownText(read.value),
                   ColorToHex(settings.*m));
        }
    }
    void operator()(std::string JobSettings::*m, JobSettings &settings) {
        const StoreValue<std::string> read = store.ReadString(name);
        if (!read.ok()) return wrongType(shownText(settings.*m));
        settings.*m = read.value;
    }
};

void readField(RegistryStore &store, const SettingField &field, JobSettings &settings,
               SettingsReadReport &report) {
    FieldReader reader{store, field, std::string(field.name), report};
    // A value that is not stored is no repair: its field keeps the default and the report stays
    // clean.
    if (!store.ValueExists(reader.name)) return;
    // field.member holds a pointer to one JobSettings member; visiting it picks the FieldReader
    // overload for that member's type.
    std::visit([&](auto member) { reader(member, settings); }, field.member);
}

StoreResult writeField(RegistryStore &store, const SettingField &field,
                       const JobSettings &settings) {
    const std::string name(field.name);
    // Overloaded joins one lambda per member type so that visit finds a match for each; a colour
    // is stored as its hex text, and the store's result is passed up unchanged.
    return std::visit(
        Overloaded{
            [&](std::int32_t JobSettings::*m) { return store.WriteInteger(name, settings.*m); },
            [&](bool JobSettings::*m) { return store.WriteBool(name, settings.*m); },
            [&](TColor JobSettings::*m) {
                return store.WriteString(name, ColorToHex(settings.*m));
            },
            [&](std::string JobSettings::*m) { return store.WriteString(name, settings.*m); },
        },
        field.member);
}

}  // namespace

SettingsReadReport readSettings(RegistryStore &store, JobSettings &settings,
                                const std::function<void(bool)> &onAutoApply) {
    // Defaults are set before anything can fail, so every early return below leaves them in place.
    settings = JobSettings{};
    SettingsReadReport report;
    const StoreValue<bool> exists = store.KeyExists(kSettingsKey);
    if (!exists.ok()) {
        // The store could not even say whether the key exists: its result goes into the report and
        // no value is read.
        report.store = exists.result;
        return report;
    }
    // A missing key gives a clean report; only read calls are made, so nothing is created.
    if (!exists.value) return report;
    if (StoreResult opened = store.OpenKeyReadOnly(kSettingsKey); !opened.ok()) {
        // Gone in the meantime: as if it had never been there.
        if (opened.status != StoreStatus::Absent) report.store = std::move(opened);
        return report;
    }

    // Built on the first call and kept afterwards; the table is constant, so the order cannot
    // change between calls.
    static const auto order = inOrder([](const SettingField &f) { return f.loadPosition; });
    for (const SettingField *field : order) {
        // A null slot marks AutoApply's place in the reading order.
        if (field != nullptr) {
            readField(store, *field, settings, report);
        } else if (store.ValueExists(kAutoApplyName)) {
            if (const StoreValue<bool> autoApply = store.ReadBool(kAutoApplyName); autoApply.ok()) {
                // An empty onAutoApply is skipped, so a caller without a window can ignore the
                // value.
                if (onAutoApply) onAutoApply(autoApply.value);
            } else {
                // Not handed on: the panel's box keeps its state.
                report.repairs.push_back(ValueRepair{kAutoApplyName,
                                                     ValueRepair::Problem::WrongType,
                                                     storedForm(store, kAutoApplyName), "", 0, 0});
            }
        }
    }
    // A key opened for reading closes without a save: nothing can fail.
    (void)store.CloseKey();
    // Requested only when at least one value was replaced, so the data as stored is kept aside
    // before a later save overwrites it.
    if (!report.repairs.empty()) store.KeepAsideBeforeNextSave();
    return report;
}

StoreResult writeSettings(RegistryStore &store, const JobSettings &settings, bool autoApply) {
    // A key that exists but cannot be opened for writing is reported by the
    // first value that cannot be written, as a registry reports it.
    if (StoreResult opened = store.OpenKey(kSettingsKey, true);
        !opened.ok() && opened.status != StoreStatus::Absent) {
        return opened;
    }
    // Same scheme as the reading order: a null slot is where AutoApply is written.
    static const auto order = inOrder([](const SettingField &f) { return f.savePosition; });
    for (const SettingField *field : order) {
        // A null slot writes autoApply under kAutoApplyName; every other slot writes its field
        // through writeField.
        StoreResult written = field != nullptr ? writeField(store, *field, settings)
                                               : store.WriteBool(kAutoApplyName, autoApply);
        if (!written.ok()) {
            // The values written before it are kept, as a registry keeps
            // them; the failed write is what is reported.
            (void)store.CloseKey();
            return written;
        }
    }
    // Once every value is written, the close's result becomes the answer, so a failure to save
    // still reaches the caller.
    return store.CloseKey();
}

}  // namespace kadrello

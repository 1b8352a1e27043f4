#include "settings/StoredSettings.h"

#include <algorithm>
#include <exception>
#include <string>

#include "settings/Convert.h"

namespace kadrello {

namespace {

constexpr std::size_t kStoredCount = kSettingFields.size() + 1;  // the fields and AutoApply

// Both orders must name every stored value exactly once.
template <typename Position>
constexpr bool isPermutation(Position position) {
    std::array<bool, kStoredCount + 1> seen{};
    seen[kAutoApplyPosition] = true;
    for (const SettingField &field : kSettingFields) {
        const int at = position(field);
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
    for (const SettingField &field : kSettingFields) order[position(field) - 1] = &field;
    return order;
}

// Closes the store's key when a load or save stops on an error, so that the
// values handled before the error are kept as a registry would keep them. The
// error that stopped the work is the one reported.
class KeyCloser {
public:
    explicit KeyCloser(RegistryStore &store) : m_store(store) {}
    ~KeyCloser() {
        if (!m_closed) {
            try {
                m_store.CloseKey();
            } catch (const std::exception &) {
                // Already unwinding from the first error.
            }
        }
    }
    KeyCloser(const KeyCloser &) = delete;
    KeyCloser &operator=(const KeyCloser &) = delete;

    void close() {
        m_closed = true;
        m_store.CloseKey();
    }

private:
    RegistryStore &m_store;
    bool m_closed = false;
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Written out for compilers without aggregate deduction (clang 14, the fuzz build).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void readField(RegistryStore &store, const SettingField &field, JobSettings &settings) {
    const std::string name(field.name);
    if (!store.ValueExists(name)) return;
    std::visit(
        Overloaded{
            [&](std::int32_t JobSettings::*m) { settings.*m = store.ReadInteger(name); },
            [&](bool JobSettings::*m) { settings.*m = store.ReadBool(name); },
            [&](TColor JobSettings::*m) { settings.*m = HexToColor(store.ReadString(name)); },
            [&](std::string JobSettings::*m) { settings.*m = store.ReadString(name); },
        },
        field.member);
}

void writeField(RegistryStore &store, const SettingField &field, const JobSettings &settings) {
    const std::string name(field.name);
    std::visit(
        Overloaded{
            [&](std::int32_t JobSettings::*m) { store.WriteInteger(name, settings.*m); },
            [&](bool JobSettings::*m) { store.WriteBool(name, settings.*m); },
            [&](TColor JobSettings::*m) { store.WriteString(name, ColorToHex(settings.*m)); },
            [&](std::string JobSettings::*m) { store.WriteString(name, settings.*m); },
        },
        field.member);
}

}  // namespace

void readSettings(RegistryStore &store, JobSettings &settings,
                  const std::function<void(bool)> &onAutoApply) {
    settings = JobSettings{};
    if (!store.KeyExists(kSettingsKey) || !store.OpenKeyReadOnly(kSettingsKey)) return;

    KeyCloser closer(store);
    static const auto order = inOrder([](const SettingField &f) { return f.loadPosition; });
    for (const SettingField *field : order) {
        if (field != nullptr) {
            readField(store, *field, settings);
        } else if (store.ValueExists(kAutoApplyName)) {
            const bool autoApply = store.ReadBool(kAutoApplyName);
            if (onAutoApply) onAutoApply(autoApply);
        }
    }
    closer.close();
}

void writeSettings(RegistryStore &store, const JobSettings &settings, bool autoApply) {
    // Creates the key when it does not exist (throws "Failed to create key").
    store.OpenKey(kSettingsKey, true);
    KeyCloser closer(store);
    static const auto order = inOrder([](const SettingField &f) { return f.savePosition; });
    for (const SettingField *field : order) {
        if (field != nullptr)
            writeField(store, *field, settings);
        else
            store.WriteBool(kAutoApplyName, autoApply);
    }
    closer.close();
}

}  // namespace kadrello

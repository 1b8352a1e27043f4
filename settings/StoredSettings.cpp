#include "settings/StoredSettings.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/Text.h"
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

// A stored value as the warning shows it.
std::string shownText(const std::string &text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return "\"" + text + "\"";
    return "\"" + text.substr(0, utf8CutBefore(text, kShown)) + "...\"";
}

// What the store holds under `name`, whatever its type.
std::string storedForm(RegistryStore &store, const std::string &name) {
    try {
        return shownText(store.ReadString(name));
    } catch (const RegistryError &) {}
    try {
        return std::to_string(store.ReadInteger(name));
    } catch (const RegistryError &) {}
    return "?";
}

struct FieldReader {
    RegistryStore &store;
    const SettingField &field;
    const std::string name;
    SettingsReadReport &report;

    void repair(ValueRepair::Problem problem, std::string stored, std::string used) {
        report.repairs.push_back(ValueRepair{name, problem, std::move(stored), std::move(used),
                                             field.minimum, field.maximum});
    }
    void wrongType(std::string used) {
        repair(ValueRepair::Problem::WrongType, storedForm(store, name), std::move(used));
    }

    void operator()(std::int32_t JobSettings::*m, JobSettings &settings) {
        std::int32_t value;
        try {
            value = store.ReadInteger(name);
        } catch (const RegistryError &) {
            return wrongType(std::to_string(settings.*m));
        }
        // A range of 0 to 0 is no range.
        if (field.minimum < field.maximum && (value < field.minimum || value > field.maximum)) {
            const std::int32_t clamped = std::clamp(value, field.minimum, field.maximum);
            repair(ValueRepair::Problem::OutOfRange, std::to_string(value),
                   std::to_string(clamped));
            value = clamped;
        }
        settings.*m = value;
    }
    void operator()(bool JobSettings::*m, JobSettings &settings) {
        try {
            settings.*m = store.ReadBool(name);
        } catch (const RegistryError &) {
            wrongType(settings.*m ? "1" : "0");
        }
    }
    void operator()(TColor JobSettings::*m, JobSettings &settings) {
        std::string text;
        try {
            text = store.ReadString(name);
        } catch (const RegistryError &) {
            return wrongType(ColorToHex(settings.*m));
        }
        try {
            settings.*m = HexToColor(text);
        } catch (const ConvertError &) {
            repair(ValueRepair::Problem::NotAColour, shownText(text), ColorToHex(settings.*m));
        }
    }
    void operator()(std::string JobSettings::*m, JobSettings &settings) {
        try {
            settings.*m = store.ReadString(name);
        } catch (const RegistryError &) {
            wrongType(shownText(settings.*m));
        }
    }
};

void readField(RegistryStore &store, const SettingField &field, JobSettings &settings,
               SettingsReadReport &report) {
    FieldReader reader{store, field, std::string(field.name), report};
    if (!store.ValueExists(reader.name)) return;
    std::visit([&](auto member) { reader(member, settings); }, field.member);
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

SettingsReadReport readSettings(RegistryStore &store, JobSettings &settings,
                                const std::function<void(bool)> &onAutoApply) {
    settings = JobSettings{};
    SettingsReadReport report;
    try {
        if (!store.KeyExists(kSettingsKey) || !store.OpenKeyReadOnly(kSettingsKey)) return report;
    } catch (const RegistryError &e) {
        report.unreadable = e.what();
        return report;
    }

    KeyCloser closer(store);
    static const auto order = inOrder([](const SettingField &f) { return f.loadPosition; });
    for (const SettingField *field : order) {
        if (field != nullptr) {
            readField(store, *field, settings, report);
        } else if (store.ValueExists(kAutoApplyName)) {
            try {
                const bool autoApply = store.ReadBool(kAutoApplyName);
                if (onAutoApply) onAutoApply(autoApply);
            } catch (const RegistryError &) {
                // Not handed on: the panel's box keeps its state.
                report.repairs.push_back(ValueRepair{kAutoApplyName,
                                                     ValueRepair::Problem::WrongType,
                                                     storedForm(store, kAutoApplyName), "", 0, 0});
            }
        }
    }
    closer.close();
    if (!report.repairs.empty()) store.KeepAsideBeforeNextSave();
    return report;
}

std::string settingsReadWarning(const SettingsReadReport &report, const std::string &storePath,
                                bool saves) {
    if (!report.unreadable.empty()) return report.unreadable;
    if (report.repairs.empty()) return {};
    std::string text = "설정 파일 '" + storePath + "'의 값 " +
                       std::to_string(report.repairs.size()) +
                       "개를 저장된 대로 쓸 수 없어 그 값만 바꾸었습니다:";
    for (const ValueRepair &r : report.repairs) {
        text += "\n- '" + r.name + "' 값 " + r.stored + ": ";
        switch (r.problem) {
        case ValueRepair::Problem::WrongType:
            text += r.stored.front() == '"' ? "숫자가 아니어서" : "글이 아니어서";
            break;
        case ValueRepair::Problem::NotAColour: text += "색상(RRGGBB)이 아니어서"; break;
        case ValueRepair::Problem::OutOfRange:
            text += "범위(" + std::to_string(r.minimum) + "~" + std::to_string(r.maximum) +
                    ") 밖이어서";
            break;
        }
        if (r.used.empty())
            text += " 쓰지 않습니다";
        else if (r.problem == ValueRepair::Problem::OutOfRange)
            text += " " + r.used + "을(를) 씁니다";
        else
            text += " 기본값 " + r.used + "을(를) 씁니다";
    }
    text += "\n다른 값은 모두 저장된 대로 씁니다.";
    if (saves)
        text += " 다음 저장 때 이 파일을 '" + storePath +
                ".bad-<날짜>-<시각>'(으)로 보관한 뒤 고친 값으로 저장합니다.";
    else
        text += " 설정 파일은 고치지 않습니다.";
    return text;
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

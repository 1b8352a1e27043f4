// The settings store reading an arbitrary file, as the program does at start:
// the settings key and each setting read with the type the program asks for.
// Then a save through the same store, which must leave a file that reads back
// with every value unchanged; a file that could not be read must be kept
// aside, byte for byte, under its ".bad-" name, and one over the store's
// bound left as it is.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/Convert.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using kadrello::FileRegistry;
using kadrello::StoreStatus;

// The names the program stores, and two that it does not.
const char *const kNames[] = {
    "col",
    "row",
    "space",
    "width",
    "SkipBlank",
    "SkipBegin",
    "SkipEnd",
    "MinHeight",
    "JpegQuality",
    "AIfontsize",
    "AIGeneralInfo",
    "AIvideoInfo",
    "AIAudioInfo",
    "TSfontsize",
    "TSPosition",
    "SSBetween",
    "AIShow",
    "TSshadow",
    "SaveSamePath",
    "SaveSameFile",
    "AutoApply",
    "bgcolor",
    "AIColor",
    "AIbgcolor",
    "TSColor",
    "TSShadowColor",
    "FileName",
    "AIfontname",
    "TSfontname",
    "SavePath",
    "",
    "a",
};
const char *const kColorNames[] = {"bgcolor", "AIColor", "AIbgcolor", "TSColor", "TSShadowColor"};
const char *const kMarker = "FuzzSaved";

// What reading `name` gives, as one comparable text: the number, the text, or
// the two outcomes.
std::string outcome(FileRegistry &store, const char *name) {
    if (!store.ValueExists(name)) return "absent";
    const auto number = store.ReadInteger(name);
    if (number.ok()) return "number " + std::to_string(number.value);
    const auto text = store.ReadString(name);
    if (text.ok()) return "text " + text.value;
    return "errors " + std::to_string(static_cast<int>(number.result.status)) + " / " +
           std::to_string(static_cast<int>(text.result.status));
}

// Reads the settings key; false when the file cannot be read at all.
bool readSettings(FileRegistry &store, std::vector<std::string> &values) {
    values.clear();
    const auto exists = store.KeyExists(kadrello::kSettingsKey);
    if (!exists.ok()) return false;
    if (!exists.value) return true;
    const kadrello::StoreResult opened = store.OpenKeyReadOnly(kadrello::kSettingsKey);
    if (!opened.ok()) return opened.status == StoreStatus::Absent;
    for (const char *name : kNames) values.push_back(outcome(store, name));
    for (const char *name : kColorNames) {
        try {
            if (const auto text = store.ReadString(name); text.ok())
                kadrello::HexToColor(text.value);
        } catch (const kadrello::ConvertError &) {}
    }
    kadrello::fuzz::check(store.CloseKey().ok(), "closing a key opened for reading failed");
    return true;
}

std::vector<std::filesystem::path> badCopies(const std::filesystem::path &storePath) {
    std::vector<std::filesystem::path> copies;
    const std::string prefix = storePath.filename().string() + ".bad-";
    for (const auto &entry : std::filesystem::directory_iterator(storePath.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) copies.push_back(entry.path());
    return copies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace kadrello::fuzz;
    const ScratchFolder scratch;
    const std::filesystem::path storePath = scratch.path() / "settings.reg";
    writeFile(storePath, data, size);

    std::vector<std::string> before;
    bool readable;
    {
        FileRegistry store(storePath.string());
        readable = readSettings(store, before);
    }

    // The store reads at most 1 MiB; a larger file is left as it is, and saves refuse it.
    if (size > 1024 * 1024) {
        check(!readable, "a file over the bound was read");
        FileRegistry store(storePath.string());
        check(store.OpenKey(kadrello::kSettingsKey, true).status == StoreStatus::NotReplaced,
              "a save replaced a file over the bound");
        check(readFile(storePath) == std::string(reinterpret_cast<const char *>(data), size),
              "the file over the bound was changed");
        return 0;
    }

    {
        FileRegistry store(storePath.string());
        check(store.OpenKey(kadrello::kSettingsKey, true).ok(),
              "the settings key cannot be opened");
        check(store.WriteInteger(kMarker, 1).ok(), "the value cannot be written");
        const kadrello::StoreResult saved = store.CloseKey();
        check(saved.ok(), "saving failed: status " +
                              std::to_string(static_cast<int>(saved.status)) + ", errno " +
                              std::to_string(saved.fault.error));
    }

    std::vector<std::string> after;
    {
        FileRegistry store(storePath.string());
        check(readSettings(store, after), "the saved file cannot be read back");
        check(store.OpenKeyReadOnly(kadrello::kSettingsKey).ok(), "the saved key is missing");
        check(outcome(store, kMarker) == "number 1", "the saved value reads back wrong");
    }

    if (readable) {
        if (before.empty()) before.assign(std::size(kNames), "absent");
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            check(before[i] == after[i], std::string("'") + kNames[i] + "' read " + before[i] +
                                             " before the save and " + after[i] + " after it");
        check(badCopies(storePath).empty(), "a readable file was kept aside as unreadable");
    } else {
        const auto copies = badCopies(storePath);
        check(copies.size() == 1, "the unreadable file was not kept aside once");
        check(readFile(copies.front()) == std::string(reinterpret_cast<const char *>(data), size),
              "the copy kept aside differs from the unreadable file");
    }
    return 0;
}

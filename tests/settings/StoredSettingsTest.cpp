// The store's reading and writing as the settings table drives them, without
// a panel: every field comes back as it was written, each stored value is
// handled once and in its order, and AutoApply takes its place among them.

#include "settings/StoredSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "tests/support/SettingValues.h"

namespace kadrello {
namespace {

using test::kReadOrder;
using test::kWriteOrder;
using test::RecordingStore;
using test::TempFolder;

class StoredSettingsTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::string file = (tmp.path() / "Kadrello" / "settings.reg").string();

    void write(const JobSettings &settings, bool autoApply) {
        FileRegistry store(file);
        ASSERT_TRUE(writeSettings(store, settings, autoApply).ok());
    }

    // What the store gives back, read into a record that held other values.
    JobSettings read(std::optional<bool> *autoApply = nullptr) {
        FileRegistry store(file);
        JobSettings settings = test::everyFieldChanged();
        readSettings(store, settings, [&](bool on) {
            if (autoApply) *autoApply = on;
        });
        return settings;
    }
};

TEST_F(StoredSettingsTest, EveryFieldSurvivesARoundTrip) {
    // One field at a time, so that no other field can hide a lost one...
    for (const SettingField &field : kSettingFields) {
        SCOPED_TRACE(std::string(field.name));
        JobSettings saved;
        test::setOtherValueInRange(field, 1, saved);
        ASSERT_NE(saved, JobSettings{});
        write(saved, false);
        EXPECT_EQ(read(), saved);
    }
    // ...and all at once, so that no two fields can share a stored value. The
    // numbers of narrow ranges (0 to 2) repeat within one round; over three
    // rounds every two fields differ at least once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        JobSettings saved;
        int seed = round;
        for (const SettingField &field : kSettingFields)
            test::setOtherValueInRange(field, seed += 1 + round, saved);
        write(saved, true);
        EXPECT_EQ(read(), saved);
    }
}

TEST_F(StoredSettingsTest, EveryValueIsHandledOnceInItsOrder) {
    FileRegistry inner(file);
    RecordingStore store(inner);
    ASSERT_TRUE(writeSettings(store, test::everyFieldChanged(), true).ok());
    EXPECT_EQ(store.callsOf("Write"), kWriteOrder);

    store.calls.clear();
    JobSettings settings;
    readSettings(store, settings);
    EXPECT_EQ(store.callsOf("Read"), kReadOrder);
    EXPECT_EQ(store.commits, 1) << "one key written, none by the read";
}

TEST_F(StoredSettingsTest, AutoApplyIsStoredBesideTheFieldsAndHandedBack) {
    {
        std::optional<bool> autoApply;
        read(&autoApply);
        EXPECT_FALSE(autoApply.has_value()) << "nothing stored: nothing handed back";
    }
    for (const bool stored : {true, false}) {
        write(JobSettings{}, stored);
        std::optional<bool> autoApply;
        EXPECT_EQ(read(&autoApply), JobSettings{});
        EXPECT_EQ(autoApply, stored);
    }
    // Without anyone to take it, the value is read and dropped.
    FileRegistry store(file);
    JobSettings settings;
    EXPECT_TRUE(readSettings(store, settings).clean());
}

// A value that cannot be written stops the save there; the values written
// before it are kept, and the failure names the value.
TEST_F(StoredSettingsTest, FailedWriteIsTheResultOfTheSave) {
    FileRegistry inner(file);
    RecordingStore store(inner);
    store.failWriteOf = "JpegQuality";
    JobSettings settings;
    settings.col = 5;
    const StoreResult saved = writeSettings(store, settings, true);
    EXPECT_EQ(saved.status, StoreStatus::CannotSet);
    EXPECT_EQ(saved.subject, "JpegQuality");
    EXPECT_EQ(store.commits, 1);
    EXPECT_EQ(read().col, 5);
}

TEST_F(StoredSettingsTest, AbsentStoreGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(read(), JobSettings{});
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Kadrello"));
}

}  // namespace
}  // namespace kadrello

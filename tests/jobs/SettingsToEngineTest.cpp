// The settings table's copy into the job object's calls: every setting that
// the sheet or the band uses reaches its argument, in the form the call takes
// it, and no other setting changes a call.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "jobs/JobRunner.h"
#include "settings/Convert.h"
#include "tests/support/SettingValues.h"

using namespace kadrello;

namespace {

using SheetArgument = std::function<std::string(const SheetCall &)>;
using InfoArgument = std::function<std::string(const InfoCall &)>;

std::string number(std::int32_t value) { return std::to_string(value); }

// The arguments of the two calls that carry a setting, by the setting's name,
// written out here apart from the table.
const std::map<std::string, SheetArgument> kSheetArguments = {
    {"col", [](const SheetCall &c) { return number(c.col); }},
    {"row", [](const SheetCall &c) { return number(c.row); }},
    {"space", [](const SheetCall &c) { return number(c.space); }},
    {"width", [](const SheetCall &c) { return number(c.width); }},
    {"bgcolor", [](const SheetCall &c) { return c.bgcolor; }},
    {"TSColor", [](const SheetCall &c) { return c.TSColor; }},
    {"TSShadowColor", [](const SheetCall &c) { return c.TSShadowColor; }},
    {"TSfontsize", [](const SheetCall &c) { return number(c.TSfontsize); }},
    {"SkipBlank", [](const SheetCall &c) { return number(c.SkipBlank); }},
    {"SkipBegin", [](const SheetCall &c) { return number(c.SkipBegin); }},
    {"SkipEnd", [](const SheetCall &c) { return number(c.SkipEnd); }},
    {"MinHeight", [](const SheetCall &c) { return number(c.MinHeight); }},
    {"JpegQuality", [](const SheetCall &c) { return number(c.JpegQuality); }},
    {"TSshadow", [](const SheetCall &c) { return number(c.TSshadow); }},
    {"TSPosition", [](const SheetCall &c) { return number(c.TSPosition); }},
    {"SSBetween", [](const SheetCall &c) { return number(c.SSBetween); }},
    {"FastMode", [](const SheetCall &c) { return number(c.FastMode); }},
};
const std::map<std::string, InfoArgument> kInfoArguments = {
    {"AIColor", [](const InfoCall &c) { return number(static_cast<std::int32_t>(c.AIColor)); }},
    {"AIbgcolor", [](const InfoCall &c) { return number(static_cast<std::int32_t>(c.AIbgcolor)); }},
    {"AIfontname", [](const InfoCall &c) { return c.AIfontname; }},
    {"AIfontsize", [](const InfoCall &c) { return number(c.AIfontsize); }},
    {"AIGeneralInfo", [](const InfoCall &c) { return number(c.AIGeneralInfo); }},
    {"AIvideoInfo", [](const InfoCall &c) { return number(c.AIvideoInfo); }},
    {"AIAudioInfo", [](const InfoCall &c) { return number(c.AIAudioInfo); }},
};

// How the sheet engine is given a setting's value: colours as "RRGGBB",
// switches as 1 or 0, numbers as they are. The band takes colours as numbers.
std::string sheetForm(const SettingField &field, const JobSettings &s) {
    if (const auto m = std::get_if<std::int32_t JobSettings::*>(&field.member))
        return number(s.**m);
    if (const auto m = std::get_if<bool JobSettings::*>(&field.member)) return s.**m ? "1" : "0";
    if (const auto m = std::get_if<TColor JobSettings::*>(&field.member)) return ColorToHex(s.**m);
    return s.*std::get<std::string JobSettings::*>(field.member);
}
std::string infoForm(const SettingField &field, const JobSettings &s) {
    if (const auto m = std::get_if<TColor JobSettings::*>(&field.member))
        return number(static_cast<std::int32_t>(s.**m));
    return sheetForm(field, s);
}

// The row job notes the shadow from the same settings.
SheetCall sheetCallOf(const JobSettings &s) {
    return makeSheetCall("in.mp4", "out.jpg", s.TSshadow ? 1 : 0, s);
}
InfoCall infoCallOf(const JobSettings &s) { return makeInfoCall("in.mp4", "out.jpg", s); }

template <typename Call, typename Arguments>
std::set<std::string> changedArguments(const Arguments &arguments, const Call &before,
                                       const Call &after) {
    std::set<std::string> changed;
    for (const auto &[name, argument] : arguments)
        if (argument(before) != argument(after)) changed.insert(name);
    return changed;
}

TEST(SettingsToEngineTest, EveryFieldReachesItsCallAndNoOther) {
    const JobSettings defaults;
    const SheetCall defaultSheet = sheetCallOf(defaults);
    const InfoCall defaultInfo = infoCallOf(defaults);
    for (const SettingField &field : kSettingFields) {
        const std::string name(field.name);
        SCOPED_TRACE(name);
        JobSettings s;
        test::setOtherValue(field, 7, s);
        const SheetCall sheet = sheetCallOf(s);
        const InfoCall info = infoCallOf(s);

        const bool toSheet = kSheetArguments.count(name) > 0;
        const bool toInfo = kInfoArguments.count(name) > 0;
        EXPECT_EQ(field.call == EngineCall::Sheet, toSheet) << "the table's call column";
        EXPECT_EQ(field.call == EngineCall::Info, toInfo) << "the table's call column";

        EXPECT_EQ(changedArguments(kSheetArguments, defaultSheet, sheet),
                  toSheet ? std::set<std::string>{name} : std::set<std::string>{});
        EXPECT_EQ(changedArguments(kInfoArguments, defaultInfo, info),
                  toInfo ? std::set<std::string>{name} : std::set<std::string>{});
        // The argument takes the value in the call's form; a setting that
        // reaches neither call leaves both as they were.
        if (toSheet) {
            EXPECT_EQ(kSheetArguments.at(name)(sheet), sheetForm(field, s));
        } else {
            EXPECT_EQ(sheet, defaultSheet);
        }
        if (toInfo) {
            EXPECT_EQ(kInfoArguments.at(name)(info), infoForm(field, s));
        } else {
            EXPECT_EQ(info, defaultInfo);
        }
    }
}

TEST(SettingsToEngineTest, AllFieldsTogetherFillEveryArgument) {
    const JobSettings s = test::everyFieldChanged();
    const SheetCall sheet = sheetCallOf(s);
    const InfoCall info = infoCallOf(s);
    for (const SettingField &field : kSettingFields) {
        const std::string name(field.name);
        SCOPED_TRACE(name);
        if (kSheetArguments.count(name)) {
            EXPECT_EQ(kSheetArguments.at(name)(sheet), sheetForm(field, s));
        }
        if (kInfoArguments.count(name)) {
            EXPECT_EQ(kInfoArguments.at(name)(info), infoForm(field, s));
        }
    }
    EXPECT_EQ(sheet.videoPath, "in.mp4");
    EXPECT_EQ(sheet.sheetPath, "out.jpg");
    EXPECT_EQ(info.videoPath, "in.mp4");
    EXPECT_EQ(info.sheetPath, "out.jpg");
}

// A sheet's record keeps its shape; the band's font joined it later, so a
// band in the default font keeps the text sheets were made with before.
TEST(SettingsToEngineTest, TheBandFontShapesTheSheetWhenItIsNotTheDefault) {
    const JobSettings defaults;
    EXPECT_EQ(shapeText(defaults),
              "col=2 row=3 space=2 width=700 bgcolor=FFFFFF SkipBlank=80 SkipBegin=0 SkipEnd=0 "
              "MinHeight=30 JpegQuality=90 TSColor=FFFFFF TSShadowColor=808080 TSfontsize=9 "
              "TSshadow=1 TSPosition=4 SSBetween=0 AIShow=1 AIColor=000000 AIbgcolor=FFFFFF "
              "AIGeneralInfo=2 AIvideoInfo=2 AIAudioInfo=2");
    JobSettings larger;
    larger.AIfontsize = 12;
    EXPECT_NE(shapeText(larger).find(" AIbgcolor=FFFFFF AIfontsize=12 AIGeneralInfo=2"),
              std::string::npos)
        << shapeText(larger);
    JobSettings other;
    other.AIfontname = "NanumMyeongjo";
    EXPECT_NE(shapeText(other).find(" AIfontname=NanumMyeongjo AIGeneralInfo=2"), std::string::npos)
        << shapeText(other);
    // Without the band its font shapes nothing.
    JobSettings plain;
    plain.AIShow = false;
    JobSettings plainOther = plain;
    plainOther.AIfontname = "NanumMyeongjo";
    plainOther.AIfontsize = 16;
    EXPECT_EQ(shapeText(plainOther), shapeText(plain));
}

TEST(SettingsToEngineTest, TheNotedShadowWinsOverTheSettings) {
    JobSettings s;
    for (const bool setting : {true, false}) {
        s.TSshadow = setting;
        for (const std::int32_t noted : {0, 1})
            EXPECT_EQ(makeSheetCall("in.mp4", "out.jpg", noted, s).TSshadow, noted) << setting;
    }
}

}  // namespace

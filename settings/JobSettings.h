#pragma once
// The settings of a sheet job, named after their stored value names.

#include <cstdint>
#include <string>

namespace kadrello {

// A colour as a 32-bit value: red in bits 0-7, green 8-15, blue 16-23.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;

// Texts are UTF-8 throughout the program.
struct JobSettings {
    std::int32_t col = 2;
    std::int32_t row = 3;
    std::int32_t space = 2;
    std::int32_t width = 700;
    TColor bgcolor = clWhite;
    std::int32_t SkipBlank = 80;
    std::int32_t SkipBegin = 0;
    std::int32_t SkipEnd = 0;
    std::int32_t MinHeight = 30;
    std::int32_t JpegQuality = 90;
    bool AIShow = true;
    TColor AIColor = clBlack;
    TColor AIbgcolor = clWhite;
    std::string AIfontname = "굴림체";
    std::int32_t AIfontsize = 9;
    std::int32_t AIGeneralInfo = 2;
    std::int32_t AIvideoInfo = 2;
    std::int32_t AIAudioInfo = 2;
    TColor TSColor = clWhite;
    TColor TSShadowColor = clGray;
    std::string TSfontname = "굴림체";
    std::int32_t TSfontsize = 9;
    bool TSshadow = true;
    std::int32_t TSPosition = 4;
    std::int32_t SSBetween = 0;
    std::string SavePath;
    bool SaveSamePath = false;
    std::string FileName = "snapshot";
    bool SaveSameFile = false;

    bool operator==(const JobSettings &) const = default;
};

}  // namespace kadrello

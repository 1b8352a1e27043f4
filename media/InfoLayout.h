#pragma once
// The layout of the information band under a sheet: which report entries are
// drawn where, in which columns, cut or wrapped to fit, and where the band
// stops. Plain functions on plain data: the width of a text comes in as a
// function, so that the layout is worked out (and tested) without a face or
// a picture.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "media/MediaReport.h"

namespace kadrello {

// Fixed geometry of the band, in pixels.
inline constexpr int kInfoTextX = 20;         // section titles and field names
inline constexpr int kInfoValueX = 220;       // ": value"
inline constexpr int kInfoLinePitch = 15;     // one field line
inline constexpr int kInfoTitleGap = 15;      // space above a section title
inline constexpr int kInfoTitlePitch = 20;    // title to its first line
inline constexpr int kInfoBottomMargin = 15;  // below the last line's pitch
inline constexpr int kInfoRightMargin = 20;   // kept free right of every text
inline constexpr int kInfoColumnGap = 5;      // between a field name and its value
inline constexpr int kInfoTitlePoints = 12;   // bold
inline constexpr int kInfoLinePoints = 9;     // regular

// A band whose value column (right of x 220) would be narrower than this
// (a band under 320 pixels) takes the narrow form: small margins, each value
// under its field name.
inline constexpr int kInfoNarrowBelow = 80;
inline constexpr int kInfoNarrowMargin = 4;      // left and right, narrow form
inline constexpr int kInfoNarrowIndent = 8;      // of a value under its field name
inline constexpr int kInfoNarrowValueLines = 3;  // the most lines one value wraps to

// The tallest band laid out: 300 field lines. Entries past it are not drawn;
// one last line says how many were left out. Hundreds of streams or
// chapters thus cost a band of bounded size.
inline constexpr std::int64_t kInfoBandMaxHeight = 4500;

// The section names drawn in the band; every other section is left out.
inline constexpr const char *kGeneralSection = "콘텐츠 정보";
inline constexpr const char *kVideoSection = "비디오";
inline constexpr const char *kAudioSection = "오디오";

// The band's font: the face asked for (`AIfontname`) and the size of its
// field lines in points (`AIfontsize`). An empty family is the band's own
// face, "굴림"; a face that is not installed, or holds no Hangul, gives way to
// the installed Korean face fontconfig puts in its place (InfoPaint.h). A size
// outside 7 to 16 (0: none chosen) is 9.
struct InfoBandFont {
    std::string family;
    std::int32_t points = kInfoLinePoints;

    bool operator==(const InfoBandFont &) const = default;
};

// The band's measures for one size. The constants above are those of 9
// points; another size scales every measure that follows the text (sizes,
// pitches, the value column, the bottom margin, the height bounds) by
// size / 9, rounded, so that a larger font gets a taller band with the same
// proportions. The left and right margins stay.
struct InfoGeometry {
    int linePoints = kInfoLinePoints;
    int titlePoints = kInfoTitlePoints;
    int linePitch = kInfoLinePitch;
    int titleGap = kInfoTitleGap;
    int titlePitch = kInfoTitlePitch;
    int bottomMargin = kInfoBottomMargin;
    int valueX = kInfoValueX;
    int narrowBelow = kInfoNarrowBelow;
    int drawingExtra = 110;  // of drawingBandHeight
    std::int64_t maxHeight = kInfoBandMaxHeight;

    bool operator==(const InfoGeometry &) const = default;
};
InfoGeometry infoGeometryFor(std::int32_t points);

// One text to draw: its top-left corner at (x, y), y counted from the top of
// the band (the sheet's old height H is added when painting). `points` is the
// size in points at 96 dots per inch (9 points = 12 pixels, 12 = 16).
struct InfoTextCommand {
    std::string text;
    int x = 0;
    int y = 0;
    int points = kInfoLinePoints;
    bool bold = false;

    bool operator==(const InfoTextCommand &) const = default;
};

struct InfoBandLayout {
    std::vector<InfoTextCommand> commands;        // in drawing order
    std::int64_t bandHeight = kInfoBottomMargin;  // final band height
    // Rows the narrow form's value lines add below their field names: the
    // drawing band (drawingBandHeight) grows by as much.
    std::int64_t addedHeight = 0;
    // The font the band was laid out for; it is drawn with the same.
    InfoBandFont font;
};

// Width in pixels of `text` drawn at `points` (bold or regular) with the
// band's face: the sum of its glyph advances, as the text is drawn.
using InfoTextWidth = std::function<int(std::string_view text, int points, bool bold)>;

// The mark that ends a text cut to fit the band: U+2026, which every face
// with the Korean national character set holds.
inline constexpr std::string_view kInfoEllipsis = "…";

// Fits `text` into `maxWidth` pixels as `width` measures it at `points` and
// `bold`. A text that fits is returned unchanged. Otherwise the result is the
// longest run of whole leading characters that fits with the ellipsis behind
// it, without the blanks at the cut, followed by the ellipsis. The first
// `keep` bytes (": " before a value) are never cut; when not even they and
// the ellipsis fit, that is the result, and the picture's edge cuts it.
std::string fitInfoText(std::string_view text, std::size_t keep, int maxWidth, int points,
                        bool bold, const InfoTextWidth &width);

// Breaks `text` into at most `maxLines` lines, each at most `maxWidth` pixels
// wide as `width` measures it: each line is the longest run of whole
// characters that fits, broken after its last blank when it has one (the
// blanks at a break are dropped). The last line takes the rest, cut by
// fitInfoText. A line holds at least one character even when that does not
// fit. An empty text is one empty line.
std::vector<std::string> wrapInfoText(std::string_view text, int maxWidth, int maxLines, int points,
                                      bool bold, const InfoTextWidth &width);

// The last line of a band cut at kInfoBandMaxHeight, for `omitted` entries:
// short, so that even a narrow band shows the count whole.
std::string omittedEntriesText(std::size_t omitted);

// The columns of a band `bandWidth` pixels wide: where titles, field names
// and values start and how wide each may be. A band whose value column would
// be narrower than kInfoNarrowBelow is narrow: titles and field names at x 4,
// each value under its field name at x 12, all ending 4 pixels short of the
// right edge. Otherwise titles and field names at x 20 (a field name ending
// 5 pixels before the values), values at x 220, ending 20 pixels short of
// the right edge.
struct InfoColumns {
    bool narrow = false;
    int left = kInfoTextX;  // titles and field names
    int titleWidth = 0;
    int fieldWidth = 0;
    int valueX = kInfoValueX;
    int valueWidth = 0;

    bool operator==(const InfoColumns &) const = default;
};
InfoColumns infoColumnsFor(int bandWidth, const InfoGeometry &geometry = {});

// The kind of a report section: the library numbers the sections of a file
// with two tracks of one kind ("비디오 #1", "비디오 #2"); each is of that
// kind. A section without such a number is its own kind.
std::string_view infoSectionKind(std::string_view section);

// Lays the report out. Each section form comes from its setting: 0 or less
// not drawn, 1 simple (only fields found in the matching simple list, whole
// text, Latin letters without case), 2 or more every field. Entry names are
// split at their first "-" into section and field (MediaReport::sectionOf,
// fieldOf), so a field name with a hyphen of its own is drawn whole. A
// title is drawn whenever a drawn section differs from the previous entry's
// section. Field lines come as two commands: the field at x 20, then ": value"
// at x 220 on the same y.
//
// Texts too wide for their place are cut and end in an ellipsis
// (fitInfoText); in this wide form nothing wraps, so every entry keeps
// exactly one line and the band's height does not depend on its width. A field name's place ends 5
// pixels before the value column (195 pixels); ": value" and a section title
// end 20 pixels short of the right edge of a band `bandWidth` wide. Long
// encoder settings and unique IDs thus show their beginning. The simple lists
// are matched against the whole field name, not the cut one.
//
// A band too narrow for the value column (kInfoNarrowBelow) takes the narrow
// form instead: titles and field names at x 4, cut 4 pixels short of the
// right edge; each value on the lines below its field name at x 12, without
// ": ", wrapped over up to three lines (wrapInfoText). Values thus keep room
// on the smallest sheets; addedHeight counts their lines.
//
// Entries are laid out while they and one more line end within
// kInfoBandMaxHeight; the entries that would be drawn past that point are
// counted instead, and a last line (omittedEntriesText) at the field names'
// x says how many. The band is then at most kInfoBandMaxHeight plus its
// bottom margin.
//
// The measures above are those of 9 points; `font` sets the size, and every
// measure follows it (infoGeometryFor).
InfoBandLayout layoutInfoBand(const MediaReport &report,
                              const std::vector<std::string> &simpleGeneral,
                              const std::vector<std::string> &simpleVideo,
                              const std::vector<std::string> &simpleAudio,
                              std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                              std::int32_t AIAudioInfo, int bandWidth, const InfoTextWidth &width,
                              const InfoBandFont &font = {});

// The band height while drawing, before the final cut or growth: 15 N + 110
// for N report entries at 9 points, scaled with the size. Text that falls
// below it is lost.
std::int64_t drawingBandHeight(std::size_t entryCount, const InfoGeometry &geometry = {});

}  // namespace kadrello

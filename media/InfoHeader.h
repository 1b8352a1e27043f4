#pragma once
// The information band under a finished sheet: which report entries are drawn
// where (a pure layout), how the band is painted onto a picture, and the step
// that rewrites a sheet JPEG with its band. None of it needs a TKadrello.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "media/MediaReport.h"
#include "settings/JobSettings.h"

namespace kadrello {

// Raised by drawInfoBand when the sheet cannot be decoded as a JPEG, when no
// face with Korean glyphs is installed, or when the new sheet cannot be
// encoded or written. The sheet on disk is then exactly as it was before.
class InfoHeaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
inline constexpr int kInfoJpegQuality = 90;   // whatever the engine used

// A band whose value column (right of x 220) would be narrower than this
// (a band under 320 pixels) takes the narrow form: small margins, each value
// under its field name.
inline constexpr int kInfoNarrowBelow = 80;
inline constexpr int kInfoNarrowMargin = 4;   // left and right, narrow form
inline constexpr int kInfoNarrowIndent = 8;   // of a value under its field name
inline constexpr int kInfoNarrowValueLines = 3;  // the most lines one value wraps to

// The tallest band laid out: 300 field lines. Entries past it are not drawn;
// one last line says how many were left out. Hundreds of streams or
// chapters thus cost a band of bounded size.
inline constexpr std::int64_t kInfoBandMaxHeight = 4500;

// The section names drawn in the band; every other section is left out.
inline constexpr const char *kGeneralSection = "콘텐츠 정보";
inline constexpr const char *kVideoSection = "비디오";
inline constexpr const char *kAudioSection = "오디오";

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
InfoBandLayout layoutInfoBand(const MediaReport &report,
                              const std::vector<std::string> &simpleGeneral,
                              const std::vector<std::string> &simpleVideo,
                              const std::vector<std::string> &simpleAudio,
                              std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                              std::int32_t AIAudioInfo, int bandWidth, const InfoTextWidth &width);

// The band height while drawing, before the final cut or growth: 15 N + 110
// for N report entries. Text that falls below it is lost.
std::int64_t drawingBandHeight(std::size_t entryCount);

// A 24-bit picture, rows top to bottom, 3 bytes (R, G, B) per pixel, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t *at(int x, int y) {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
    const std::uint8_t *at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// A face found through fontconfig for the band's text.
struct InfoFace {
    std::string file;
    int index = 0;        // face index within the file (collections)
    bool isBold = false;  // false: bold is synthesised for titles
};

// Finds the face for regular (`bold` false) or title (`bold` true) text:
// "굴림" (Gulim) where installed, otherwise the best Korean face. Either way
// the face is checked to hold Hangul glyphs. Throws InfoHeaderError when no
// such face exists.
InfoFace findInfoFace(bool bold);

// The band's two faces (regular and title), opened once for measuring and
// drawing. Throws InfoHeaderError when no Korean face is found or a face
// cannot be opened.
class InfoFonts {
public:
    InfoFonts();
    ~InfoFonts();
    InfoFonts(const InfoFonts &) = delete;
    InfoFonts &operator=(const InfoFonts &) = delete;

    // The width the band gives `text` (see InfoTextWidth).
    int textWidth(std::string_view text, int points, bool bold);

    struct Faces;  // defined where the text is drawn
    Faces &faces() { return *m_faces; }

private:
    std::unique_ptr<Faces> m_faces;
};

// Extends `picture` (height H) downward by `layout.bandHeight` rows of
// `AIbgcolor` and draws the layout's commands in `AIColor`, each on an opaque
// box of `AIbgcolor`. Text below H + drawingBandHeight(entryCount) +
// layout.addedHeight is not drawn. `fonts` are the faces to draw with;
// without them the faces are looked up when there is text. Throws
// InfoHeaderError when no Korean face is found or the result would be taller
// than a JPEG can be (65500 rows).
void paintInfoBand(RgbPicture &picture, const InfoBandLayout &layout, std::size_t entryCount,
                   TColor AIColor, TColor AIbgcolor, InfoFonts *fonts = nullptr);

// Decodes the JPEG at `path` at full size into 24-bit RGB.
// Throws InfoHeaderError when the file cannot be opened or is not a JPEG.
RgbPicture readJpegPicture(const std::string &path);

// Encodes `picture` as a sequential colour JPEG at `quality` and replaces the
// file at `path` with it: the data goes to a temporary file in the same
// folder, is flushed to disk and renamed over `path` (keeping the old file's
// permission bits). On any failure the temporary file is removed, `path` is
// untouched and InfoHeaderError is thrown.
void replaceJpegPicture(const std::string &path, const RgbPicture &picture, int quality);

// The whole step on a sheet file: decode `sheetPath`, lay out `report` for
// the sheet's width, paint the band and replace the sheet with the result at
// quality 90.
// Throws InfoHeaderError (see above); on error the sheet file is unchanged.
void drawInfoBand(const std::string &sheetPath, const MediaReport &report,
                  const std::vector<std::string> &simpleGeneral,
                  const std::vector<std::string> &simpleVideo,
                  const std::vector<std::string> &simpleAudio, TColor AIColor, TColor AIbgcolor,
                  std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo, std::int32_t AIAudioInfo);

}  // namespace kadrello

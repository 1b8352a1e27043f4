/*
 * Finds a face with Hangul through fontconfig, opens it in FreeType at regular and bold weight,
 * and measures and paints the band's text with it. InfoFonts owns a Faces holder of the FreeType
 * library and two TextFace objects. textWidth and paintInfoBand both reach a face through
 * Faces::face, which first sets it to the asked size, so measuring and drawing share one advance
 * cache and the same glyph loading. paintInfoBand grows the picture by the band height, fills the
 * band colour and draws each layout command on an opaque box, clipped to the rows the drawing band
 * keeps. Fonts are created only when there is text, unless the caller passes the ones it measured
 * with.
 */
#include "media/InfoPaint.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "base/FontconfigPtr.h"
#include "base/Text.h"
#include "media/JpegPicture.h"

namespace kadrello {

namespace {

// Characters the band always shows: "굴림", "콘텐츠 정보", "비디오", "오디오".
constexpr FcChar32 kHangulProbe[] = {0xAD74, 0xB9BC, 0xCF58, 0xD150, 0xCE20,
                                     0xC815, 0xBCF4, 0xBE44, 0xB514, 0xC624};

// A face without a charset, or missing any one of the probe characters, fails.
bool coversHangul(FcPattern *font) {
    FcCharSet *charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
        return false;
    return std::all_of(std::begin(kHangulProbe), std::end(kHangulProbe),
                       [&](FcChar32 c) { return FcCharSetHasChar(charset, c) == FcTrue; });
}

// File and Hangul coverage are required; index and weight keep their defaults (0, regular) when
// absent. isBold (weight at or above demibold) decides whether TextFace emboldens synthetically.
bool faceOf(FcPattern *font, InfoFace &face) {
    FcChar8 *file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    if (!coversHangul(font)) return false;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcChar8 *family = nullptr;
    face.family = FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family
                      ? reinterpret_cast<const char *>(family)
                      : "";
    face.file = reinterpret_cast<const char *>(file);
    face.index = index;
    face.isBold = weight >= FC_WEIGHT_DEMIBOLD;
    return true;
}

// A pattern for Korean text of `families` (none: any family).
FcPatternPtr koreanPattern(bool bold, std::initializer_list<const char *> families) {
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) throw InfoHeaderError("fontconfig: out of memory");
    for (const char *family : families)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("ko"));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // The configuration and default substitutions complete the pattern before FcFontMatch or
    // FcFontSort uses it, as fontconfig expects.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

}  // namespace

InfoFace findInfoFace(const std::string &family, bool bold) {
    if (!FcInit()) throw InfoHeaderError("fontconfig cannot be initialised");

    InfoFace face;
    // The family asked for, or "굴림", where it is installed; fontconfig
    // answers with some face for any family (for a missing one, the face
    // the dialog's font box shows in its place), so the answer counts only
    // when it really holds Hangul.
    {
        // With no family given, both names of the default face go into one pattern.
        FcPatternPtr pattern = family.empty() ? koreanPattern(bold, {"굴림", "Gulim"})
                                              : koreanPattern(bold, {family.c_str()});
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
        if (match && faceOf(match.get(), face)) return face;
    }
    // Otherwise the closest face for Korean that has the glyphs.
    FcPatternPtr pattern = koreanPattern(bold, {});
    FcResult result = FcResultNoMatch;
    // FcFontSort lists candidates from the closest down; FcFontRenderPrepare merges each with the
    // pattern so its file, index and weight can be read. The first candidate holding every probe
    // character wins.
    FcFontSetPtr fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPatternPtr font(FcFontRenderPrepare(nullptr, pattern.get(), fonts->fonts[i]));
            if (font && faceOf(font.get(), face)) return face;
        }
    }
    throw InfoHeaderError("no font with Korean glyphs is installed (fonts-nanum provides one)");
}

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

Rgb rgbOf(TColor color) {
    // The low byte is red, the next green, the third blue: 0x0000FF is pure red.
    return {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
            static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

struct FtLibraryDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;

// One face at one size, with the cell metrics a text box is measured by.
class TextFace {
public:
    // Emboldening is synthesised only when bold is wanted and the found face is not already bold.
    TextFace(FT_Library library, const InfoFace &found, bool wantBold)
        : m_emboldens(wantBold && !found.isBold) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, found.file.c_str(), found.index, &face) != 0)
            throw InfoHeaderError("cannot open font " + found.file);
        m_face.reset(face);
        // Character indices are then looked up as Unicode code points; the selection's result is
        // not checked.
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }

    void setPoints(int points) {
        // At the same size the metrics and cache entries stay as they are.
        if (points == m_points) return;
        // 96 dots per inch: 9 points are 12 pixels, 12 points 16 pixels.
        if (FT_Set_Char_Size(m_face.get(), 0, static_cast<FT_F26Dot6>(points) * 64, 96, 96) != 0)
            throw InfoHeaderError("cannot size font");
        m_points = points;
        const FT_Size_Metrics &metrics = m_face->size->metrics;
        const TT_OS2 *os2 =
            static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(m_face.get(), FT_SFNT_OS2));
        // An OS/2 table with version 0xFFFF or empty Windows metrics falls back to FreeType's
        // metrics. Example: 12 pixels per em, winAscent 880, winDescent 120, 1000 units: ascent
        // 11, descent 1, cell 12 rows.
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0 &&
            m_face->units_per_EM > 0) {
            // The cell the way the platform's text output measures it.
            const double scale = static_cast<double>(metrics.y_ppem) / m_face->units_per_EM;
            m_ascent = static_cast<int>(os2->usWinAscent * scale + 0.5);
            m_descent = static_cast<int>(os2->usWinDescent * scale + 0.5);
        } else {
            // The 26.6 ascender and descender are rounded up to whole pixels.
            m_ascent = static_cast<int>((metrics.ascender + 63) >> 6);
            m_descent = static_cast<int>((-metrics.descender + 63) >> 6);
        }
    }

    int ascent() const { return m_ascent; }
    int cellHeight() const { return m_ascent + m_descent; }

    // The pen's travel over `chars` in 26.6 pixels; drawn text advances by
    // exactly this, without kerning. Fitting a long value measures many of
    // its beginnings, so each character's advance is loaded once per size.
    FT_Pos advance(const std::u32string &chars) {
        FT_Pos total = 0;
        for (char32_t c : chars) {
            // Size in the high half and code point in the low half, so one cache serves every size
            // the face is set to.
            const std::uint64_t key = (static_cast<std::uint64_t>(m_points) << 32) | c;
            auto known = m_advances.find(key);
            if (known == m_advances.end()) {
                const FT_GlyphSlot slot = load(c, false);
                // Measured through load, the same path drawing uses, emboldening included; a glyph
                // that fails to load counts 0, matching drawText, which skips it without moving
                // the pen.
                known = m_advances.emplace(key, slot ? slot->advance.x : 0).first;
            }
            total += known->second;
        }
        return total;
    }

    // Loads the glyph of `c` into the face's slot, bold if synthesised.
    FT_GlyphSlot load(char32_t c, bool render) {
        // A character missing from the face gets index 0, and that glyph is loaded in its place.
        const FT_UInt index = FT_Get_Char_Index(m_face.get(), c);
        if (FT_Load_Glyph(m_face.get(), index, FT_LOAD_DEFAULT) != 0) return nullptr;
        FT_GlyphSlot slot = m_face->glyph;
        if (m_emboldens) FT_GlyphSlot_Embolden(slot);
        // Outline glyphs are rendered to coverage bitmaps; glyphs that already come as bitmaps are
        // used as loaded.
        if (render && slot->format != FT_GLYPH_FORMAT_BITMAP &&
            FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return nullptr;
        return slot;
    }

private:
    FtFacePtr m_face;
    bool m_emboldens;
    std::unordered_map<std::uint64_t, FT_Pos> m_advances;
    int m_points = 0;
    int m_ascent = 0;
    int m_descent = 0;
};

void blend(std::uint8_t *pixel, Rgb colour, unsigned coverage) {
    auto mix = [coverage](std::uint8_t under, std::uint8_t over) {
        // Linear mix rounded to nearest: coverage 128 of 255 over 0 gives (255 * 128 + 127) / 255
        // = 128.
        return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
    };
    pixel[0] = mix(pixel[0], colour.r);
    pixel[1] = mix(pixel[1], colour.g);
    pixel[2] = mix(pixel[2], colour.b);
}

// Paints columns [left, right) of rows [top, bottom) in `colour`.
void fillBox(RgbPicture &picture, int left, int top, int right, int bottom, Rgb colour) {
    // No bounds are checked here; callers keep the box inside the picture.
    for (int row = top; row < bottom; ++row) {
        for (int col = left; col < right; ++col) {
            std::uint8_t *p = picture.at(col, row);
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
    }
}

// 26.6 to whole pixels, rounded to nearest: 800 (12.5 pixels) gives 13.
int pixels(FT_Pos advance) { return static_cast<int>((advance + 32) >> 6); }

// Draws `text` with its cell's top-left corner at (x, y) on an opaque box of
// `background`. Nothing is drawn at or below row `clipBottom`.
void drawText(RgbPicture &picture, int clipBottom, TextFace &face, const std::string &text, int x,
              int y, Rgb foreground, Rgb background) {
    const std::u32string chars = utf8CodePoints(text);

    // The box spans the text's whole advance and cell so glyphs blend onto the band colour; it is
    // clamped to the picture's right edge and to clipBottom.
    const int boxRight = std::min<std::int64_t>(picture.width, x + pixels(face.advance(chars)));
    const int boxBottom = std::min(clipBottom, y + face.cellHeight());
    fillBox(picture, std::max(0, x), std::max(0, y), boxRight, boxBottom, background);

    const int baseline = y + face.ascent();
    FT_Pos pen = static_cast<FT_Pos>(x) * 64;
    for (char32_t c : chars) {
        FT_GlyphSlot slot = face.load(c, true);
        if (!slot) continue;
        const FT_Bitmap &bitmap = slot->bitmap;
        // The pen stays in 26.6 so rounding does not accumulate; each glyph is placed from the
        // rounded pen plus its bitmap offset, and its top from the baseline.
        const int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
        const int top = baseline - slot->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int py = top + static_cast<int>(r);
            // Rows above the picture or at clipBottom and below, and columns outside the width,
            // are skipped pixel by pixel.
            if (py < 0 || py >= clipBottom) continue;
            const unsigned char *line =
                bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= picture.width) continue;
                unsigned coverage = 0;
                // Mono bitmaps pack eight pixels per byte, highest bit first; gray bitmaps are
                // scaled to 0 to 255 by their number of levels; any other pixel mode draws
                // nothing.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                    coverage = (line[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                    coverage = bitmap.num_grays > 1 ? line[col] * 255u / (bitmap.num_grays - 1) : 0;
                if (coverage) blend(picture.at(px, py), foreground, coverage);
            }
        }
        pen += slot->advance.x;
    }
}

}  // namespace

// Declared in dependency order: the faces are released before their library.
struct InfoFonts::Faces {
    FtLibraryPtr library;
    std::unique_ptr<TextFace> regular;
    std::unique_ptr<TextFace> bold;

    // Both faces exist once the InfoFonts constructor returns, so the dereference needs no check.
    TextFace &face(int points, bool wantBold) {
        TextFace &chosen = wantBold ? *bold : *regular;
        chosen.setPoints(points);
        return chosen;
    }
};

InfoFonts::InfoFonts(const std::string &family) : m_faces(std::make_unique<Faces>()) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw InfoHeaderError("FreeType cannot be initialised");
    m_faces->library.reset(library);
    const InfoFace regular = findInfoFace(family, false);
    m_faces->regular = std::make_unique<TextFace>(library, regular, false);
    // The bold face is searched under the family the regular face resolved to, so both weights
    // come from one family where it has a bold; without a resolved name the requested family is
    // used.
    m_faces->bold = std::make_unique<TextFace>(
        library, findInfoFace(regular.family.empty() ? family : regular.family, true), true);
}

InfoFonts::~InfoFonts() = default;

int InfoFonts::textWidth(std::string_view text, int points, bool bold) {
    // The total advance is rounded once, not per character.
    return pixels(m_faces->face(points, bold).advance(utf8CodePoints(text)));
}

void paintInfoBand(RgbPicture &picture, const InfoBandLayout &layout, std::size_t entryCount,
                   TColor AIColor, TColor AIbgcolor, InfoFonts *fonts) {
    const int sheetHeight = picture.height;
    const std::int64_t finalHeight = sheetHeight + layout.bandHeight;
    // The limit is checked here too, since the band height comes in with the layout.
    if (layout.bandHeight < 0 || finalHeight > kMaxJpegDimension)
        throw InfoHeaderError("the information band makes the sheet taller than " +
                              std::to_string(kMaxJpegDimension) + " pixels");

    const Rgb background = rgbOf(AIbgcolor);
    const Rgb foreground = rgbOf(AIColor);

    // The band is drawn on 15 N + 110 rows and then cut or grown to its final
    // height; grown rows are plain band colour, so text is kept only above
    // the smaller of the two.
    const InfoGeometry geometry = infoGeometryFor(layout.font.points);
    // Example at 9 points: 20 entries, no added rows and a band of 300 give min(410, 300), so text
    // is kept down to sheetHeight + 300.
    const int clipBottom = static_cast<int>(
        sheetHeight +
        std::min(drawingBandHeight(entryCount, geometry) + layout.addedHeight, layout.bandHeight));

    picture.height = static_cast<int>(finalHeight);
    // The resize keeps the existing bytes at the front of the buffer; the new band rows are then
    // filled.
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    fillBox(picture, 0, sheetHeight, picture.width, picture.height, background);
    // With no text, no face is looked up.
    if (layout.commands.empty()) return;

    std::unique_ptr<InfoFonts> own;
    // Without fonts from the caller, the band's own are created from the layout's family.
    if (!fonts) {
        own = std::make_unique<InfoFonts>(layout.font.family);
        fonts = own.get();
    }
    // Each command's y counts from the band's top, so the old sheet height is added.
    for (const InfoTextCommand &command : layout.commands)
        drawText(picture, clipBottom, fonts->faces().face(command.points, command.bold),
                 command.text, command.x, sheetHeight + command.y, foreground, background);
}

}  // namespace kadrello

#include "media/InfoHeader.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <jpeglib.h>

#include "settings/AtomicFile.h"

namespace kadrello {

namespace {

// ---------------------------------------------------------------- layout

bool equalsIgnoringLatinCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

bool inSimpleList(const std::vector<std::string> &list, std::string_view field) {
    return std::any_of(list.begin(), list.end(), [&](const std::string &entry) {
        return equalsIgnoringLatinCase(entry, field);
    });
}

bool isUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The kind of a report section: the library numbers the sections of a file
// with two tracks of one kind ("비디오 #1", "비디오 #2"); each is of that kind.
std::string_view sectionKind(std::string_view section) {
    const std::size_t mark = section.rfind(" #");
    if (mark == std::string_view::npos || mark + 2 == section.size()) return section;
    for (std::size_t i = mark + 2; i < section.size(); ++i)
        if (section[i] < '0' || section[i] > '9') return section;
    return section.substr(0, mark);
}

}  // namespace

std::string fitInfoText(std::string_view text, std::size_t keep, int maxWidth, int points,
                        bool bold, const InfoTextWidth &width) {
    if (width(text, points, bold) <= maxWidth) return std::string(text);
    keep = std::min(keep, text.size());

    // Cuts fall between whole characters behind the kept bytes.
    std::vector<std::size_t> cuts;
    for (std::size_t i = keep; i < text.size(); ++i)
        if (!isUtf8Continuation(text[i])) cuts.push_back(i);
    if (cuts.empty()) return std::string(text);  // nothing but the kept bytes

    auto shortened = [&](std::size_t cut) {
        std::string_view head = text.substr(0, cut);
        while (head.size() > keep && head.back() == ' ') head.remove_suffix(1);
        std::string out(head);
        out.append(kInfoEllipsis);
        return out;
    };
    // The width of a shortened text grows with the cut, so the longest one
    // that fits is found by halving. cuts[0] (nothing but the kept bytes) is
    // the answer when no longer cut fits.
    std::size_t low = 0, high = cuts.size();
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (width(shortened(cuts[mid]), points, bold) <= maxWidth)
            low = mid;
        else
            high = mid;
    }
    return shortened(cuts[low]);
}

std::vector<std::string> wrapInfoText(std::string_view text, int maxWidth, int maxLines, int points,
                                      bool bold, const InfoTextWidth &width) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    for (;;) {
        if (!lines.empty())
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (static_cast<int>(lines.size()) + 1 >= maxLines || width(rest, points, bold) <= maxWidth) {
            if (lines.empty() || !rest.empty())
                lines.push_back(fitInfoText(rest, 0, maxWidth, points, bold, width));
            return lines;
        }
        // Ends of whole characters; the longest head that fits is found by
        // halving, since a head's width grows with its length.
        std::vector<std::size_t> ends;
        for (std::size_t i = 1; i <= rest.size(); ++i)
            if (i == rest.size() || !isUtf8Continuation(rest[i])) ends.push_back(i);
        std::size_t low = 0, high = ends.size();
        while (high - low > 1) {
            const std::size_t mid = low + (high - low) / 2;
            if (width(rest.substr(0, ends[mid]), points, bold) <= maxWidth)
                low = mid;
            else
                high = mid;
        }
        std::size_t cut = ends[low];
        std::size_t next = cut;
        const std::size_t blank = rest.substr(0, cut + 1).find_last_of(' ');
        if (blank != std::string_view::npos && blank > 0) {
            cut = blank;
            next = blank + 1;
        }
        std::string_view line = rest.substr(0, cut);
        while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
        lines.emplace_back(line);
        rest.remove_prefix(next);
    }
}

std::string omittedEntriesText(std::size_t omitted) {
    return std::to_string(omitted) + "개 항목 생략";
}

std::int64_t drawingBandHeight(std::size_t entryCount) {
    return static_cast<std::int64_t>(entryCount) * kInfoLinePitch + 110;
}

InfoBandLayout layoutInfoBand(const MediaReport &report,
                              const std::vector<std::string> &simpleGeneral,
                              const std::vector<std::string> &simpleVideo,
                              const std::vector<std::string> &simpleAudio,
                              std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                              std::int32_t AIAudioInfo, int bandWidth, const InfoTextWidth &width) {
    const bool narrow = bandWidth - kInfoRightMargin - kInfoValueX < kInfoNarrowBelow;
    const int left = narrow ? kInfoNarrowMargin : kInfoTextX;
    const int right = narrow ? kInfoNarrowMargin : kInfoRightMargin;
    const int fieldWidth = narrow ? bandWidth - right - left : kInfoValueX - kInfoColumnGap - left;
    const int valueX = narrow ? left + kInfoNarrowIndent : kInfoValueX;
    const int valueWidth = bandWidth - right - valueX;
    const int titleWidth = bandWidth - right - left;
    // An entry is laid out only when its lines and one more (the count of
    // those left out) end within the bound; a title only when one entry
    // fits under it.
    const std::int64_t lastTop = kInfoBandMaxHeight - 2 * kInfoLinePitch;

    InfoBandLayout layout;
    std::int64_t offset = 0;
    std::string previousSection;
    bool full = false;
    std::size_t omitted = 0;

    for (const std::string &entry : report.entries()) {
        const std::string section = MediaReport::sectionOf(entry);
        const std::string field = MediaReport::fieldOf(entry);

        std::int32_t form = 0;
        const std::vector<std::string> *simpleList = nullptr;
        const std::string_view kind = sectionKind(section);
        if (section == kGeneralSection) {
            form = AIGeneralInfo;
            simpleList = &simpleGeneral;
        } else if (kind == kVideoSection) {
            form = AIvideoInfo;
            simpleList = &simpleVideo;
        } else if (kind == kAudioSection) {
            form = AIAudioInfo;
            simpleList = &simpleAudio;
        }

        if (section != previousSection) {
            previousSection = section;
            if (form >= 1 && !full) {
                if (offset + kInfoTitleGap + kInfoTitlePitch > lastTop) {
                    full = true;
                } else {
                    offset += kInfoTitleGap;
                    layout.commands.push_back(
                        {fitInfoText(section, 0, titleWidth, kInfoTitlePoints, true, width), left,
                         static_cast<int>(offset), kInfoTitlePoints, true});
                    offset += kInfoTitlePitch;
                }
            }
        }
        if (form < 1) continue;
        if (form == 1 && !inSimpleList(*simpleList, field)) continue;

        std::vector<std::string> valueLines;
        if (!full) {
            const std::string value = MediaReport::valueOf(entry);
            if (narrow)
                valueLines = wrapInfoText(value, valueWidth, kInfoNarrowValueLines,
                                          kInfoLinePoints, false, width);
            else
                valueLines.push_back(
                    fitInfoText(": " + value, 2, valueWidth, kInfoLinePoints, false, width));
            const std::int64_t below = narrow ? valueLines.size() * kInfoLinePitch : 0;
            if (offset + below > lastTop) full = true;
        }
        if (full) {
            ++omitted;
            continue;
        }

        const int y = static_cast<int>(offset);
        layout.commands.push_back({fitInfoText(field, 0, fieldWidth, kInfoLinePoints, false, width),
                                   left, y, kInfoLinePoints, false});
        if (narrow) {
            for (std::string &line : valueLines) {
                offset += kInfoLinePitch;
                layout.addedHeight += kInfoLinePitch;
                layout.commands.push_back({std::move(line), valueX, static_cast<int>(offset),
                                           kInfoLinePoints, false});
            }
        } else {
            layout.commands.push_back(
                {std::move(valueLines.front()), valueX, y, kInfoLinePoints, false});
        }
        offset += kInfoLinePitch;
    }
    if (omitted > 0) {
        layout.commands.push_back({fitInfoText(omittedEntriesText(omitted), 0, titleWidth,
                                               kInfoLinePoints, false, width),
                                   left, static_cast<int>(offset), kInfoLinePoints, false});
        offset += kInfoLinePitch;
    }
    layout.bandHeight = offset + kInfoBottomMargin;
    return layout;
}

// ---------------------------------------------------------------- fonts

namespace {

struct FcPatternDeleter {
    void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet *s) const { FcFontSetDestroy(s); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;

// Characters the band always shows: "굴림", "콘텐츠 정보", "비디오", "오디오".
constexpr FcChar32 kHangulProbe[] = {0xAD74, 0xB9BC, 0xCF58, 0xD150, 0xCE20,
                                     0xC815, 0xBCF4, 0xBE44, 0xB514, 0xC624};

bool coversHangul(FcPattern *font) {
    FcCharSet *charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
        return false;
    return std::all_of(std::begin(kHangulProbe), std::end(kHangulProbe),
                       [&](FcChar32 c) { return FcCharSetHasChar(charset, c) == FcTrue; });
}

bool faceOf(FcPattern *font, InfoFace &face) {
    FcChar8 *file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    if (!coversHangul(font)) return false;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    face.file = reinterpret_cast<const char *>(file);
    face.index = index;
    face.isBold = weight >= FC_WEIGHT_DEMIBOLD;
    return true;
}

FcPatternPtr koreanPattern(bool bold, bool gulim) {
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) throw InfoHeaderError("fontconfig: out of memory");
    if (gulim) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>("굴림"));
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>("Gulim"));
    }
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8 *>("ko"));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

}  // namespace

InfoFace findInfoFace(bool bold) {
    if (!FcInit()) throw InfoHeaderError("fontconfig cannot be initialised");

    InfoFace face;
    // "굴림" where it is installed; fontconfig answers with some face for any
    // family, so the answer counts only when it really holds Hangul.
    {
        FcPatternPtr pattern = koreanPattern(bold, true);
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
        if (match && faceOf(match.get(), face)) return face;
    }
    // Otherwise the closest face for Korean that has the glyphs.
    FcPatternPtr pattern = koreanPattern(bold, false);
    FcResult result = FcResultNoMatch;
    FcFontSetPtr fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPatternPtr font(FcFontRenderPrepare(nullptr, pattern.get(), fonts->fonts[i]));
            if (font && faceOf(font.get(), face)) return face;
        }
    }
    throw InfoHeaderError("no font with Korean glyphs is installed (fonts-nanum provides one)");
}

// ---------------------------------------------------------------- painting

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

Rgb rgbOf(TColor color) {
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

// Decodes UTF-8; a malformed byte stands for U+FFFD.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            length = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        }
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// One face at one size, with the cell metrics a text box is measured by.
class TextFace {
public:
    TextFace(FT_Library library, const InfoFace &found, bool wantBold)
        : m_emboldens(wantBold && !found.isBold) {
        FT_Face face = nullptr;
        if (FT_New_Face(library, found.file.c_str(), found.index, &face) != 0)
            throw InfoHeaderError("cannot open font " + found.file);
        m_face.reset(face);
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    }

    void setPoints(int points) {
        if (points == m_points) return;
        // 96 dots per inch: 9 points are 12 pixels, 12 points 16 pixels.
        if (FT_Set_Char_Size(m_face.get(), 0, static_cast<FT_F26Dot6>(points) * 64, 96, 96) != 0)
            throw InfoHeaderError("cannot size font");
        m_points = points;
        const FT_Size_Metrics &metrics = m_face->size->metrics;
        const TT_OS2 *os2 =
            static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(m_face.get(), FT_SFNT_OS2));
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0 &&
            m_face->units_per_EM > 0) {
            // The cell the way the platform's text output measures it.
            const double scale = static_cast<double>(metrics.y_ppem) / m_face->units_per_EM;
            m_ascent = static_cast<int>(os2->usWinAscent * scale + 0.5);
            m_descent = static_cast<int>(os2->usWinDescent * scale + 0.5);
        } else {
            m_ascent = static_cast<int>((metrics.ascender + 63) >> 6);
            m_descent = static_cast<int>((-metrics.descender + 63) >> 6);
        }
    }

    int ascent() const { return m_ascent; }
    int cellHeight() const { return m_ascent + m_descent; }

    // The pen's travel over `chars` in 26.6 pixels; drawn text advances by
    // exactly this, without kerning. Fitting a long value measures many of
    // its beginnings, so each character's advance is loaded once per size.
    FT_Pos advance(const std::vector<char32_t> &chars) {
        FT_Pos total = 0;
        for (char32_t c : chars) {
            const std::uint64_t key = (static_cast<std::uint64_t>(m_points) << 32) | c;
            auto known = m_advances.find(key);
            if (known == m_advances.end()) {
                const FT_GlyphSlot slot = load(c, false);
                known = m_advances.emplace(key, slot ? slot->advance.x : 0).first;
            }
            total += known->second;
        }
        return total;
    }

    // Loads the glyph of `c` into the face's slot, bold if synthesised.
    FT_GlyphSlot load(char32_t c, bool render) {
        const FT_UInt index = FT_Get_Char_Index(m_face.get(), c);
        if (FT_Load_Glyph(m_face.get(), index, FT_LOAD_DEFAULT) != 0) return nullptr;
        FT_GlyphSlot slot = m_face->glyph;
        if (m_emboldens) FT_GlyphSlot_Embolden(slot);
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
        return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
    };
    pixel[0] = mix(pixel[0], colour.r);
    pixel[1] = mix(pixel[1], colour.g);
    pixel[2] = mix(pixel[2], colour.b);
}

int pixels(FT_Pos advance) { return static_cast<int>((advance + 32) >> 6); }

// Draws `text` with its cell's top-left corner at (x, y) on an opaque box of
// `background`. Nothing is drawn at or below row `clipBottom`.
void drawText(RgbPicture &picture, int clipBottom, TextFace &face, const std::string &text, int x,
              int y, Rgb foreground, Rgb background) {
    const std::vector<char32_t> chars = codePoints(text);

    const int boxRight = std::min<std::int64_t>(picture.width, x + pixels(face.advance(chars)));
    const int boxBottom = std::min(clipBottom, y + face.cellHeight());
    for (int row = std::max(0, y); row < boxBottom; ++row) {
        for (int col = std::max(0, x); col < boxRight; ++col) {
            std::uint8_t *p = picture.at(col, row);
            p[0] = background.r;
            p[1] = background.g;
            p[2] = background.b;
        }
    }

    const int baseline = y + face.ascent();
    FT_Pos pen = static_cast<FT_Pos>(x) * 64;
    for (char32_t c : chars) {
        FT_GlyphSlot slot = face.load(c, true);
        if (!slot) continue;
        const FT_Bitmap &bitmap = slot->bitmap;
        const int left = static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
        const int top = baseline - slot->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const int py = top + static_cast<int>(r);
            if (py < 0 || py >= clipBottom) continue;
            const unsigned char *line =
                bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                if (px < 0 || px >= picture.width) continue;
                unsigned coverage = 0;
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

// The tallest picture a JPEG can hold.
constexpr std::int64_t kMaxJpegDimension = JPEG_MAX_DIMENSION;

}  // namespace

// Declared in dependency order: the faces are released before their library.
struct InfoFonts::Faces {
    FtLibraryPtr library;
    std::unique_ptr<TextFace> regular;
    std::unique_ptr<TextFace> bold;

    TextFace &face(int points, bool wantBold) {
        TextFace &chosen = wantBold ? *bold : *regular;
        chosen.setPoints(points);
        return chosen;
    }
};

InfoFonts::InfoFonts() : m_faces(std::make_unique<Faces>()) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw InfoHeaderError("FreeType cannot be initialised");
    m_faces->library.reset(library);
    m_faces->regular = std::make_unique<TextFace>(library, findInfoFace(false), false);
    m_faces->bold = std::make_unique<TextFace>(library, findInfoFace(true), true);
}

InfoFonts::~InfoFonts() = default;

int InfoFonts::textWidth(std::string_view text, int points, bool bold) {
    return pixels(m_faces->face(points, bold).advance(codePoints(text)));
}

void paintInfoBand(RgbPicture &picture, const InfoBandLayout &layout, std::size_t entryCount,
                   TColor AIColor, TColor AIbgcolor, InfoFonts *fonts) {
    const int sheetHeight = picture.height;
    const std::int64_t finalHeight = sheetHeight + layout.bandHeight;
    if (layout.bandHeight < 0 || finalHeight > kMaxJpegDimension)
        throw InfoHeaderError("the information band makes the sheet taller than " +
                              std::to_string(kMaxJpegDimension) + " pixels");

    const Rgb background = rgbOf(AIbgcolor);
    const Rgb foreground = rgbOf(AIColor);

    // The band is drawn on 15 N + 110 rows and then cut or grown to its final
    // height; grown rows are plain band colour, so text is kept only above
    // the smaller of the two.
    const int clipBottom = static_cast<int>(
        sheetHeight +
        std::min(drawingBandHeight(entryCount) + layout.addedHeight, layout.bandHeight));

    picture.height = static_cast<int>(finalHeight);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int row = sheetHeight; row < picture.height; ++row) {
        for (int col = 0; col < picture.width; ++col) {
            std::uint8_t *p = picture.at(col, row);
            p[0] = background.r;
            p[1] = background.g;
            p[2] = background.b;
        }
    }
    if (layout.commands.empty()) return;

    std::unique_ptr<InfoFonts> own;
    if (!fonts) {
        own = std::make_unique<InfoFonts>();
        fonts = own.get();
    }
    for (const InfoTextCommand &command : layout.commands)
        drawText(picture, clipBottom, fonts->faces().face(command.points, command.bold),
                 command.text, command.x, sheetHeight + command.y, foreground, background);
}

// ---------------------------------------------------------------- JPEG

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's default would end the process; this hands control back to the
// setjmp in the function that called into libjpeg.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings (such as a few missing bytes at the end) are not printed.
void jpegQuiet(j_common_ptr) {}

void installErrorManager(JpegErrorManager &manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = jpegErrorExit;
    manager.pub.output_message = jpegQuiet;
    manager.message[0] = '\0';
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The structs are value-initialised, so destroying one that libjpeg never set
// up (its memory manager still null) is safe.
struct DecompressDeleter {
    void operator()(jpeg_decompress_struct *cinfo) const {
        jpeg_destroy_decompress(cinfo);
        delete cinfo;
    }
};
struct CompressDeleter {
    void operator()(jpeg_compress_struct *cinfo) const {
        jpeg_destroy_compress(cinfo);
        delete cinfo;
    }
};
using DecompressPtr = std::unique_ptr<jpeg_decompress_struct, DecompressDeleter>;
using CompressPtr = std::unique_ptr<jpeg_compress_struct, CompressDeleter>;

// The functions that call setjmp hold no objects with destructors: longjmp
// would skip them. Each returns false after a libjpeg error.

bool jpegStartDecode(jpeg_decompress_struct *cinfo, JpegErrorManager *errors, std::FILE *file) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    jpeg_start_decompress(cinfo);
    return true;
}

bool jpegReadRows(jpeg_decompress_struct *cinfo, JpegErrorManager *errors, std::uint8_t *pixels) {
    if (setjmp(errors->jump)) return false;
    const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * 3;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + cinfo->output_scanline * stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool jpegEncode(jpeg_compress_struct *cinfo, JpegErrorManager *errors, std::FILE *file,
                const RgbPicture *picture, int quality) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = static_cast<JDIMENSION>(picture->width);
    cinfo->image_height = static_cast<JDIMENSION>(picture->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(picture->width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg only reads the row.
        JSAMPROW row =
            const_cast<std::uint8_t *>(picture->pixels.data()) + cinfo->next_scanline * stride;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

std::string systemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

RgbPicture readJpegPicture(const std::string &path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw InfoHeaderError(systemError("cannot open sheet", path));

    JpegErrorManager errors;
    installErrorManager(errors);
    DecompressPtr cinfo(new jpeg_decompress_struct{});
    if (!jpegStartDecode(cinfo.get(), &errors, file.get()))
        throw InfoHeaderError("sheet " + path + " is not a readable JPEG: " + errors.message);
    if (cinfo->output_components != 3)
        throw InfoHeaderError("sheet " + path + " does not decode to RGB");

    RgbPicture picture;
    picture.width = static_cast<int>(cinfo->output_width);
    picture.height = static_cast<int>(cinfo->output_height);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!jpegReadRows(cinfo.get(), &errors, picture.pixels.data()))
        throw InfoHeaderError("sheet " + path + " is not a readable JPEG: " + errors.message);
    return picture;
}

void replaceJpegPicture(const std::string &path, const RgbPicture &picture, int quality) {
    AtomicFile replacement(path, "band");
    if (!replacement.ok()) {
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot create a temporary file beside", path));
    }
    // The stream owns a duplicate, so that closing it leaves the file's own
    // descriptor to the replacement's flush, sync and rename.
    const int fd = ::dup(replacement.fd());
    FilePtr file(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!file) {
        if (fd >= 0) ::close(fd);
        throw InfoHeaderError(systemError("cannot write", replacement.path()));
    }

    JpegErrorManager errors;
    installErrorManager(errors);
    CompressPtr cinfo(new jpeg_compress_struct{});
    if (!jpegEncode(cinfo.get(), &errors, file.get(), &picture, quality))
        throw InfoHeaderError("cannot encode the sheet " + path + ": " + errors.message);
    cinfo.reset();

    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw InfoHeaderError(systemError("cannot write", replacement.path()));
    if (std::fclose(file.release()) != 0)
        throw InfoHeaderError(systemError("cannot write", replacement.path()));
    if (!replacement.commit()) {
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot replace", path));
    }
}

void drawInfoBand(const std::string &sheetPath, const MediaReport &report,
                  const std::vector<std::string> &simpleGeneral,
                  const std::vector<std::string> &simpleVideo,
                  const std::vector<std::string> &simpleAudio, TColor AIColor, TColor AIbgcolor,
                  std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo, std::int32_t AIAudioInfo) {
    RgbPicture picture = readJpegPicture(sheetPath);
    // The faces are looked up only for a band that holds text.
    std::unique_ptr<InfoFonts> fonts;
    const InfoTextWidth width = [&fonts](std::string_view text, int points, bool bold) {
        if (!fonts) fonts = std::make_unique<InfoFonts>();
        return fonts->textWidth(text, points, bold);
    };
    const InfoBandLayout layout =
        layoutInfoBand(report, simpleGeneral, simpleVideo, simpleAudio, AIGeneralInfo, AIvideoInfo,
                       AIAudioInfo, picture.width, width);
    paintInfoBand(picture, layout, report.size(), AIColor, AIbgcolor, fonts.get());
    replaceJpegPicture(sheetPath, picture, kInfoJpegQuality);
}

}  // namespace kadrello

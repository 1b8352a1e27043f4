#pragma once
// Painting the band: the Korean faces found through fontconfig, measured and
// drawn with FreeType onto an RgbPicture.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "media/InfoLayout.h"
#include "media/RgbPicture.h"
#include "settings/JobSettings.h"

namespace kadrello {

// A face found through fontconfig for the band's text.
struct InfoFace {
    std::string family;  // the face's own (first) family name
    std::string file;
    int index = 0;        // face index within the file (collections)
    bool isBold = false;  // false: bold is synthesised for titles
};

// Finds the face for regular (`bold` false) or title (`bold` true) text of
// the family asked for ("" for the band's own, "굴림" (Gulim)): the face
// fontconfig gives for that family and Korean text (the family itself where
// installed, otherwise the face that stands in for it, as the settings
// dialog's font boxes show), and failing that the best Korean face. Either
// way the face is checked to hold Hangul glyphs: a family without them gives
// way as a missing one does. Throws InfoHeaderError when no such face exists.
InfoFace findInfoFace(const std::string &family, bool bold);

// The band's two faces of `family` (see findInfoFace): the regular one, and
// the title's of the regular one's family, so that a face standing in for a
// missing one stands in for both. Opened once for measuring and drawing.
// Throws InfoHeaderError when no Korean face is found or a face cannot be
// opened.
class InfoFonts {
public:
    explicit InfoFonts(const std::string &family = {});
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
// layout.addedHeight (at the layout's size) is not drawn. `fonts` are the
// faces to draw with; without them the faces of the layout's font are looked
// up when there is text. Throws
// InfoHeaderError when no Korean face is found or the result would be taller
// than a JPEG can be (65500 rows).
void paintInfoBand(RgbPicture &picture, const InfoBandLayout &layout, std::size_t entryCount,
                   TColor AIColor, TColor AIbgcolor, InfoFonts *fonts = nullptr);

}  // namespace kadrello

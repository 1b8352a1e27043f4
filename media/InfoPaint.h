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

}  // namespace kadrello

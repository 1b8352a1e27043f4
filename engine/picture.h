#pragma once
// From a decoded picture to the packed RGB picture of its cell: the colours
// converted with the picture's own matrix and range, an interlaced picture
// taken from one field, and the picture turned as the stream's display
// matrix says.

#include "engine/handles.h"

#include <cstdint>
#include <vector>

namespace tavolix {

// How the display shows the stored picture: first its rows become its
// columns (`transpose`), then it is mirrored left to right and top to bottom.
struct Orientation {
    bool transpose = false;
    bool mirrorX = false;
    bool mirrorY = false;
    bool turns() const { return transpose || mirrorX || mirrorY; }
    friend bool operator==(const Orientation &, const Orientation &) = default;
};

// The orientation that a 3x3 display matrix (FFmpeg's, 16.16 fixed point,
// row by row) gives, snapped to the nearest quarter turn; none for null.
Orientation orientationFor(const std::int32_t *matrix);

// Writes the packed RGB picture `src`, width x height, turned by `o` into
// `dst`, which is height x width when o.transpose and width x height
// otherwise. The two must not overlap.
void turnPicture(const std::uint8_t *src, int width, int height, const Orientation &o,
                 std::uint8_t *dst);

// swscale's matrix (SWS_CS_*) for a picture `height` lines high tagged with
// the colour space `space` (AVColorSpace); untagged: BT.709 from 720 lines
// up, BT.601 below.
int yuvMatrixFor(int space, int height);

// The stream's own colour tags, for pictures that carry none.
struct StreamColour {
    int space = AVCOL_SPC_UNSPECIFIED;
    int range = AVCOL_RANGE_UNSPECIFIED;
};

// What a conversion may do beyond scaling; tests and benchmarks turn the
// parts off to compare.
struct ConversionChoices {
    bool oneField = true;  // an interlaced picture is taken from its first field
};

// Converts decoded pictures to the cell picture.
class CellConverter {
public:
    // The cell is cellWidth x cellHeight in the display's orientation; the
    // scaler is made for pictures of sourceWidth x sourceHeight in
    // `sourceFormat` at once, so that a conversion that cannot exist fails
    // before any picture is read. 0, -3011 or -3012.
    std::int32_t setUp(int cellWidth, int cellHeight, const Orientation &orientation,
                       const StreamColour &stream, const ConversionChoices &choices,
                       int sourceWidth, int sourceHeight, int sourceFormat);

    // Writes the cell picture of `picture` to `rgb` (3 * cellWidth bytes a
    // row, rows one after the other). 0, -3011 or -3012.
    std::int32_t convert(const AVFrame *picture, std::uint8_t *rgb);

private:
    // What the scaler was made for.
    struct ScalerKey {
        int width = 0;
        int height = 0;
        int format = AV_PIX_FMT_NONE;
        int outFormat = AV_PIX_FMT_NONE;
        int matrix = -1;
        int fullRange = -1;
        friend bool operator==(const ScalerKey &, const ScalerKey &) = default;
    };
    std::int32_t prepareScaler(const ScalerKey &key);

    int m_cellWidth = 0;
    int m_cellHeight = 0;
    Orientation m_orientation;
    StreamColour m_stream;
    ConversionChoices m_choices;
    ScalerPtr m_scaler;
    ScalerKey m_key;
    std::vector<std::uint8_t> m_scaled;  // RGB24 before turning
};

}  // namespace tavolix

#pragma once
// From a decoded picture to the packed RGB picture of its cell: the colours
// converted with the picture's own matrix and range, HDR pictures tone-mapped
// to SDR BT.709, an interlaced picture taken from one field, and the picture
// turned as the stream's display matrix says.

#include "engine/handles.h"

#include <cstdint>
#include <cstring>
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

// The transfer curve of a picture, as far as the conversion cares.
enum class Transfer { Standard, Pq, Hlg };

// The transfer of a picture tagged `trc` (AVColorTransferCharacteristic).
Transfer transferFor(int trc);

// The brightest light of an HDR picture, in units of 100 cd/m2 (the SDR
// white): its content light level, else its mastering display's peak, else
// 1000 cd/m2.
double signalPeak(const AVFrame *picture);

// Tone mapping of HDR pictures to SDR BT.709: the picture's curve turned to
// light, BT.2020 primaries to BT.709, the brightest channel of each pixel
// mapped by the Hable filmic curve scaled to the picture's peak (all three
// channels by the same factor, so hues and saturation keep), and the light
// back to code values of an SDR display (BT.1886).
class ToneMapper {
public:
    // Maps `pixels` pixels of packed 16-bit RGB (code values of `transfer`,
    // full range) to packed 8-bit RGB.
    void map(const std::uint16_t *src, std::size_t pixels, std::uint8_t *dst, Transfer transfer,
             bool wideGamut, double peak);

private:
    void prepare(Transfer transfer);

    Transfer m_transfer = Transfer::Standard;
    std::vector<float> m_light;           // code value to display light, 100 cd/m2 = 1
    std::vector<std::uint8_t> m_encoded;  // light 0..1, in steps, to 8-bit SDR code values
};

// The stream's own colour tags, for pictures that carry none.
// A colour tag of a stream or a picture as the number it holds. Decoders copy
// some tags from the bitstream unchecked, so the field may hold a number that
// its enumeration cannot represent; reading the bytes as an int never loads
// such a number as the enumeration.
template <typename Tag>
int colourTag(const Tag &field) {
    static_assert(sizeof(Tag) == sizeof(int), "colour tags are stored as int");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

struct StreamColour {
    int space = AVCOL_SPC_UNSPECIFIED;
    int range = AVCOL_RANGE_UNSPECIFIED;
    int transfer = AVCOL_TRC_UNSPECIFIED;
    int primaries = AVCOL_PRI_UNSPECIFIED;
};

// What a conversion may do beyond scaling; tests and benchmarks turn the
// parts off to compare.
struct ConversionChoices {
    bool oneField = true;  // an interlaced picture is taken from its first field
    bool toneMap = true;   // HDR pictures are tone-mapped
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
    std::vector<std::uint16_t> m_deep;   // RGB48 of an HDR picture before tone mapping
    ToneMapper m_toneMapper;
};

}  // namespace tavolix

// The cell picture: colour matrix and range, tone mapping, fields and turns.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/picture.h"

#include "engine/tavolix.h"

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <new>

namespace tavolix {
namespace {

// A tag of the picture, or the stream's where the picture has none.
int tagOr(int picture, int stream, int unspecified) {
    return picture != unspecified ? picture : stream;
}

// The first field in time of an interlaced picture as a picture of its own:
// every second row of every plane. False, with nothing changed, where rows
// of a plane are not rows of the picture (palettes, Bayer patterns) or there
// is but one row.
bool takeField(const AVFrame *picture, const AVPixFmtDescriptor *desc, const std::uint8_t *data[4],
               int linesize[4], int &height) {
    if ((desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL)) !=
            0 ||
        picture->height < 2) {
        return false;
    }
    const int first = picture->top_field_first != 0 ? 0 : 1;
    int fieldHeight = (picture->height - first + 1) / 2;
    const std::uint8_t *fieldData[4] = {};
    int fieldLinesize[4] = {};
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(picture->format));
    for (int p = 0; p < planes && p < 4; ++p) {
        const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const int shift = chroma ? desc->log2_chroma_h : 0;
        const int rows = AV_CEIL_RSHIFT(picture->height, shift);
        // Rows of this plane in the field, and the field height they cover.
        const int fieldRows = (rows - first + 1) / 2;
        fieldHeight = std::min(fieldHeight, fieldRows << shift);
        fieldData[p] = picture->data[p] + static_cast<std::ptrdiff_t>(first) * picture->linesize[p];
        fieldLinesize[p] = picture->linesize[p] * 2;
    }
    if (planes < 1 || fieldHeight < 1) {
        return false;
    }
    for (int p = 0; p < planes && p < 4; ++p) {
        data[p] = fieldData[p];
        linesize[p] = fieldLinesize[p];
    }
    height = fieldHeight;
    return true;
}

// Conversion from BT.2020 primaries to BT.709 ones, in light.
constexpr float kBt2020To709[3][3] = {{1.6604910F, -0.5876411F, -0.0728499F},
                                      {-0.1245505F, 1.1328999F, -0.0083494F},
                                      {-0.0181508F, -0.1005789F, 1.1187297F}};

float hable(float x) {
    constexpr float a = 0.15F, b = 0.50F, c = 0.10F, d = 0.20F, e = 0.02F, f = 0.30F;
    return (x * (x * a + b * c) + d * e) / (x * (x * a + b) + d * f) - e / f;
}

// PQ (SMPTE ST 2084): code value 0..1 to light in units of 100 cd/m2.
double pqToLight(double code) {
    constexpr double m1 = 2610.0 / 16384.0;
    constexpr double m2 = 2523.0 / 4096.0 * 128.0;
    constexpr double c1 = 3424.0 / 4096.0;
    constexpr double c2 = 2413.0 / 4096.0 * 32.0;
    constexpr double c3 = 2392.0 / 4096.0 * 32.0;
    const double p = std::pow(code, 1.0 / m2);
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1.0 / m1) * 100.0;
}

// HLG (ARIB STD-B67): code value 0..1 to the light of a 1000 cd/m2 display
// (system gamma 1.2), in units of 100 cd/m2. The gamma is applied to each
// channel, as zimg (FFmpeg's zscale) does, rather than to the luminance.
double hlgToLight(double code) {
    constexpr double a = 0.17883277;
    constexpr double b = 1.0 - 4.0 * a;
    const double c = 0.5 - a * std::log(4.0 * a);
    const double scene = code <= 0.5 ? code * code / 3.0 : (std::exp((code - c) / a) + b) / 12.0;
    return 10.0 * std::pow(scene, 1.2);
}

// Display light 0..1 to the code value 0..1 that an SDR display (BT.1886,
// a power of 2.4) shows as that light.
double sdrDisplayCode(double light) { return std::pow(light, 1.0 / 2.4); }

// The peak assumed for pictures that do not state theirs.
constexpr double kDefaultPeak = 10.0;

constexpr int kEncodeSteps = 4096;

}  // namespace

Orientation orientationFor(const std::int32_t *matrix) {
    Orientation o;
    if (matrix == nullptr) {
        return o;
    }
    // A point (x, y) of the stored picture is shown at (a x + c y, b x + d y).
    const double a = matrix[0];
    const double b = matrix[1];
    const double c = matrix[3];
    const double d = matrix[4];
    if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c)) {
        o.mirrorX = a < 0;
        o.mirrorY = d < 0;
    } else {
        o.transpose = true;
        o.mirrorX = c < 0;
        o.mirrorY = b < 0;
    }
    return o;
}

void turnPicture(const std::uint8_t *src, int width, int height, const Orientation &o,
                 std::uint8_t *dst) {
    const int outWidth = o.transpose ? height : width;
    const int outHeight = o.transpose ? width : height;
    for (int y = 0; y < outHeight; ++y) {
        const int y1 = o.mirrorY ? outHeight - 1 - y : y;
        std::uint8_t *out = dst + static_cast<std::size_t>(y) * outWidth * 3;
        for (int x = 0; x < outWidth; ++x) {
            const int x1 = o.mirrorX ? outWidth - 1 - x : x;
            const int sx = o.transpose ? y1 : x1;
            const int sy = o.transpose ? x1 : y1;
            const std::uint8_t *in = src + (static_cast<std::size_t>(sy) * width + sx) * 3;
            out[3 * x] = in[0];
            out[3 * x + 1] = in[1];
            out[3 * x + 2] = in[2];
        }
    }
}

int yuvMatrixFor(int space, int height) {
    switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

Transfer transferFor(int trc) {
    switch (trc) {
    case AVCOL_TRC_SMPTE2084: return Transfer::Pq;
    case AVCOL_TRC_ARIB_STD_B67: return Transfer::Hlg;
    default: return Transfer::Standard;
    }
}

double signalPeak(const AVFrame *picture) {
    double peak = 0.0;
    if (const AVFrameSideData *side =
            av_frame_get_side_data(picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        side != nullptr) {
        peak = reinterpret_cast<const AVContentLightMetadata *>(side->data)->MaxCLL / 100.0;
    }
    if (peak <= 0.0) {
        if (const AVFrameSideData *side =
                av_frame_get_side_data(picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
            side != nullptr) {
            const auto *display = reinterpret_cast<const AVMasteringDisplayMetadata *>(side->data);
            if (display->has_luminance != 0) {
                peak = av_q2d(display->max_luminance) / 100.0;
            }
        }
    }
    // Below SDR white nothing needs mapping; a peak that low is a bad tag.
    return peak > 1.0 ? peak : kDefaultPeak;
}

void ToneMapper::prepare(Transfer transfer) {
    if (m_encoded.empty()) {
        m_encoded.resize(kEncodeSteps);
        for (int i = 0; i < kEncodeSteps; ++i) {
            const double code = sdrDisplayCode(static_cast<double>(i) / (kEncodeSteps - 1));
            m_encoded[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(code * 255.0), 0L, 255L));
        }
    }
    if (m_transfer == transfer && !m_light.empty()) {
        return;
    }
    m_light.resize(65536);
    for (int i = 0; i < 65536; ++i) {
        const double code = i / 65535.0;
        m_light[static_cast<std::size_t>(i)] =
            static_cast<float>(transfer == Transfer::Pq ? pqToLight(code) : hlgToLight(code));
    }
    m_transfer = transfer;
}

void ToneMapper::map(const std::uint16_t *src, std::size_t pixels, std::uint8_t *dst,
                     Transfer transfer, bool wideGamut, double peak) {
    prepare(transfer);
    const float toPeak = 1.0F / hable(static_cast<float>(peak));
    const float *light = m_light.data();
    const std::uint8_t *encoded = m_encoded.data();
    for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        float r = light[src[0]];
        float g = light[src[1]];
        float b = light[src[2]];
        if (wideGamut) {
            const float r709 =
                kBt2020To709[0][0] * r + kBt2020To709[0][1] * g + kBt2020To709[0][2] * b;
            const float g709 =
                kBt2020To709[1][0] * r + kBt2020To709[1][1] * g + kBt2020To709[1][2] * b;
            const float b709 =
                kBt2020To709[2][0] * r + kBt2020To709[2][1] * g + kBt2020To709[2][2] * b;
            r = r709;
            g = g709;
            b = b709;
        }
        const float signal = std::max(std::max(r, g), std::max(b, 1e-6F));
        const float scale = hable(signal) * toPeak / signal;
        const auto encode = [&](float v) {
            const float clamped = std::clamp(v * scale, 0.0F, 1.0F);
            return encoded[static_cast<int>(clamped * (kEncodeSteps - 1) + 0.5F)];
        };
        dst[0] = encode(r);
        dst[1] = encode(g);
        dst[2] = encode(b);
    }
}

std::int32_t CellConverter::setUp(int cellWidth, int cellHeight, const Orientation &orientation,
                                  const StreamColour &stream, const ConversionChoices &choices,
                                  int sourceWidth, int sourceHeight, int sourceFormat) {
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_orientation = orientation;
    m_stream = stream;
    m_choices = choices;
    try {
        if (orientation.turns()) {
            m_scaled.resize(static_cast<std::size_t>(cellWidth) * cellHeight * 3);
        }
    } catch (const std::bad_alloc &) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    // The scaler that pictures with the stream's own tags need, made now.
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(sourceFormat));
    if (desc == nullptr) {
        return TAVOLIX_E_SCALER;
    }
    ScalerKey key;
    key.width = sourceWidth;
    key.height = sourceHeight;
    key.format = sourceFormat;
    const bool hdr = choices.toneMap && transferFor(stream.transfer) != Transfer::Standard;
    key.outFormat = hdr ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24;
    if ((desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        key.matrix = yuvMatrixFor(stream.space, sourceHeight);
        key.fullRange = stream.range == AVCOL_RANGE_JPEG   ? 1
                        : stream.range == AVCOL_RANGE_MPEG ? 0
                                                           : -1;
    }
    return prepareScaler(key);
}

std::int32_t CellConverter::prepareScaler(const ScalerKey &key) {
    if (m_scaler && key == m_key) {
        return TAVOLIX_OK;
    }
    const int width = m_orientation.transpose ? m_cellHeight : m_cellWidth;
    const int height = m_orientation.transpose ? m_cellWidth : m_cellHeight;
    m_scaler.reset(sws_getContext(key.width, key.height, static_cast<AVPixelFormat>(key.format),
                                  width, height, static_cast<AVPixelFormat>(key.outFormat),
                                  SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler) {
        m_key = ScalerKey{};
        return TAVOLIX_E_SCALER;
    }
    m_key = key;
    if (key.matrix >= 0) {
        // swscale's own range for the format (full for JPEG and grey
        // formats) stands where the picture does not say.
        int *inverse = nullptr;
        int *table = nullptr;
        int srcRange = 0;
        int dstRange = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        if (sws_getColorspaceDetails(m_scaler.get(), &inverse, &srcRange, &table, &dstRange,
                                     &brightness, &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(key.matrix),
                                     key.fullRange >= 0 ? key.fullRange : srcRange, table, dstRange,
                                     brightness, contrast, saturation);
        }
    }
    return TAVOLIX_OK;
}

std::int32_t CellConverter::convert(const AVFrame *picture, std::uint8_t *rgb) {
    const AVPixFmtDescriptor *desc =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (desc == nullptr) {
        return TAVOLIX_E_SCALER;
    }
    const std::uint8_t *data[4] = {picture->data[0], picture->data[1], picture->data[2],
                                   picture->data[3]};
    int linesize[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                       picture->linesize[3]};
    int height = picture->height;
    if (m_choices.oneField && picture->interlaced_frame != 0) {
        takeField(picture, desc, data, linesize, height);
    }

    const Transfer transfer =
        m_choices.toneMap
            ? transferFor(tagOr(colourTag(picture->color_trc), m_stream.transfer, AVCOL_TRC_UNSPECIFIED))
            : Transfer::Standard;
    const bool hdr = transfer != Transfer::Standard;
    ScalerKey key;
    key.width = picture->width;
    key.height = height;
    key.format = picture->format;
    key.outFormat = hdr ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24;
    if ((desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        key.matrix = yuvMatrixFor(tagOr(colourTag(picture->colorspace), m_stream.space, AVCOL_SPC_UNSPECIFIED),
                                  picture->height);
        const int range = tagOr(colourTag(picture->color_range), m_stream.range, AVCOL_RANGE_UNSPECIFIED);
        key.fullRange = range == AVCOL_RANGE_JPEG ? 1 : range == AVCOL_RANGE_MPEG ? 0 : -1;
    }
    // A stream may change its picture size, format or tags on the way: the
    // scaler never reads a picture of another kind than it was made for.
    if (const std::int32_t rc = prepareScaler(key); rc != TAVOLIX_OK) {
        return rc;
    }

    const int width = m_orientation.transpose ? m_cellHeight : m_cellWidth;
    const int scaledHeight = m_orientation.transpose ? m_cellWidth : m_cellHeight;
    const std::size_t pixels = static_cast<std::size_t>(width) * scaledHeight;
    std::uint8_t *target = m_orientation.turns() ? m_scaled.data() : rgb;
    if (hdr) {
        try {
            m_deep.resize(pixels * 3);
        } catch (const std::bad_alloc &) {
            return TAVOLIX_E_BUFFER_ALLOC;
        }
        std::uint8_t *deep[4] = {reinterpret_cast<std::uint8_t *>(m_deep.data()), nullptr, nullptr,
                                 nullptr};
        const int deepLinesize[4] = {width * 6, 0, 0, 0};
        sws_scale(m_scaler.get(), data, linesize, 0, height, deep, deepLinesize);
        const int primaries =
            tagOr(colourTag(picture->color_primaries), m_stream.primaries, AVCOL_PRI_UNSPECIFIED);
        // HDR pictures come in BT.2020 unless they say otherwise.
        const bool wideGamut = primaries != AVCOL_PRI_BT709;
        m_toneMapper.map(m_deep.data(), pixels, target, transfer, wideGamut, signalPeak(picture));
    } else {
        std::uint8_t *out[4] = {target, nullptr, nullptr, nullptr};
        const int outLinesize[4] = {width * 3, 0, 0, 0};
        sws_scale(m_scaler.get(), data, linesize, 0, height, out, outLinesize);
    }
    if (m_orientation.turns()) {
        turnPicture(m_scaled.data(), width, scaledHeight, m_orientation, rgb);
    }
    return TAVOLIX_OK;
}

}  // namespace tavolix

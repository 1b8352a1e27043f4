// The cell picture: colour matrix and range, fields and turns.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/picture.h"

#include "engine/tavolix.h"

extern "C" {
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
// every second row of every plane. False where rows of a plane are not rows
// of the picture (palettes, Bayer patterns) or there is but one row.
bool takeField(const AVFrame *picture, const AVPixFmtDescriptor *desc, const std::uint8_t *data[4],
               int linesize[4], int &height) {
    if ((desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_HWACCEL)) !=
            0 ||
        picture->height < 2) {
        return false;
    }
    const int first = picture->top_field_first != 0 ? 0 : 1;
    int fieldHeight = (picture->height - first + 1) / 2;
    const int planes = av_pix_fmt_count_planes(static_cast<AVPixelFormat>(picture->format));
    for (int p = 0; p < planes && p < 4; ++p) {
        const bool chroma = (p == 1 || p == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        const int shift = chroma ? desc->log2_chroma_h : 0;
        const int rows = AV_CEIL_RSHIFT(picture->height, shift);
        // Rows of this plane in the field, and the field height they cover.
        const int fieldRows = (rows - first + 1) / 2;
        fieldHeight = std::min(fieldHeight, fieldRows << shift);
        data[p] = picture->data[p] + static_cast<std::ptrdiff_t>(first) * picture->linesize[p];
        linesize[p] = picture->linesize[p] * 2;
    }
    if (fieldHeight < 1) {
        return false;
    }
    height = fieldHeight;
    return true;
}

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
    key.outFormat = AV_PIX_FMT_RGB24;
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

    ScalerKey key;
    key.width = picture->width;
    key.height = height;
    key.format = picture->format;
    key.outFormat = AV_PIX_FMT_RGB24;
    if ((desc->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        key.matrix = yuvMatrixFor(tagOr(picture->colorspace, m_stream.space, AVCOL_SPC_UNSPECIFIED),
                                  picture->height);
        const int range = tagOr(picture->color_range, m_stream.range, AVCOL_RANGE_UNSPECIFIED);
        key.fullRange = range == AVCOL_RANGE_JPEG ? 1 : range == AVCOL_RANGE_MPEG ? 0 : -1;
    }
    // A stream may change its picture size, format or tags on the way: the
    // scaler never reads a picture of another kind than it was made for.
    if (const std::int32_t rc = prepareScaler(key); rc != TAVOLIX_OK) {
        return rc;
    }

    const int width = m_orientation.transpose ? m_cellHeight : m_cellWidth;
    const int scaledHeight = m_orientation.transpose ? m_cellWidth : m_cellHeight;
    std::uint8_t *target = m_orientation.turns() ? m_scaled.data() : rgb;
    std::uint8_t *out[4] = {target, nullptr, nullptr, nullptr};
    const int outLinesize[4] = {width * 3, 0, 0, 0};
    sws_scale(m_scaler.get(), data, linesize, 0, height, out, outLinesize);
    if (m_orientation.turns()) {
        turnPicture(m_scaled.data(), width, scaledHeight, m_orientation, rgb);
    }
    return TAVOLIX_OK;
}

}  // namespace tavolix

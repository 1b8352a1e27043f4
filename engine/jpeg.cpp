// libjpeg's errors return here through longjmp instead of ending the process.

#include "engine/jpeg.h"

#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace tavolix {
namespace {

constexpr int kDotsPerInch = 96;
constexpr int kFullChromaQuality = 90;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto *manager = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::longjmp(manager->jump, 1);
}

void quiet(j_common_ptr, int) {}

// Every libjpeg call that may fail happens here, after setjmp; the function
// holds no object with a destructor, which longjmp would skip. `row` is the
// caller's buffer of one packed RGB row.
bool compress(jpeg_compress_struct *cinfo, ErrorManager *errors, const gdImage *image, int quality,
              JSAMPLE *row, unsigned char **out, unsigned long *outSize) {
    if (setjmp(errors->jump) != 0) {
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, outSize);
    cinfo->image_width = static_cast<JDIMENSION>(gdImageSX(image));
    cinfo->image_height = static_cast<JDIMENSION>(gdImageSY(image));
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->density_unit = 1;
    cinfo->X_density = kDotsPerInch;
    cinfo->Y_density = kDotsPerInch;
    jpeg_set_quality(cinfo, quality, TRUE);
    if (quality >= kFullChromaQuality) {
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(cinfo, TRUE);
    const int width = gdImageSX(image);
    for (int y = 0; y < gdImageSY(image); ++y) {
        const int *pixels = image->tpixels[y];
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<JSAMPLE>(gdTrueColorGetRed(pixels[x]));
            row[3 * x + 1] = static_cast<JSAMPLE>(gdTrueColorGetGreen(pixels[x]));
            row[3 * x + 2] = static_cast<JSAMPLE>(gdTrueColorGetBlue(pixels[x]));
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

void EncodedFree::operator()(unsigned char *p) const { std::free(p); }

EncodedPtr encodeJpeg(const gdImage *image, int quality, std::size_t &size) {
    size = 0;
    if (image == nullptr || gdImageTrueColor(image) == 0 || gdImageSX(image) <= 0 ||
        gdImageSY(image) <= 0) {
        return nullptr;
    }
    std::vector<JSAMPLE> row(static_cast<std::size_t>(gdImageSX(image)) * 3);
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = errorExit;
    errors.pub.emit_message = quiet;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    const bool ok = compress(&cinfo, &errors, image, quality, row.data(), &out, &outSize);
    jpeg_destroy_compress(&cinfo);
    // The memory destination's buffer is the caller's, also after a failure.
    EncodedPtr encoded(out);
    if (!ok || outSize == 0) {
        return nullptr;
    }
    size = outSize;
    return encoded;
}

}  // namespace tavolix

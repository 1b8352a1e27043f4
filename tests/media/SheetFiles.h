#pragma once
// Helpers of the media tests: sheets written with libgd, files read back, and
// the JPEG facts the information band promises.

#include <gd.h>
#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace kadrello::testing {

struct GdImageDeleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;

inline std::vector<unsigned char> readBytes(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path &path, const void *data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Writes a `width` x `height` sheet of one colour (gd's 0xRRGGBB) as a JPEG.
inline void writeSheet(const std::filesystem::path &path, int width, int height, int rgb,
                       int quality) {
    GdImage image(gdImageCreateTrueColor(width, height));
    ASSERT_TRUE(image);
    gdImageFilledRectangle(image.get(), 0, 0, width - 1, height - 1, rgb);
    int size = 0;
    void *data = gdImageJpegPtr(image.get(), &size, quality);
    ASSERT_NE(data, nullptr);
    writeBytes(path, data, static_cast<std::size_t>(size));
    gdFree(data);
}

inline GdImage readSheet(const std::filesystem::path &path) {
    std::vector<unsigned char> bytes = readBytes(path);
    return GdImage(gdImageCreateFromJpegPtr(static_cast<int>(bytes.size()), bytes.data()));
}

// Everything in a folder, by file name.
inline std::vector<std::string> listFolder(const std::filesystem::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct JpegFacts {
    bool ok = false;
    bool progressive = true;
    int components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    std::vector<unsigned> luminance;    // 64 values, natural order
    std::vector<unsigned> chrominance;  // 64 values, natural order
};

struct TestJpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

inline void testJpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TestJpegErrors *>(cinfo->err)->jump, 1);
}

// Reads the header of a JPEG in memory: its scan mode, colour and tables.
// No objects with destructors live in this function (it calls setjmp).
inline bool readJpegHeader(const std::vector<unsigned char> *bytes, JpegFacts *facts) {
    jpeg_decompress_struct cinfo;
    TestJpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = testJpegErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes->data(), bytes->size());
    jpeg_read_header(&cinfo, TRUE);
    facts->progressive = cinfo.progressive_mode;
    facts->components = cinfo.num_components;
    facts->colorSpace = cinfo.jpeg_color_space;
    for (int t = 0; t < 2; ++t) {
        std::vector<unsigned> &table = t == 0 ? facts->luminance : facts->chrominance;
        table.clear();
        if (JQUANT_TBL *q = cinfo.quant_tbl_ptrs[t])
            for (int i = 0; i < DCTSIZE2; ++i) table.push_back(q->quantval[i]);
    }
    jpeg_destroy_decompress(&cinfo);
    facts->ok = true;
    return true;
}

inline JpegFacts jpegFacts(const std::vector<unsigned char> &bytes) {
    JpegFacts facts;
    readJpegHeader(&bytes, &facts);
    return facts;
}

// The tables libjpeg writes for `quality`, from a reference encode.
inline JpegFacts referenceFacts(int quality) {
    GdImage image(gdImageCreateTrueColor(16, 16));
    int size = 0;
    void *data = gdImageJpegPtr(image.get(), &size, quality);
    std::vector<unsigned char> bytes(static_cast<unsigned char *>(data),
                                     static_cast<unsigned char *>(data) + size);
    gdFree(data);
    return jpegFacts(bytes);
}

// The quantised DCT coefficients of the JPEG in memory: for each component,
// its block rows one after another, `blockRows` of them (fewer when the
// picture has fewer), each of its width in blocks. No objects with
// destructors live in this function (it calls setjmp).
inline bool readCoefficients(const std::vector<unsigned char> *bytes, int blockRows,
                             std::vector<JCOEF> *coefficients) {
    jpeg_decompress_struct cinfo;
    TestJpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = testJpegErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes->data(), bytes->size());
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&cinfo);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &component = cinfo.comp_info[c];
        const JDIMENSION rows =
            std::min<JDIMENSION>(component.height_in_blocks, static_cast<JDIMENSION>(blockRows));
        for (JDIMENSION row = 0; row < rows; ++row) {
            JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
            const JCOEF *first = blocks[0][0];
            coefficients->insert(coefficients->end(), first,
                                 first + component.width_in_blocks * DCTSIZE2);
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

inline int channel(int rgb, int shift) { return (rgb >> shift) & 0xFF; }

// True when the two gd colours differ by at most `tolerance` per channel.
inline bool near(int a, int b, int tolerance) {
    for (int shift : {16, 8, 0})
        if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
    return true;
}

// A fresh folder under the test binary's folder, removed afterwards.
class TempFolder {
public:
    explicit TempFolder(const std::string &name) {
        m_path = std::filesystem::path(KADRELLO_BINARY_DIR) / "test-tmp" /
                 (name + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace kadrello::testing

/*
 * Decodes JPEG sheets into RgbPicture with libjpeg and writes pictures back, either by replacing
 * the file through AtomicFile or by truncating and writing into it in place. Each run of libjpeg
 * calls sits in a small function that sets a setjmp point, so a libjpeg error comes back through
 * the custom error manager's longjmp as a false return, which the caller turns into
 * InfoHeaderError. An Encode callback says what is coded, and writeJpegInto gives it a stdio
 * stream on a duplicated descriptor. ExtendedJpeg reads the sheet's bytes once; when the header
 * and quantisation tables match a fresh encode at the wanted quality, it keeps the whole block
 * rows as coefficients and decodes only the rows left below them. On writing, the extended strip
 * is encoded with the same sampling and its coefficient rows are appended under the kept ones.
 */
#include "media/JpegPicture.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

#include "base/AtomicFile.h"

namespace kadrello {

// Ties the header's limit to libjpeg's own, so a size checked against kMaxJpegDimension is one
// libjpeg accepts.
static_assert(kMaxJpegDimension == JPEG_MAX_DIMENSION);

namespace {

// pub must stay the first member: jpegErrorExit casts cinfo->err, which points at pub, back to the
// whole manager.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    // jump is armed by each setjmp wrapper before its libjpeg calls; message holds the formatted
    // text of the last error.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's default would end the process; this hands control back to the
// setjmp in the function that called into libjpeg.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    // Valid only because pub sits at offset 0 of JpegErrorManager.
    auto *manager = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    // Does not return; the libjpeg struct is left for JpegCodec's destructor to free.
    std::longjmp(manager->jump, 1);
}

// Warnings (such as a few missing bytes at the end) are not printed.
void jpegQuiet(j_common_ptr) {}

// jpeg_std_error fills every handler first, so only the two overridden ones differ from libjpeg's
// defaults; the cleared message stays empty until an error formats one.
void installErrorManager(JpegErrorManager &manager) {
    jpeg_std_error(&manager.pub);
    manager.pub.error_exit = jpegErrorExit;
    manager.pub.output_message = jpegQuiet;
    manager.message[0] = '\0';
}

// fclose's result is ignored here; writeJpegInto releases the pointer and checks fclose itself
// where a late write error matters.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A libjpeg decompressor or compressor with the error manager its calls
// report to, destroyed with it. The struct is value-initialised, so
// destroying one that libjpeg never set up (its memory manager still null)
// is safe.
template <class Struct, void (*Destroy)(Struct *)>
struct JpegCodec {
    Struct cinfo{};
    JpegErrorManager errors{};

    // Only installs the handlers; cinfo->err is pointed at them inside each setjmp wrapper, before
    // jpeg_create_*, as libjpeg requires.
    JpegCodec() { installErrorManager(errors); }
    // Runs on every exit, including after a wrapper returned false and the caller threw.
    ~JpegCodec() { Destroy(&cinfo); }
    JpegCodec(const JpegCodec &) = delete;
    JpegCodec &operator=(const JpegCodec &) = delete;
};

void destroyDecompress(jpeg_decompress_struct *cinfo) { jpeg_destroy_decompress(cinfo); }
void destroyCompress(jpeg_compress_struct *cinfo) { jpeg_destroy_compress(cinfo); }
using JpegDecoder = JpegCodec<jpeg_decompress_struct, destroyDecompress>;
using JpegEncoder = JpegCodec<jpeg_compress_struct, destroyCompress>;

// The functions that call setjmp hold no objects with destructors: longjmp
// would skip them. Each returns false after a libjpeg error.

bool jpegStartDecode(jpeg_decompress_struct *cinfo, JpegErrorManager *errors, std::FILE *file) {
    // setjmp gives nonzero when jpegErrorExit jumps back here.
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    // The caller still checks output_components, so a source that does not come out as three
    // samples per pixel is rejected.
    cinfo->out_color_space = JCS_RGB;
    cinfo->scale_num = 1;
    cinfo->scale_denom = 1;
    jpeg_start_decompress(cinfo);
    return true;
}

// Each row is read straight into its place in `pixels`, found from output_scanline. The caller
// must size `pixels` to output_width × output_height × 3 bytes.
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

// Tells a created compressor the size and colours of `picture` and the
// quality to code it at, all else libjpeg's defaults.
void jpegDescribe(jpeg_compress_struct *cinfo, const RgbPicture &picture, int quality) {
    // Sizes out of libjpeg's range are reported by libjpeg when compression starts, inside the
    // caller's setjmp.
    cinfo->image_width = static_cast<JDIMENSION>(picture.width);
    cinfo->image_height = static_cast<JDIMENSION>(picture.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // jpeg_set_defaults picks the colour space from in_color_space, so it must come after it.
    // jpeg_set_quality must come after the defaults so its tables replace theirs. TRUE keeps the
    // table values within baseline's 255.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
}

// Writes every row of `picture` to a started compressor and finishes it.
// A libjpeg error jumps back to the caller's setjmp.
void jpegWriteRows(jpeg_compress_struct *cinfo, const RgbPicture &picture) {
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 3;
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg only reads the row.
        JSAMPROW row =
            const_cast<std::uint8_t *>(picture.pixels.data()) + cinfo->next_scanline * stride;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
}

// jpegDescribe and jpegWriteRows arm no jump of their own, so their errors land at this setjmp.
bool jpegEncode(jpeg_compress_struct *cinfo, JpegErrorManager *errors, std::FILE *file,
                const RgbPicture *picture, int quality) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    jpegDescribe(cinfo, *picture, quality);
    jpeg_start_compress(cinfo, TRUE);
    jpegWriteRows(cinfo, *picture);
    return true;
}

// Must be called before anything else can change errno.
std::string systemError(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// The decoder is declared after `file`, so it is destroyed first, while the stream it reads is
// still open.
RgbPicture readJpegPicture(const std::string &path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw InfoHeaderError(systemError("cannot open sheet", path));

    JpegDecoder decoder;
    jpeg_decompress_struct *cinfo = &decoder.cinfo;
    if (!jpegStartDecode(cinfo, &decoder.errors, file.get()))
        throw InfoHeaderError("sheet " + path +
                              " is not a readable JPEG: " + decoder.errors.message);
    if (cinfo->output_components != 3)
        throw InfoHeaderError("sheet " + path + " does not decode to RGB");

    RgbPicture picture;
    picture.width = static_cast<int>(cinfo->output_width);
    picture.height = static_cast<int>(cinfo->output_height);
    // Computed in size_t: a 4000 × 3000 sheet needs 36,000,000 bytes.
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!jpegReadRows(cinfo, &decoder.errors, picture.pixels.data()))
        throw InfoHeaderError("sheet " + path +
                              " is not a readable JPEG: " + decoder.errors.message);
    return picture;
}

namespace {

// Writes with `encode` into the file open as `fd` (which stays open), at its
// current offset; `path` names it in errors. `encode` gives false with
// libjpeg's message after a failure.
using Encode = std::function<bool(std::FILE *file, std::string &message)>;
void writeJpegInto(int fd, const std::string &path, const Encode &encode) {
    // The stream owns a duplicate, so that closing it leaves `fd` open.
    const int copy = ::dup(fd);
    FilePtr file(copy >= 0 ? ::fdopen(copy, "wb") : nullptr);
    if (!file) {
        if (copy >= 0) ::close(copy);
        throw InfoHeaderError(systemError("cannot write", path));
    }
    if (std::string message; !encode(file.get(), message))
        throw InfoHeaderError("cannot encode the sheet " + path + ": " + message);
    // fflush pushes out stdio's buffer; ferror also catches write errors met earlier, while
    // encoding.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw InfoHeaderError(systemError("cannot write", path));
    // Released so FileCloser does not close it twice; this closes only the duplicate, and `fd`
    // stays with its owner.
    if (std::fclose(file.release()) != 0) throw InfoHeaderError(systemError("cannot write", path));
}

void replaceWith(const std::string &path, const Encode &encode) {
    AtomicFile replacement(path, "band");
    if (!replacement.ok()) {
        // The AtomicFile's error code goes into errno so systemError can describe it.
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot create a temporary file beside", path));
    }
    // Errors from the write name the temporary file's path.
    writeJpegInto(replacement.fd(), replacement.path(), encode);
    if (!replacement.commit()) {
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot replace", path));
    }
}

void writeInto(const std::string &path, const Encode &encode) {
    // Without O_CREAT the file must already exist. O_NOFOLLOW refuses a symbolic link as the last
    // path component, and O_TRUNC empties the file before the new data goes in.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw InfoHeaderError(systemError("cannot open", path));
    // writeJpegInto leaves `fd` open, so it is closed here before the error goes on.
    try {
        writeJpegInto(fd, path, encode);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A write error can first show up when the file is closed, so that result is checked too.
    if (::close(fd) != 0) throw InfoHeaderError(systemError("cannot write", path));
}

Encode encodingOf(const RgbPicture &picture, int quality) {
    // The lambda holds `picture` by reference, so the picture must outlive the returned Encode;
    // both callers use it within the same call.
    return [&picture, quality](std::FILE *file, std::string &message) {
        // Released before the stream is flushed and closed.
        JpegEncoder encoder;
        const bool ok = jpegEncode(&encoder.cinfo, &encoder.errors, file, &picture, quality);
        if (!ok) message = encoder.errors.message;
        return ok;
    };
}

// ---------------------------------------------------------------------------
// Rows added under a sheet whose coded rows are kept

// Whether the decoder's header (read) describes a baseline YCbCr picture of
// 8-bit samples whose tables are those libjpeg makes for `quality`, with
// sampling factors of 1 or 2: a picture whose blocks a new encode at
// `quality` would code alike. Calls nothing that may fail.
bool codedAlike(const jpeg_decompress_struct *cinfo, const jpeg_compress_struct *reference) {
    // Rejects anything a baseline encode at a given quality would not produce: a component count
    // other than three, a colour space other than YCbCr, progressive or arithmetic coding, or
    // samples other than 8 bits.
    if (cinfo->num_components != 3 || cinfo->jpeg_color_space != JCS_YCbCr ||
        cinfo->progressive_mode || cinfo->arith_code || cinfo->data_precision != 8)
        return false;
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info &component = cinfo->comp_info[c];
        if (component.h_samp_factor < 1 || component.h_samp_factor > 2 ||
            component.v_samp_factor < 1 || component.v_samp_factor > 2)
            return false;
        // Chroma must be 1×1, as jpeg_set_defaults makes it. Luma may be 1 or 2 each way, so
        // 4:4:4, 4:2:2 and 4:2:0 sheets all pass.
        if (c > 0 && (component.h_samp_factor != 1 || component.v_samp_factor != 1)) return false;
        const int table = component.quant_tbl_no;
        const JQUANT_TBL *own =
            table >= 0 && table < NUM_QUANT_TBLS ? cinfo->quant_tbl_ptrs[table] : nullptr;
        // jpeg_set_defaults gives luma slot 0 and chroma slot 1. The file's slot numbers are
        // followed, and the tables are compared by value, all 64 entries.
        const JQUANT_TBL *wanted = reference->quant_tbl_ptrs[c == 0 ? 0 : 1];
        if (!own || !wanted ||
            std::memcmp(own->quantval, wanted->quantval, sizeof own->quantval) != 0)
            return false;
    }
    return true;
}

// The tables a new encode at `quality` uses (no output is made).
bool jpegReferenceTables(jpeg_compress_struct *cinfo, JpegErrorManager *errors, int quality) {
    // This compressor never gets a size or a destination; only its tables are read before it is
    // destroyed.
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_compress(cinfo);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    return true;
}

bool jpegReadHeader(jpeg_decompress_struct *cinfo, JpegErrorManager *errors,
                    const std::vector<unsigned char> &bytes) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_decompress(cinfo);
    // jpeg_mem_src reads from `bytes` in place, so the vector must outlive the decoder.
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool jpegReadCoefficients(jpeg_decompress_struct *cinfo, JpegErrorManager *errors,
                          jvirt_barray_ptr *&coefficients) {
    if (setjmp(errors->jump)) return false;
    // The block arrays live in the decoder's memory pool and stay valid until the decoder is
    // destroyed.
    coefficients = jpeg_read_coefficients(cinfo);
    return coefficients != nullptr;
}

// Decodes rows [first, end of picture) of the JPEG in `bytes` into `pixels`.
bool jpegReadLastRows(jpeg_decompress_struct *cinfo, JpegErrorManager *errors,
                      const std::vector<unsigned char> &bytes, JDIMENSION first,
                      std::uint8_t *pixels) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    // The skipped rows are not colour-converted, and writing into `pixels` starts at row `first`.
    if (first > 0) jpeg_skip_scanlines(cinfo, first);
    const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * 3;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + (cinfo->output_scanline - first) * stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    // Ends the pass without reading the rest of the data stream; the owner then destroys the
    // decoder.
    jpeg_abort_decompress(cinfo);
    return true;
}

// Encodes `picture` into memory at `quality` with the sampling factors of
// `like` (a decoder whose header was read).
bool jpegEncodeLike(jpeg_compress_struct *cinfo, JpegErrorManager *errors,
                    const RgbPicture *picture, int quality, const jpeg_decompress_struct *like,
                    unsigned char **out, unsigned long *outSize) {
    // Borrowing the kept sheet's sampling makes the strip's blocks line up, component by
    // component, with the kept ones. The tables already match, since codedAlike compared them at
    // this quality.
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_compress(cinfo);
    // With *out null, libjpeg allocates the output buffer, and the caller must free it.
    jpeg_mem_dest(cinfo, out, outSize);
    jpegDescribe(cinfo, *picture, quality);
    for (int c = 0; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = like->comp_info[c].h_samp_factor;
        cinfo->comp_info[c].v_samp_factor = like->comp_info[c].v_samp_factor;
    }
    jpeg_start_compress(cinfo, TRUE);
    jpegWriteRows(cinfo, *picture);
    return true;
}

// For positive values only: (17, 16) gives 2.
long divideRoundingUp(long a, long b) { return (a + b - 1) / b; }

// Writes the picture of `kept` (its coefficients) down to row `keptRows`,
// then that of `strip` (its coefficients), as one JPEG of `height` rows.
bool jpegWriteJoined(jpeg_compress_struct *cinfo, JpegErrorManager *errors, std::FILE *file,
                     jpeg_decompress_struct *kept, jvirt_barray_ptr *keptCoefficients,
                     JDIMENSION keptRows, jpeg_decompress_struct *strip,
                     jvirt_barray_ptr *stripCoefficients, JDIMENSION height) {
    if (setjmp(errors->jump)) return false;
    cinfo->err = &errors->pub;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    // Carries over the kept sheet's width, sampling factors, quantisation tables and colour space;
    // only the height is changed after it.
    jpeg_copy_critical_parameters(kept, cinfo);
    cinfo->image_height = height;
    jvirt_barray_ptr joined[3];
    JDIMENSION widths[3], heights[3], keptBlockRows[3];
    // keptRows is a whole number of iMCU rows, each blockRowsPerIMcu × 8 pixel rows high.
    const int blockRowsPerIMcu = kept->max_v_samp_factor;
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info &component = kept->comp_info[c];
        const long across = static_cast<long>(kept->max_h_samp_factor) * DCTSIZE;
        const long down = static_cast<long>(kept->max_v_samp_factor) * DCTSIZE;
        // Sizes in blocks. For a sheet 1000 wide and 1010 high at 4:2:0, luma gets 125 blocks
        // across and 127 rows; chroma gets 63 and 64.
        widths[c] = static_cast<JDIMENSION>(divideRoundingUp(
            static_cast<long>(cinfo->image_width) * component.h_samp_factor, across));
        heights[c] = static_cast<JDIMENSION>(
            divideRoundingUp(static_cast<long>(height) * component.v_samp_factor, down));
        // With keptRows 1008 at 4:2:0, that is 63 iMCU rows: 126 luma block rows and 63 chroma
        // ones.
        keptBlockRows[c] = keptRows / (static_cast<JDIMENSION>(blockRowsPerIMcu) * DCTSIZE) *
                           static_cast<JDIMENSION>(component.v_samp_factor);
        // Each array is rounded up to whole MCUs of its component, and at most v_samp_factor rows
        // are accessed at once.
        joined[c] = (*cinfo->mem->request_virt_barray)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, FALSE,
            static_cast<JDIMENSION>(divideRoundingUp(widths[c], component.h_samp_factor) *
                                    component.h_samp_factor),
            static_cast<JDIMENSION>(divideRoundingUp(heights[c], component.v_samp_factor) *
                                    component.v_samp_factor),
            static_cast<JDIMENSION>(component.v_samp_factor));
    }
    (*cinfo->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(cinfo));
    for (int c = 0; c < 3; ++c) {
        for (JDIMENSION row = 0; row < heights[c]; ++row) {
            // Rows past the kept ones come from the strip, counted from its top, so luma row 126
            // reads the strip's row 0.
            const bool fromKept = row < keptBlockRows[c];
            j_common_ptr from = reinterpret_cast<j_common_ptr>(fromKept ? kept : strip);
            jvirt_barray_ptr source = fromKept ? keptCoefficients[c] : stripCoefficients[c];
            const JDIMENSION sourceRow = fromKept ? row : row - keptBlockRows[c];
            JBLOCKARRAY in = (*from->mem->access_virt_barray)(from, source, sourceRow, 1, FALSE);
            JBLOCKARRAY out = (*cinfo->mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(cinfo), joined[c], row, 1, TRUE);
            // Both sources have this width in blocks: the strip was encoded at the sheet's width
            // with the same sampling.
            std::memcpy(out[0], in[0], widths[c] * sizeof(JBLOCK));
        }
    }
    // The arrays are entropy-coded as they are, so the kept blocks take no new quantisation loss.
    jpeg_write_coefficients(cinfo, joined);
    jpeg_finish_compress(cinfo);
    return true;
}

std::vector<unsigned char> readWholeFile(const std::string &path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw InfoHeaderError(systemError("cannot open sheet", path));
    std::vector<unsigned char> bytes;
    unsigned char buffer[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A short read ends the loop; ferror then tells a read error from the end of the file.
        if (n < sizeof buffer) break;
    }
    if (std::ferror(file.get())) throw InfoHeaderError(systemError("cannot read sheet", path));
    return bytes;
}

}  // namespace

void replaceJpegPicture(const std::string &path, const RgbPicture &picture, int quality) {
    replaceWith(path, encodingOf(picture, quality));
}

void writeJpegPictureInto(const std::string &path, const RgbPicture &picture, int quality) {
    writeInto(path, encodingOf(picture, quality));
}

struct ExtendedJpeg::Coded {
    // Declared before the decoder so it is destroyed after it; the decoder's memory source points
    // into it.
    std::vector<unsigned char> bytes;
    JpegDecoder decoder;  // holds the coefficients of the kept rows
    // Points into the decoder's memory pool and stays valid only while `decoder` does.
    jvirt_barray_ptr *coefficients = nullptr;
};

ExtendedJpeg::ExtendedJpeg(const std::string &path, int quality) : m_quality(quality) {
    auto coded = std::make_unique<Coded>();
    coded->bytes = readWholeFile(path);
    jpeg_decompress_struct *cinfo = &coded->decoder.cinfo;
    if (!jpegReadHeader(cinfo, &coded->decoder.errors, coded->bytes))
        throw InfoHeaderError("sheet " + path +
                              " is not a readable JPEG: " + coded->decoder.errors.message);
    bool alike = false;
    {
        // The reference lives only in this scope. If building it fails, `alike` stays false and
        // the sheet is decoded whole.
        JpegEncoder reference;
        alike = jpegReferenceTables(&reference.cinfo, &reference.errors, quality) &&
                codedAlike(cinfo, &reference.cinfo);
    }
    if (!alike) {
        // In the fallback the file is decoded again from disk. m_coded stays null and stripTop
        // stays 0, so the whole sheet is re-encoded.
        m_strip = readJpegPicture(path);
        m_width = m_strip.width;
        m_height = m_strip.height;
        return;
    }
    m_width = static_cast<int>(cinfo->image_width);
    m_height = static_cast<int>(cinfo->image_height);
    if (!jpegReadCoefficients(cinfo, &coded->decoder.errors, coded->coefficients))
        throw InfoHeaderError("sheet " + path +
                              " is not a readable JPEG: " + coded->decoder.errors.message);
    const int blockRows = cinfo->max_v_samp_factor * DCTSIZE;
    // Height 1010 at 4:2:0 (16-row iMCUs) gives stripTop 1008 and a 2-row strip. At 4:4:4 (8-row
    // iMCUs) it also gives 1008.
    m_stripTop = m_height / blockRows * blockRows;
    m_strip.width = m_width;
    m_strip.height = m_height - m_stripTop;
    m_strip.pixels.resize(static_cast<std::size_t>(m_strip.width) * m_strip.height * 3);
    if (m_strip.height > 0) {
        // A second decoder, because `cinfo` has already used its pass for jpeg_read_coefficients;
        // it reads the last rows as pixels from the same bytes.
        JpegDecoder rows;
        if (!jpegReadLastRows(&rows.cinfo, &rows.errors, coded->bytes,
                              static_cast<JDIMENSION>(m_stripTop), m_strip.pixels.data()))
            throw InfoHeaderError("sheet " + path +
                                  " is not a readable JPEG: " + rows.errors.message);
    }
    // keepsCodedRows() becomes true only once every step above has worked.
    m_coded = std::move(coded);
}

ExtendedJpeg::~ExtendedJpeg() = default;

namespace {

// The encoding of the kept rows of `kept` (their coefficients) with `strip`
// under them.
Encode joinedEncoding(jpeg_decompress_struct *kept, jvirt_barray_ptr *keptCoefficients,
                      const RgbPicture &strip, int stripTop, int quality) {
    // Holds the kept decoder and `strip` by pointer and reference, so the ExtendedJpeg must
    // outlive this Encode, as replace and writeInto ensure.
    return [kept, keptCoefficients, &strip, stripTop, quality](std::FILE *file,
                                                               std::string &message) {
        const JDIMENSION height = static_cast<JDIMENSION>(stripTop + strip.height);
        // A sheet whose height is whole iMCU rows, with nothing added, has no strip. The kept
        // arrays are passed as both sources, with keptRows equal to height, so every row comes
        // from them.
        if (strip.height == 0) {
            JpegEncoder writer;
            const bool ok =
                jpegWriteJoined(&writer.cinfo, &writer.errors, file, kept, keptCoefficients, height,
                                kept, keptCoefficients, height);
            if (!ok) message = writer.errors.message;
            return ok;
        }
        unsigned char *encoded = nullptr;
        unsigned long encodedSize = 0;
        bool ok = false;
        {
            JpegEncoder encoder;
            ok = jpegEncodeLike(&encoder.cinfo, &encoder.errors, &strip, quality, kept, &encoded,
                                &encodedSize);
            if (!ok) message = encoder.errors.message;
        }
        // The memory destination's buffer is ours, also after a failure.
        const std::unique_ptr<unsigned char, decltype(&std::free)> owned(encoded, &std::free);
        if (!ok) return false;
        // Declared before stripDecoder so it outlives it; jpeg_mem_src reads from this copy.
        const std::vector<unsigned char> stripBytes(encoded, encoded + encodedSize);
        JpegDecoder stripDecoder;
        jvirt_barray_ptr *stripCoefficients = nullptr;
        // The strip is coded and read back as coefficients so its blocks can be appended. Its
        // first block row starts at stripTop, an iMCU boundary.
        if (!jpegReadHeader(&stripDecoder.cinfo, &stripDecoder.errors, stripBytes) ||
            !jpegReadCoefficients(&stripDecoder.cinfo, &stripDecoder.errors, stripCoefficients)) {
            message = stripDecoder.errors.message;
            return false;
        }
        // Declared last, so it is destroyed while stripDecoder and its arrays still exist.
        JpegEncoder writer;
        ok = jpegWriteJoined(&writer.cinfo, &writer.errors, file, kept, keptCoefficients,
                             static_cast<JDIMENSION>(stripTop), &stripDecoder.cinfo,
                             stripCoefficients, height);
        if (!ok) message = writer.errors.message;
        return ok;
    };
}

}  // namespace

void ExtendedJpeg::replace(const std::string &path) const {
    // Without kept coefficients, the whole decoded sheet, as extended by the caller, is encoded
    // again.
    if (!m_coded) return replaceJpegPicture(path, m_strip, m_quality);
    replaceWith(path, joinedEncoding(&m_coded->decoder.cinfo, m_coded->coefficients, m_strip,
                                     m_stripTop, m_quality));
}

void ExtendedJpeg::writeInto(const std::string &path) const {
    if (!m_coded) return writeJpegPictureInto(path, m_strip, m_quality);
    // Qualified to reach the free function rather than this member of the same name.
    kadrello::writeInto(path, joinedEncoding(&m_coded->decoder.cinfo, m_coded->coefficients,
                                             m_strip, m_stripTop, m_quality));
}

}  // namespace kadrello

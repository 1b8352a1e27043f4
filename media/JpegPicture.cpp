#include "media/JpegPicture.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>

#include "base/AtomicFile.h"

namespace kadrello {

static_assert(kMaxJpegDimension == JPEG_MAX_DIMENSION);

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

// A libjpeg decompressor or compressor with the error manager its calls
// report to, destroyed with it. The struct is value-initialised, so
// destroying one that libjpeg never set up (its memory manager still null)
// is safe.
template <class Struct, void (*Destroy)(Struct *)>
struct JpegCodec {
    Struct cinfo{};
    JpegErrorManager errors{};

    JpegCodec() { installErrorManager(errors); }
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
    picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    if (!jpegReadRows(cinfo, &decoder.errors, picture.pixels.data()))
        throw InfoHeaderError("sheet " + path +
                              " is not a readable JPEG: " + decoder.errors.message);
    return picture;
}

namespace {

// Encodes `picture` into the file open as `fd` (which stays open), at its
// current offset; `path` names it in errors.
void encodeJpegInto(int fd, const std::string &path, const RgbPicture &picture, int quality) {
    // The stream owns a duplicate, so that closing it leaves `fd` open.
    const int copy = ::dup(fd);
    FilePtr file(copy >= 0 ? ::fdopen(copy, "wb") : nullptr);
    if (!file) {
        if (copy >= 0) ::close(copy);
        throw InfoHeaderError(systemError("cannot write", path));
    }

    {
        // Released before the stream is flushed and closed below.
        JpegEncoder encoder;
        if (!jpegEncode(&encoder.cinfo, &encoder.errors, file.get(), &picture, quality))
            throw InfoHeaderError("cannot encode the sheet " + path + ": " +
                                  encoder.errors.message);
    }

    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw InfoHeaderError(systemError("cannot write", path));
    if (std::fclose(file.release()) != 0) throw InfoHeaderError(systemError("cannot write", path));
}

}  // namespace

void replaceJpegPicture(const std::string &path, const RgbPicture &picture, int quality) {
    AtomicFile replacement(path, "band");
    if (!replacement.ok()) {
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot create a temporary file beside", path));
    }
    encodeJpegInto(replacement.fd(), replacement.path(), picture, quality);
    if (!replacement.commit()) {
        errno = replacement.error();
        throw InfoHeaderError(systemError("cannot replace", path));
    }
}

void writeJpegPictureInto(const std::string &path, const RgbPicture &picture, int quality) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw InfoHeaderError(systemError("cannot open", path));
    try {
        encodeJpegInto(fd, path, picture, quality);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) throw InfoHeaderError(systemError("cannot write", path));
}

}  // namespace kadrello

#pragma once
// The sheet file's round trip: decoding a JPEG into an RgbPicture and
// replacing the file with the picture encoded again, or writing it into
// another file (libjpeg).

#include <cstdint>
#include <memory>
#include <string>

#include "media/RgbPicture.h"

namespace kadrello {

// The tallest (and widest) picture a JPEG can hold.
inline constexpr std::int64_t kMaxJpegDimension = 65500;

// Decodes the JPEG at `path` at full size into 24-bit RGB.
// Throws InfoHeaderError when the file cannot be opened or is not a JPEG.
RgbPicture readJpegPicture(const std::string &path);

// Encodes `picture` as a sequential colour JPEG at `quality` and replaces the
// file at `path` with it: the data goes to a temporary file in the same
// folder, is flushed to disk and renamed over `path` (keeping the old file's
// permission bits). On any failure the temporary file is removed, `path` is
// untouched and InfoHeaderError is thrown.
void replaceJpegPicture(const std::string &path, const RgbPicture &picture, int quality);

// Encodes `picture` as replaceJpegPicture does into the existing file at
// `path`, in its place: the file is truncated and written through, so that it
// stays the same file (a temporary file its maker holds locked keeps its
// lock). Made for a file nobody reads before it is complete. Throws
// InfoHeaderError when the file is not there or cannot be written; its
// content is undefined then.
void writeJpegPictureInto(const std::string &path, const RgbPicture &picture, int quality);

// A sheet opened to have rows added under it, with the least work its
// coding allows. A baseline colour JPEG whose quantisation tables are those
// of quality `quality` keeps its coded picture down to its last whole row of
// blocks: the coefficients of those rows are copied into the result, neither
// decoded nor encoded again, and only the rows below them (fewer than 16) are
// decoded into strip(). Any other sheet is decoded whole (stripTop() 0) and
// encoded again at `quality`. Either way the result is a sequential colour
// JPEG at `quality`, of the sheet's width.
class ExtendedJpeg {
public:
    // Throws InfoHeaderError when the file cannot be read or is not a JPEG.
    ExtendedJpeg(const std::string &path, int quality);
    ~ExtendedJpeg();
    ExtendedJpeg(const ExtendedJpeg &) = delete;
    ExtendedJpeg &operator=(const ExtendedJpeg &) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The first row of the sheet held in strip(); the rows above it are kept
    // as they are coded.
    int stripTop() const { return m_stripTop; }
    // The sheet's rows from stripTop() on, to be extended downward by the
    // caller (same width).
    RgbPicture &strip() { return m_strip; }
    // Whether the rows above stripTop() are kept as they are coded.
    bool keepsCodedRows() const { return m_coded != nullptr; }

    // The kept rows with strip() under them, as replaceJpegPicture and
    // writeJpegPictureInto write a picture (same guarantees and errors).
    void replace(const std::string &path) const;
    void writeInto(const std::string &path) const;

private:
    struct Coded;  // the sheet's bytes and the coefficients of its kept rows
    std::unique_ptr<Coded> m_coded;
    int m_quality;
    int m_width = 0;
    int m_height = 0;
    int m_stripTop = 0;
    RgbPicture m_strip;
};

}  // namespace kadrello

#pragma once
// The sheet file's round trip: decoding a JPEG into an RgbPicture and
// replacing the file with the picture encoded again, or writing it into
// another file (libjpeg).

#include <cstdint>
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

}  // namespace kadrello

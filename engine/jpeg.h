#pragma once
// The sheet's JPEG, encoded with libjpeg from a true-colour image.

#include <gd.h>

#include <cstddef>
#include <memory>

namespace tavolix {

// Encoded bytes, freed with free() as libjpeg's memory destination allocates them.
struct EncodedFree {
    void operator()(unsigned char *p) const;
};
using EncodedPtr = std::unique_ptr<unsigned char, EncodedFree>;

// Encodes the opaque true-colour `image` as a baseline JFIF JPEG of the given
// quality (1 to 100): 96 dots per inch, the chroma kept at full resolution
// from quality 90 up and halved both ways below it. On success `size` holds
// the byte count of the returned buffer; null when libjpeg fails (the
// failure never leaves this function otherwise).
EncodedPtr encodeJpeg(const gdImage *image, int quality, std::size_t &size);

}  // namespace tavolix

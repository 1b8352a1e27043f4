#pragma once
// The release manifest: which files make one release, signed as a whole.
//
// The update description signs each file on its own (name, version and
// content), which says nothing about the set of files: a description with a
// line left out, or an older description served again, passes every check of
// its files. The manifest names the release completely and is signed once,
// with the same key, so that nothing in it can be dropped or changed:
//
//   # any comment
//   format=1
//   version=1.2.0
//   counter=7                        (rises with every release, never repeats)
//   file=Kadrello 1843216 9f86d0...  (name, size in bytes, SHA-256 in hex)
//   file=libtavolix.so.0 912345 2c26b4...
//   signature=5b1e...                (Ed25519, 128 hex digits; the last line)
//
// The signature covers kManifestDomain followed by every byte before the
// signature line, so the text is checked exactly as it arrived, before any of
// it is read.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kadrello {

// Set before the signed bytes: a manifest signature is never taken for one of
// another kind of message made with the same key.
inline constexpr std::string_view kManifestDomain = "Kadrello release manifest\n";

using Sha256 = std::array<unsigned char, crypto_hash_sha256_BYTES>;

struct ManifestFile {
    std::string name;
    std::uint64_t size = 0;
    Sha256 sha256{};
};

struct ReleaseManifest {
    std::string version;
    std::uint64_t counter = 0;
    std::vector<ManifestFile> files;
};

enum class ManifestCheck {
    Ok,
    Unsigned,      // no signature line at its end, or not 128 hex digits
    BadSignature,  // the signature does not hold under the key
    Malformed,     // signed, but a line is not understood (`error` says which)
};

// Checks the signature of `text` under `publicKey`, then reads it into
// `out`. Anything but Ok leaves `out` empty; Malformed sets `error`. A
// manifest must name its version (dotted numbers), its counter and at least
// one file; a file named twice, or a name that is not a plain file name, is
// Malformed.
ManifestCheck readReleaseManifest(std::string_view text,
                                  const std::vector<unsigned char> &publicKey, ReleaseManifest &out,
                                  std::string &error);

// The signed text of `manifest` (for the release that publishes it); empty
// for a key of the wrong size.
std::string writeReleaseManifest(const ReleaseManifest &manifest,
                                 const std::vector<unsigned char> &secretKey);

// SHA-256 of a file's content, taken piece by piece as it arrives.
class ContentDigest {
public:
    ContentDigest();
    void add(std::string_view piece);
    Sha256 finish();

private:
    crypto_hash_sha256_state m_state;
};

Sha256 sha256Of(std::string_view content);

}  // namespace kadrello

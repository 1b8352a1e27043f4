#pragma once
// The update description and the checks made before a file is applied.
//
// Description (plain text, one entry a line, '#' starts a comment):
//   version=1.2.0
//   file=Kadrello 3f9a...   (file name, then the Ed25519 signature in hex)
// A file's signature covers updateSignedMessage(name, version, content), so a
// signed file cannot be replayed under another name or an older version. It
// is an Ed25519ph signature (RFC 8032, the message hashed with SHA-512 first),
// so that a file is checked piece by piece as it arrives, never held whole.

#include <sodium.h>

#include <string>
#include <string_view>
#include <vector>

namespace kadrello {

struct UpdateFile {
    std::string name;
    std::vector<unsigned char> signature;
};

struct UpdateDescription {
    std::string version;
    std::vector<UpdateFile> files;
};

// `s` without the blanks (spaces, tabs, line ends) at either end.
std::string_view trimBlanks(std::string_view s);

// Reads a description; false with `error` when a line is not understood, the
// version is missing or not dotted numbers that each fit 64 bits.
bool parseUpdateDescription(std::string_view text, UpdateDescription &out, std::string &error);
// <0, 0, >0 as dotted numeric versions compare ("1.10" > "1.9"; missing parts
// are 0), for numbers of any length.
int compareVersions(std::string_view a, std::string_view b);
// Dotted numbers, each of which fits an unsigned 64-bit integer.
bool isValidVersion(std::string_view version);
bool decodeHex(std::string_view hex, std::vector<unsigned char> &out);
// Lower-case hexadecimal digits of `size` bytes.
std::string encodeHex(const unsigned char *bytes, std::size_t size);
// A plain file name inside the program folder: no folder separators, not "." or "..".
bool isSafeFileName(std::string_view name);
std::string updateSignedMessage(std::string_view name, std::string_view version,
                                std::string_view content);

// Checks the signature of one file while its content arrives: construct with
// the file's name and the update's version, add() each piece in order, then
// verify() once.
class UpdateVerifier {
public:
    UpdateVerifier(std::string_view name, std::string_view version);
    void add(std::string_view piece);
    // True when `signature` signs the content added, under `publicKey`.
    bool verify(const std::vector<unsigned char> &signature,
                const std::vector<unsigned char> &publicKey);

private:
    crypto_sign_state m_state;
};

// The same check for a content held whole.
bool verifyUpdateFile(const UpdateFile &file, std::string_view version, std::string_view content,
                      const std::vector<unsigned char> &publicKey);

// The signature that verifyUpdateFile and UpdateVerifier accept for `content`
// (for the release that publishes an update); empty for a key of the wrong size.
std::vector<unsigned char> signUpdateFile(std::string_view name, std::string_view version,
                                          std::string_view content,
                                          const std::vector<unsigned char> &secretKey);

}  // namespace kadrello

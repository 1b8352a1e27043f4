#pragma once
// The update description and the checks made before a file is applied.
//
// Description (plain text, one entry a line, '#' starts a comment):
//   version=1.2.0
//   file=Kadrello 3f9a...   (file name, then the Ed25519 signature in hex)
// A file's signature covers updateSignedMessage(name, version, content), so a
// signed file cannot be replayed under another name or an older version.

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

bool parseUpdateDescription(std::string_view text, UpdateDescription &out, std::string &error);
// <0, 0, >0 as dotted numeric versions compare ("1.10" > "1.9"; missing parts are 0).
int compareVersions(std::string_view a, std::string_view b);
bool decodeHex(std::string_view hex, std::vector<unsigned char> &out);
// A plain file name inside the program folder: no folder separators, not "." or "..".
bool isSafeFileName(std::string_view name);
std::string updateSignedMessage(std::string_view name, std::string_view version,
                                std::string_view content);
bool verifyUpdateFile(const UpdateFile &file, std::string_view version, std::string_view content,
                      const std::vector<unsigned char> &publicKey);

}  // namespace kadrello

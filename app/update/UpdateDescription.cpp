/*
 * Parses the per-file update description and provides text helpers that the manifest code shares:
 * trimming, version checks and comparison, hex coding and file-name checks. Each file is signed
 * over updateSignedMessage, which is a fixed prefix line, the file's name, its version and its
 * content. signUpdateFile signs that message in one multi-part pass. UpdateVerifier rebuilds it in
 * pieces, the header at construction and the content through add, so content can be checked as it
 * arrives. Both sides use libsodium's multi-part signing, whose signatures only the multi-part
 * verify accepts.
 */
#include "app/update/UpdateDescription.h"

#include <sodium.h>

#include <cctype>
#include <limits>
#include <sstream>

#include "base/Text.h"

namespace kadrello {

// Strips leading and trailing isspace characters, CR included, so a CRLF line reads like an LF
// one.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A version that overflows would compare as some other, smaller one wherever
// it is read as a number.
bool isValidVersion(std::string_view v) {
    if (v.empty()) return false;
    std::size_t digits = 0;
    unsigned long long part = 0;
    for (char c : v) {
        if (c == '.') {
            // Each dot must follow at least one digit: "1..2" and ".1" fail here, and "1." fails
            // at the end.
            if (digits == 0) return false;
            digits = 0;
            part = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const unsigned d = static_cast<unsigned>(c - '0');
            // The same wrap test as readCounter, applied per part. The part resets at each dot, so
            // only each single part must fit.
            if (part > (std::numeric_limits<unsigned long long>::max() - d) / 10) return false;
            part = part * 10 + d;
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Clears `out`, then reads key=value lines. Blank and '#' lines are skipped but still counted in
// lineNo. On failure, `out` keeps the lines read before the bad one, so callers must go by the
// result.
bool parseUpdateDescription(std::string_view text, UpdateDescription &out, std::string &error) {
    out = {};
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = "update description line " + std::to_string(lineNo) + ": no '='";
            return false;
        }
        const std::string_view key = trimBlanks(line.substr(0, eq));
        const std::string_view value = trimBlanks(line.substr(eq + 1));
        if (key == "version") {
            if (!isValidVersion(value)) {
                error = "update description line " + std::to_string(lineNo) +
                        ": bad version (dotted numbers of at most 64 bits each)";
                return false;
            }
            out.version = std::string(value);
        } else if (key == "file") {
            // The name ends at the first blank or tab; the rest, trimmed, must be 64 signature
            // bytes in hex.
            const std::size_t sp = value.find_first_of(" \t");
            UpdateFile file;
            file.name = std::string(value.substr(0, sp));
            if (sp == std::string_view::npos ||
                !decodeHex(trimBlanks(value.substr(sp)), file.signature) ||
                file.signature.size() != crypto_sign_BYTES) {
                error = "update description line " + std::to_string(lineNo) + ": bad file entry";
                return false;
            }
            out.files.push_back(std::move(file));
        }
        // Unknown keys are left for newer programs.
    }
    // The version line is the only one required; a description with no file lines passes.
    if (out.version.empty()) {
        error = "update description has no version";
        return false;
    }
    return true;
}

// Returns -1, 0 or 1. Characters that are not digits are dropped and a missing part counts as
// zero, so "1.2" equals "1.2.0". "1.10" against "1.9" gives 1 because "10" is longer than "9".
int compareVersions(std::string_view a, std::string_view b) {
    // Each part is compared as a number by its digits, so no length of number
    // overflows: without leading zeros, the longer number is the larger.
    auto next = [](std::string_view &s) {
        const std::size_t dot = s.find('.');
        std::string_view part = s.substr(0, dot);
        s = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
        std::string digits;
        for (char c : part)
            if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
        // All zeros, as in "000", becomes the empty string, the same as a missing part.
        const std::size_t first = digits.find_first_not_of('0');
        return first == std::string::npos ? std::string() : digits.substr(first);
    };
    while (!a.empty() || !b.empty()) {
        const std::string x = next(a);
        const std::string y = next(b);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        // Equal lengths without leading zeros compare correctly as text, so "12" is less than
        // "19".
        if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

bool decodeHex(std::string_view hex, std::vector<unsigned char> &out) {
    // out is cleared first. A bad pair stops the loop midway and leaves the bytes decoded before
    // it, so callers must go by the result.
    out.clear();
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigitValue(hex[i]);
        const int lo = hexDigitValue(hex[i + 1]);
        // A negative value from hexDigitValue marks a character of the pair that is not a hex
        // digit.
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::string encodeHex(const unsigned char *bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, in lowercase: byte 0x2c gives "2c", which decodeHex reads back to the
        // same byte.
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

bool isSafeFileName(std::string_view name) {
    // A plain name is a single path part; "." and ".." would name the folder itself or its parent.
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Control bytes below 0x20, NUL among them, are refused. Bytes from 0x20 up pass,
        // including blanks and non-ASCII bytes.
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::string updateSignedMessage(std::string_view name, std::string_view version,
                                std::string_view content) {
    // The prefix line keeps these signatures apart from manifest ones, whose message starts with
    // kManifestDomain instead.
    std::string msg = "Kadrello update\n";
    msg.append(name).append("\n").append(version).append("\n").append(content);
    return msg;
}

UpdateVerifier::UpdateVerifier(std::string_view name, std::string_view version) {
    crypto_sign_init(&m_state);
    // Building the message with empty content gives exactly the header. Content passed to add then
    // follows it, which matches what signUpdateFile signs in one piece.
    add(updateSignedMessage(name, version, {}));
}

void UpdateVerifier::add(std::string_view piece) {
    crypto_sign_update(&m_state, reinterpret_cast<const unsigned char *>(piece.data()),
                       piece.size());
}

bool UpdateVerifier::verify(const std::vector<unsigned char> &signature,
                            const std::vector<unsigned char> &publicKey) {
    // Sizes are checked first; a wrong one returns false without finishing the state.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    // final_verify takes the signature as writable; it is not changed.
    std::vector<unsigned char> sig = signature;
    return crypto_sign_final_verify(&m_state, sig.data(), publicKey.data()) == 0;
}

bool verifyUpdateFile(const UpdateFile &file, std::string_view version, std::string_view content,
                      const std::vector<unsigned char> &publicKey) {
    UpdateVerifier verifier(file.name, version);
    verifier.add(content);
    return verifier.verify(file.signature, publicKey);
}

std::vector<unsigned char> signUpdateFile(std::string_view name, std::string_view version,
                                          std::string_view content,
                                          const std::vector<unsigned char> &secretKey) {
    std::vector<unsigned char> signature(crypto_sign_BYTES);
    // A key of the wrong size gives an empty vector, which verify refuses by its size check.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) return {};
    crypto_sign_state state;
    crypto_sign_init(&state);
    const std::string message = updateSignedMessage(name, version, content);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char *>(message.data()),
                       message.size());
    // This is the multi-part create, not crypto_sign_detached, so only the multi-part verify in
    // UpdateVerifier accepts the result.
    crypto_sign_final_create(&state, signature.data(), nullptr, secretKey.data());
    return signature;
}

}  // namespace kadrello

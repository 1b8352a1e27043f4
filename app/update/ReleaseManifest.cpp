/*
 * Reads and writes the signed release manifest, and hashes file contents with libsodium.
 * readReleaseManifest works in a fixed order: splitSignature cuts off the last line, the signature
 * is checked over kManifestDomain plus the untouched body, and only then does parseBody read the
 * lines. writeReleaseManifest builds the same body form and appends the signature line, so its
 * output passes readReleaseManifest under the matching public key. ContentDigest takes a file's
 * SHA-256 in pieces, and sha256Of is its one-piece form.
 */
#include "app/update/ReleaseManifest.h"

#include <cctype>
#include <limits>
#include <set>

#include "app/update/UpdateDescription.h"

namespace kadrello {
namespace {

// The prefix that marks the last line as the signature; the hex after it must decode to
// crypto_sign_BYTES bytes.
constexpr std::string_view kSignatureKey = "signature=";

// A decimal number of at most 64 bits, digits only.
bool readCounter(std::string_view text, std::uint64_t &out) {
    // More than 20 digits can never fit in 64 bits, while 20 may, so the overflow test below
    // decides those.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Refuses before value*10+d can wrap. With value 1844674407370955161, d 5 passes and gives
        // the 64-bit maximum, while d 6 fails because (max-6)/10 is 1844674407370955160. Leading
        // zeros are read, so 007 is 7.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
        value = value * 10 + d;
    }
    out = value;
    return true;
}

// The bytes that are signed and verified: the domain line, then the body exactly as given.
std::string signedMessage(std::string_view body) {
    std::string message(kManifestDomain);
    message.append(body);
    return message;
}

// Splits `text` into the signed body and the signature of its last line;
// false when the last line that is not blank is no signature line.
bool splitSignature(std::string_view text, std::string_view &body, std::string_view &signature) {
    // Trailing blanks are dropped before looking for the last line, so a final newline after the
    // signature does not hide it.
    const std::string_view content = trimBlanks(text);
    const std::size_t newline = content.rfind('\n');
    const std::string_view last =
        content.substr(newline == std::string_view::npos ? 0 : newline + 1);
    // Any other last line counts as unsigned, and so does a one-line text that is not a signature
    // line.
    if (last.substr(0, kSignatureKey.size()) != kSignatureKey) return false;
    signature = trimBlanks(last.substr(kSignatureKey.size()));
    // The body is the text as it arrived, up to the signature line: leading
    // blanks belong to it.
    body = text.substr(0, static_cast<std::size_t>(last.data() - text.data()));
    return true;
}

// Fills `out` line by line and stops at the first bad line, with `error` naming it. lineNo counts
// blank and comment lines too, so the number matches the body's own lines. Version, counter and
// each file name may appear once only; format may repeat as long as it is 1.
bool parseBody(std::string_view body, ReleaseManifest &out, std::string &error) {
    bool haveFormat = false, haveCounter = false;
    std::set<std::string> names;
    std::size_t lineNo = 0;
    const auto fail = [&](const std::string &what) {
        error = "release manifest line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        const std::string_view line = trimBlanks(body.substr(0, end));
        body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("no '='");
        const std::string_view key = trimBlanks(line.substr(0, eq));
        const std::string_view value = trimBlanks(line.substr(eq + 1));
        if (key == "format") {
            if (value != "1") return fail("format " + std::string(value) + " is not known");
            haveFormat = true;
        } else if (key == "version") {
            if (!out.version.empty() || !isValidVersion(value)) return fail("bad version");
            out.version = std::string(value);
        } else if (key == "counter") {
            if (haveCounter || !readCounter(value, out.counter)) return fail("bad counter");
            haveCounter = true;
        } else if (key == "file") {
            // name, size, hash: separated by blanks; names hold none.
            ManifestFile file;
            const std::size_t sp1 = value.find(' ');
            // sp2 is searched for only when a first blank exists, and without two blanks the entry
            // fails. For "a 5 ff…", the name is a, the size text is 5, and the rest must be
            // exactly 64 hex digits.
            const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : value.find(' ', sp1 + 1);
            std::vector<unsigned char> hash;
            if (sp2 == std::string_view::npos) return fail("bad file entry");
            file.name = std::string(value.substr(0, sp1));
            if (!readCounter(value.substr(sp1 + 1, sp2 - sp1 - 1), file.size) ||
                !decodeHex(value.substr(sp2 + 1), hash) || hash.size() != file.sha256.size())
                return fail("bad file entry");
            if (!isSafeFileName(file.name)) return fail(file.name + ": not a plain file name");
            if (!names.insert(file.name).second) return fail(file.name + ": listed twice");
            // The size check above guarantees that hash holds exactly as many bytes as sha256, so
            // this copy fills it.
            std::copy(hash.begin(), hash.end(), file.sha256.begin());
            out.files.push_back(std::move(file));
        }
        // Other keys are signed too and left for later programs.
    }
    // Required lines are checked only after the whole body, so their order within it is free.
    if (!haveFormat) return fail("no format line");
    if (out.version.empty()) return fail("no version");
    if (!haveCounter) return fail("no counter");
    if (out.files.empty()) return fail("no file");
    return true;
}

}  // namespace

ManifestCheck readReleaseManifest(std::string_view text,
                                  const std::vector<unsigned char> &publicKey, ReleaseManifest &out,
                                  std::string &error) {
    out = {};
    std::string_view body, signatureHex;
    std::vector<unsigned char> signature;
    // An odd length, a character that is not hex, or a length other than crypto_sign_BYTES all end
    // here, before the key is looked at.
    if (!splitSignature(text, body, signatureHex) || !decodeHex(signatureHex, signature) ||
        signature.size() != crypto_sign_BYTES)
        return ManifestCheck::Unsigned;
    const std::string message = signedMessage(body);
    // A public key of the wrong size is reported as a bad signature. No byte of the body is parsed
    // before this check holds.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_sign_verify_detached(signature.data(),
                                    reinterpret_cast<const unsigned char *>(message.data()),
                                    message.size(), publicKey.data()) != 0)
        return ManifestCheck::BadSignature;
    if (!parseBody(body, out, error)) {
        // parseBody may have filled some fields before failing, hence this second reset.
        out = {};
        return ManifestCheck::Malformed;
    }
    return ManifestCheck::Ok;
}

std::string writeReleaseManifest(const ReleaseManifest &manifest,
                                 const std::vector<unsigned char> &secretKey) {
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) return {};
    // The comment line is part of the signed body; readers skip it by its '#'.
    std::string body =
        "# Kadrello release manifest: every file of the release, signed as a whole\n";
    body += "format=1\nversion=" + manifest.version +
            "\ncounter=" + std::to_string(manifest.counter) + "\n";
    for (const ManifestFile &file : manifest.files)
        body += "file=" + file.name + " " + std::to_string(file.size) + " " +
                encodeHex(file.sha256.data(), file.sha256.size()) + "\n";
    // Signed over the same domain-prefixed body that readReleaseManifest rebuilds from the text
    // before the signature line, so the two agree byte for byte.
    const std::string message = signedMessage(body);
    std::vector<unsigned char> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                         secretKey.data());
    // The signature line comes last and ends with a newline, which splitSignature trims before
    // looking for it.
    return body + std::string(kSignatureKey) + encodeHex(signature.data(), signature.size()) + "\n";
}

// The hash state starts here. add may follow any number of times, then finish gives the digest.
ContentDigest::ContentDigest() { crypto_hash_sha256_init(&m_state); }

void ContentDigest::add(std::string_view piece) {
    crypto_hash_sha256_update(&m_state, reinterpret_cast<const unsigned char *>(piece.data()),
                              piece.size());
}

Sha256 ContentDigest::finish() {
    Sha256 digest{};
    crypto_hash_sha256_final(&m_state, digest.data());
    return digest;
}

// Gives the same digest as a ContentDigest fed `content` split in any way.
Sha256 sha256Of(std::string_view content) {
    ContentDigest digest;
    digest.add(content);
    return digest.finish();
}

}  // namespace kadrello

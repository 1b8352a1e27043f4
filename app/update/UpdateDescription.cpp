#include "app/update/UpdateDescription.h"

#include <sodium.h>

#include <cctype>
#include <sstream>

namespace kadrello {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool validVersion(std::string_view v) {
    if (v.empty()) return false;
    bool digit = false;
    for (char c : v) {
        if (c == '.') {
            if (!digit) return false;
            digit = false;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}

}  // namespace

bool parseUpdateDescription(std::string_view text, UpdateDescription &out, std::string &error) {
    out = {};
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            error = "update description line " + std::to_string(lineNo) + ": no '='";
            return false;
        }
        const std::string_view key = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        if (key == "version") {
            if (!validVersion(value)) {
                error = "update description line " + std::to_string(lineNo) + ": bad version";
                return false;
            }
            out.version = std::string(value);
        } else if (key == "file") {
            const std::size_t sp = value.find_first_of(" \t");
            UpdateFile file;
            file.name = std::string(value.substr(0, sp));
            if (sp == std::string_view::npos ||
                !decodeHex(trim(value.substr(sp)), file.signature) ||
                file.signature.size() != crypto_sign_BYTES) {
                error = "update description line " + std::to_string(lineNo) + ": bad file entry";
                return false;
            }
            out.files.push_back(std::move(file));
        }
        // Unknown keys are left for newer programs.
    }
    if (out.version.empty()) {
        error = "update description has no version";
        return false;
    }
    return true;
}

int compareVersions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view &s) {
        unsigned long long n = 0;
        while (!s.empty() && s.front() != '.') {
            if (std::isdigit(static_cast<unsigned char>(s.front())))
                n = n * 10 + static_cast<unsigned>(s.front() - '0');
            s.remove_prefix(1);
        }
        if (!s.empty()) s.remove_prefix(1);
        return n;
    };
    while (!a.empty() || !b.empty()) {
        const auto x = next(a);
        const auto y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool decodeHex(std::string_view hex, std::vector<unsigned char> &out) {
    out.clear();
    if (hex.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]);
        const int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

std::string updateSignedMessage(std::string_view name, std::string_view version,
                                std::string_view content) {
    std::string msg = "Kadrello update\n";
    msg.append(name).append("\n").append(version).append("\n").append(content);
    return msg;
}

bool verifyUpdateFile(const UpdateFile &file, std::string_view version, std::string_view content,
                      const std::vector<unsigned char> &publicKey) {
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        file.signature.size() != crypto_sign_BYTES)
        return false;
    const std::string msg = updateSignedMessage(file.name, version, content);
    return crypto_sign_verify_detached(file.signature.data(),
                                       reinterpret_cast<const unsigned char *>(msg.data()),
                                       msg.size(), publicKey.data()) == 0;
}

}  // namespace kadrello

#pragma once
// What the fuzz targets share: a scratch folder for the process, whole-file
// reads and writes, and a check that ends the run when a target's promise is
// broken (the fuzzer keeps that input as a finding).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace kadrello::fuzz {

// Reports `what` and aborts: the fuzzer saves the input that got here.
[[noreturn]] inline void fail(const std::string &what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool ok, const std::string &what) {
    if (!ok) fail(what);
}

// A folder of this process under $TMPDIR (else /tmp), made on first use and
// removed when the process exits normally. A crash leaves it behind, so the
// runner points TMPDIR at a folder of its own.
inline const std::filesystem::path &scratchFolder() {
    static const std::filesystem::path folder = [] {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kadrello-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) fail("cannot make a scratch folder from " + pattern);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline void writeFile(const std::filesystem::path &path, const std::uint8_t *data,
                      std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    check(static_cast<bool>(out), "cannot write " + path.string());
}

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties the scratch folder between inputs.
inline void clearScratch() {
    for (const auto &entry : std::filesystem::directory_iterator(scratchFolder())) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace kadrello::fuzz

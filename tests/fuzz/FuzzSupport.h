#pragma once
// What the fuzz targets share: a scratch folder per input, whole-file reads
// and writes, and a check that ends the run when a target's promise is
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

// A folder of its own under $TMPDIR (else /tmp) for one input, removed with
// everything in it when the input is done. libFuzzer ends its process without
// running exit handlers, so nothing is left for the end of the process; a
// crash leaves the folder behind, and the runner points TMPDIR at a folder of
// its own.
class ScratchFolder {
public:
    ScratchFolder() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kadrello-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) fail("cannot make a scratch folder from " + pattern);
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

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

}  // namespace kadrello::fuzz

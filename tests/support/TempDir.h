/*
 * touch and mkdir resolve a relative path under the folder, create any missing parents, and return
 * the full path as a string.
 */
#pragma once
// A fresh folder under the temporary folder for one test, removed at the end.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kadrello::test {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kadrello-cli-XXXXXX").string();
        // mkdtemp replaces the six X's in place, so pattern then names the created folder.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string touch(const std::string &relative, const std::string &content = "x") const {
        const std::filesystem::path p = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes, flushing the content, before the path is returned; an
        // existing file is overwritten.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string mkdir(const std::string &relative) const {
        const std::filesystem::path p = std::filesystem::path(m_path) / relative;
        std::filesystem::create_directories(p);
        return p.string();
    }

private:
    std::string m_path;
};

}  // namespace kadrello::test

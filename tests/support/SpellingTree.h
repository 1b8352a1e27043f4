#pragma once
// The ways people spell one file's path, on a real tree: a folder d with a
// sub-folder sub, a link dl to d and a link ls to d/sub, in a fresh
// temporary folder that is the current folder while the object lives.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kadrello::test {

class SpellingTree {
public:
    SpellingTree() : m_old(std::filesystem::current_path()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kadrello-spell-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
        std::filesystem::create_directories(m_root + "/d/sub");
        std::filesystem::create_directory_symlink("d", m_root + "/dl");
        std::filesystem::create_directory_symlink("d/sub", m_root + "/ls");
        std::filesystem::current_path(m_root);
    }
    ~SpellingTree() {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
        std::filesystem::remove_all(m_root, ec);
    }
    SpellingTree(const SpellingTree &) = delete;
    SpellingTree &operator=(const SpellingTree &) = delete;

    const std::string &root() const { return m_root; }

    // Spellings of the file `name` in d, from the current folder and from
    // the root: "./", "//", "..", a linked folder, and ".." after a linked
    // folder (which the system takes from the link's target: ls/.. is d).
    std::vector<std::string> spellingsOf(const std::string &name) const {
        const std::string base = std::filesystem::path(m_root).filename().string();
        return {"d/" + name,
                "./d/" + name,
                "d//" + name,
                "d/./" + name,
                "d/sub/../" + name,
                "dl/" + name,
                "ls/../" + name,
                m_root + "/d/" + name,
                m_root + "//./d///" + name,
                "../" + base + "/dl/" + name};
    }
    // Paths close in spelling that name other files: a sub-folder, ".."
    // after a folder that does not exist, another letter case.
    std::vector<std::string> othersThan(const std::string &name) const {
        return {"d/sub/" + name, "ls/" + name, "missing/../d/" + name, "d/X" + name};
    }

private:
    std::filesystem::path m_old;
    std::string m_root;
};

}  // namespace kadrello::test

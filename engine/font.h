#pragma once
// Finding the font file of the time stamps.

#include <string>

#include "base/Paths.h"

namespace tavolix {

// The font text to hand to the font renderer for `fontPath`. A path with a
// folder is used as it is (a folder that does not exist makes the renderer
// fail). A bare file name that the renderer finds on its own search path
// (GDFONTPATH or its built-in folders) is kept; otherwise the closest face
// installed on the system, chosen through fontconfig, stands in for it; that
// choice is kept for the process, by name.
std::string resolveFontPath(const char *fontPath);

// The font file of one run, opened by the run itself: the file the renderer
// would open for a resolved font text, kept only when it is a regular file.
// A FIFO, which the renderer's own open would wait on for ever, or a device
// is refused at the open, and nothing can take the file's place after it.
class FontFile {
public:
    // Opens the file for `resolved` (a result of resolveFontPath); false when
    // there is none the renderer would find, or it is not a regular file.
    bool open(const std::string &resolved);
    // The font text to hand to the renderer while this object lives: a name
    // of the opened file itself, and the file's identity, by which the
    // renderer's cache of loaded faces finds the face again (and never takes
    // another file's face for it).
    const std::string &fontList() const { return m_fontList; }

private:
    kadrello::UniqueFd m_fd;
    std::string m_fontList;
};

}  // namespace tavolix

#pragma once
// Finding the font file of the time stamps.

#include <string>

namespace tavolix {

// The font text to hand to the font renderer for `fontPath`. A path with a
// folder is used as it is (a folder that does not exist makes the renderer
// fail). A bare file name that the renderer finds on its own search path
// (GDFONTPATH or its built-in folders) is kept; otherwise the closest face
// installed on the system, chosen through fontconfig, stands in for it; that
// choice is kept for the process, by name.
std::string resolveFontPath(const char *fontPath);

}  // namespace tavolix

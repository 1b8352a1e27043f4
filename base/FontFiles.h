#pragma once
// Which file the sheet engine draws for a font name of the system the names
// come from ("gulim.ttc", "tahomabd.ttf"), for the engine, which draws it,
// and for the settings dialog, which shows it.

#include <string>

namespace kadrello {

// The file the font renderer (libgd) opens for the bare name `name`,
// searching its folders as it does (GDFONTPATH, else its built-in folders):
// `name` alone where it has an ending, else with each ending it tries; empty
// when it finds none.
std::string rendererFontFile(const std::string &name);

// The installed face closest to the font file name `name`: its stem as the
// family, Korean for the Korean faces of that system, bold for names ending
// in "bd", outline faces only. The font configuration is loaded for the
// lookup and released after it, one lookup at a time: no fontconfig state is
// kept between calls, and the library's process-wide set-up is never made.
// Empty when fontconfig finds nothing.
std::string closestInstalledFontFile(const std::string &name);

// The file drawn for `name`: the renderer's own where it finds one,
// otherwise the closest installed face; empty when there is neither.
std::string drawnFontFile(const std::string &name);

// The family name of the first face of `file` (the first of its names), as
// the installed font configuration lists it; empty when the file is not one
// of the installed fonts.
std::string fontFileFamily(const std::string &file);

}  // namespace kadrello

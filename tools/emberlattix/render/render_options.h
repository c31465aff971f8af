// What "emberlattix render" is asked to do, read from its options and checked before any GL or
// file work starts, so that a malformed option costs nothing and leaves nothing behind.
#pragma once

#include <string>
#include <vector>

#include "tools/emberlattix/media/render_settings.h"

namespace qor::cli {

// The options as usage lines, for the help texts.
std::string RenderUsage();

// Reads and checks the options (the arguments after "render"). False and a message in *error for a
// malformed or impossible value. Files are checked later; the one exception is an --output with an
// unknown extension, which is accepted only when it names a folder that exists.
bool ReadRenderSettings(const std::vector<std::string>& args, RenderSettings* settings,
                        std::string* error);

}  // namespace qor::cli

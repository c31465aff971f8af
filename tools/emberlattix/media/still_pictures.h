// Two built-in still inputs for the commands that drive the plugin, for the two ends of what a VJ
// feeds a keying effect: a little keyed content on a transparent frame, and a frame of ordinary
// opaque video. Both are drawn at the size asked for (no fitting, sharp at any size),
// premultiplied, bottom row first, and depend on nothing but the size, so runs and measurements
// repeat.
#pragma once

#include "tools/image/host_picture.h"

namespace qor::cli {

// "bar": keyed text or a logo. A white, opaque bar across the middle third of the width, 10 % of
// the height high and centred vertically, everything else fully transparent; the bar's edges are
// anti-aliased by exact pixel coverage.
image::HostPicture SparseBarPicture(int width, int height);

// "opaque": a frame of video. Every pixel is opaque: a dusky gradient backdrop with stage lights,
// a bright band of lettering-like blocks and fine grain, so that the picture has dark and bright
// parts, soft and hard edges, as camera footage does.
image::HostPicture OpaqueScenePicture(int width, int height);

}  // namespace qor::cli

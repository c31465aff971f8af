// The video filter "Qor Emberlattix" that OBS adds to any source or scene. Each frame it does for
// the plugin core what a VJ host does around an FFGL effect, with OBS's own objects at both ends:
//
//   the filtered source, rendered by OBS's filter chain -> copied into the filter's input texture
//   (premultiplied, rows bottom first as FFGL expects; OBS keeps its rows top first) -> host time
//   and tempo (codes 20, 38) and any changed settings (code 8) -> the frame (code 17) drawn into
//   the filter's output texture -> drawn where OBS asked for the filter, through OBS's effect for
//   premultiplied pictures, so the scene's transform, crop and blending apply as to any filter.
//
// The output is the size of the source, which may change from one frame to the next (a text that
// is edited, a camera that switches mode): the plugin is told the new size (code 23) and the
// textures follow. The effect runs once per OBS frame: a source shown in several views (preview,
// program, a projector) is drawn again from the same output, so the fire's time does not run
// faster when more views are open.
//
// Nothing here may stop OBS: a renderer the effect cannot use (Direct3D, OpenGL below 4.1), or a
// plugin that fails, is said once in OBS's log and the filter passes the source through.
#pragma once

struct obs_source_info;

namespace qor::obs {

inline constexpr const char* kFilterId = "qor_emberlattix_filter";
inline constexpr const char* kFilterName = "Qor Emberlattix";

// The filter's description for obs_register_source (static storage).
const obs_source_info& FireFilterInfo();

}  // namespace qor::obs

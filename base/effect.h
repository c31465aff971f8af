// Shader plugins by number of video inputs. Each adds the inputs' declarations to the fragment
// header, sets the matching vertex text and draws with its inputs bound.
//   Effect: one input; the body reads inputTexture at i_uv.
//   Mixer:  two inputs; textureDest at i_uv_dest, textureSrc at i_uv_src, and a mixVal parameter.
//   Source: no input; i_uv runs over 0..1.
#pragma once

#include "base/plugin.h"

namespace ffglqs {

class Effect : public Plugin {
 public:
  explicit Effect(bool supportsTopLeftTextureOrientation = false);
  // Draws the main program with input 0 on texture unit 0. Fails without an input.
  ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame) override;
};

class Mixer : public Plugin {
 public:
  explicit Mixer(bool supportsTopLeftTextureOrientation = false);
  // Draws with input 0 on unit 0 and input 1 on unit 1. Fails without both inputs.
  ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame) override;
};

class Source : public Plugin {
 public:
  explicit Source(bool supportsTopLeftTextureOrientation = false);
  ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame) override;
};

// The used fraction of a host texture, (width / hardware width, height / hardware height). A
// record without an allocated size counts as unpadded.
struct MaxUV {
  float u = 1.0f, v = 1.0f;
};
MaxUV MaxUVOf(const ffgl::TextureRecord& texture);

}  // namespace ffglqs

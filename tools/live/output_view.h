// Shows the plugin's output in the window. The output is premultiplied and may be transparent; a
// window cannot show transparency (and should not: a transparent window would show the desktop),
// so the host composites it over the chosen background as it draws: colour + background x
// (1 - alpha), opaque. The picture is scaled to fit the area with its aspect ratio kept.
//
// The view's GL objects are the host's own: made by Create and freed by Release with the context
// current, never by a destructor.
#pragma once

#include <cstdint>
#include <string>

#include "tools/image/host_picture.h"

namespace qor::live {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;  // GL window coordinates, origin lower left
};

// The largest rectangle of the picture's aspect ratio inside the area, centred.
PixelRect FitInside(const PixelRect& area, int pictureWidth, int pictureHeight);

class OutputView {
 public:
  bool Create(std::string* error);
  void Release();
  // Draws the texture (premultiplied RGBA) into the area of the default framebuffer, over the
  // background; the area outside the fitted picture is left as it is. Leaves its program, vertex
  // array and texture bound: the window's next drawer sets its own state.
  void Draw(std::uint32_t texture, int textureWidth, int textureHeight, const PixelRect& area,
            image::Background background) const;

 private:
  std::uint32_t program_ = 0;
  std::uint32_t vertexArray_ = 0;
  int textureLocation_ = -1;
  int checkerLocation_ = -1;
  int originLocation_ = -1;
};

}  // namespace qor::live

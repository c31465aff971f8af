/*
 * Cycles one occlusion query through begin, end and a delayed read, handing the counted share to
 * the rule that picks tiles or whole frames.
 */
#include "fx/tiles/tile_economy.h"

namespace qor::fx {

void TileEconomy::Create() {
  if (query_ == 0) glGenQueries(1, &query_);
  counting_ = false;
  pending_ = false;
}

void TileEconomy::Release() {
  if (query_ != 0) glDeleteQueries(1, &query_);
  query_ = 0;
  counting_ = false;
  pending_ = false;
  rule_ = {};
}

bool TileEconomy::UseTiles(std::uint64_t frame) {
  if (pending_ && frame >= countedFrame_ + kCountLatencyFrames) {
    GLuint64 samples = 0;
    glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &samples);
    pending_ = false;
    // Dated by the counted frame, not the reading one: a share of 0.9 from frame 10, read at frame
    // 12, keeps frames whole until frame 40.
    rule_.Counted(static_cast<double>(samples) / countedPixels_, countedFrame_);
  }
  return rule_.UseTiles(frame);
}

void TileEconomy::BeginCount(std::uint64_t frame, double pixels) {
  // Written as a negation, the size test also refuses NaN, so the later divisor is positive.
  if (query_ == 0 || pending_ || counting_ || !(pixels > 0.0)) return;
  GLint hostQuery = 0, hostAnyQuery = 0;
  glGetQueryiv(GL_SAMPLES_PASSED, GL_CURRENT_QUERY, &hostQuery);
  glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &hostAnyQuery);
  if (hostQuery != 0 || hostAnyQuery != 0) return;
  glBeginQuery(GL_SAMPLES_PASSED, query_);
  counting_ = true;
  countedFrame_ = frame;
  countedPixels_ = pixels;
}

void TileEconomy::EndCount() {
  // BeginCount may have declined, and then there is no query of ours to end.
  if (!counting_) return;
  glEndQuery(GL_SAMPLES_PASSED);
  counting_ = false;
  pending_ = true;
}

}  // namespace qor::fx

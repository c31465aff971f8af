// The validator's stand-in plugins: a small shader effect built from the plugin's own pieces (the
// host interface, the shader plugin base, the parameter kinds) that the validator must pass, and
// the same effect with one fault each that the validator must catch. QOR_STAND_IN_FAULT selects
// the fault at build time; each value is a module of its own.
//
// The effect clamps the values it stores to their ranges, so its display texts stay short.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/effect.h"
#include "base/gl/host_gl_state_scope.h"
#include "embedded/stand_in.h"
#include "host/plugin_info.h"

#if defined(_WIN32)
#define QOR_STAND_IN_EXPORT __declspec(dllexport)
#else
#define QOR_STAND_IN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

enum Fault {
  kNoFault = 0,
  kLeakedTexturePerFrame = 1,
  kReadFramebufferNotRestored = 2,
  kNanOutput = 3,
  kUnpremultipliedOutput = 4,
  kCrashOnFrameWithoutInput = 5,
  kSeventeenCharacterName = 6,
  kExtraExport = 7,
  kHangOnHugeViewport = 8,
  kKeptHeapPerInstance = 9,
  kDrawsWithTheHostsScissor = 10,
};

// What the heap-keeping stand-in holds on to: a block per instance ever made, never given back
// (still reachable, so only a measure of the heap sees it, not a leak checker).
constexpr std::size_t kKeptBytesPerInstance = 16 * 1024;
std::vector<std::unique_ptr<char[]>>& KeptBlocks() {
  static std::vector<std::unique_ptr<char[]>> blocks;
  return blocks;
}
constexpr int kFault = QOR_STAND_IN_FAULT;

class StandInEffect : public ffglqs::Effect {
 public:
  StandInEffect() {
    using namespace ffglqs;
    DeclareRangeParam(std::make_shared<ParamRange>("Gain", 0.8f, ParamRange::Range{0.0f, 1.0f}));
    DeclareOptionParam(std::make_shared<ParamOption>(
        "Look", std::vector<ParamOption::Option>{{"Plain", 0.0f}, {"Same", 1.0f}}, 0));
    // FFGL hosts show 16 characters of a name.
    DeclareRangeParam(std::make_shared<ParamRange>(
        kFault == kSeventeenCharacterName ? "Seventeen_Letters" : "Sixteen_Letters_", 0.5f,
        ParamRange::Range{0.0f, 1.0f}));
    if (kFault == kKeptHeapPerInstance)
      KeptBlocks().push_back(std::make_unique<char[]>(kKeptBytesPerInstance));
    // This stand-in reads its input without looking, so it claims it can run without one.
    if (kFault == kCrashOnFrameWithoutInput) SetMinInputs(0);
    SetFragmentSource(std::string("#define STAND_IN_NAN_OUTPUT ") +
                      (kFault == kNanOutput ? "1" : "0") + "\n#define STAND_IN_UNPREMULTIPLIED " +
                      (kFault == kUnpremultipliedOutput ? "1" : "0") + "\n" +
                      qor::embedded::stand_in);
  }

  ffgl::Answer StoreParamValue(std::uint32_t index, float value) override {
    if (const auto* range = index < GetParams().size()
                                ? dynamic_cast<const ffglqs::ParamRange*>(GetParams()[index].get())
                                : nullptr)
      value = std::clamp(value, range->GetRange().min, range->GetRange().max);
    return ffglqs::Effect::StoreParamValue(index, value);
  }

  ffgl::Answer ReceiveViewport(const ffgl::ViewportRecord& viewport) override {
    if (kFault == kHangOnHugeViewport) {
      // Waits for a size it can handle, which never comes.
      while (viewport.height > 65535) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (kFault == kReadFramebufferNotRestored) {
      // Does GL work where the plugin base does none (creation, frames and teardown have the
      // host's state saved and given back around them; a resize has not), as a plugin that
      // re-binds its targets when the size changes, and then puts back "the" framebuffer it
      // found bound: the draw binding, on both targets.
      GLint drawFramebuffer = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    }
    return ffglqs::Effect::ReceiveViewport(viewport);
  }

  ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame) override {
    if (kFault == kCrashOnFrameWithoutInput) {
      // Reads input 0 without looking at the count: a null array when there is none.
      const ffgl::TextureRecord& input = *frame.inputTextures[0];
      if (input.handle == 0xFFFFFFFFu) return ffgl::kFail;
    }
    if (kFault == kLeakedTexturePerFrame) {
      // A scratch texture made every frame and never deleted.
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      GLuint scratch = 0;
      glGenTextures(1, &scratch);
      glBindTexture(GL_TEXTURE_2D, scratch);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
    if (kFault == kDrawsWithTheHostsScissor) {
      // Draws as a plugin that never sets up its own state would: with the scissor test the host
      // left on. The host's call scope switched it off and switches it back on at the end, so the
      // host's state comes back unchanged and only the picture shows the fault.
      const ffglex::HostGlStateScope* scope = ffglex::HostGlStateScope::Current();
      if (scope && scope->Host().On(ffglex::HostSwitch::kScissorTest)) glEnable(GL_SCISSOR_TEST);
    }
    return ffglqs::Effect::RenderFrame(frame);
  }
};

ffgl::Answer MakeInstance(CFFGLPlugin** instance) {
  *instance = new StandInEffect();
  return ffgl::kSuccess;
}

const bool gRegistered =
    qor::host::RegisterPlugin(&MakeInstance, "QvS1", "Qor Stand-In", "", "", 1, 0);

}  // namespace

#if QOR_STAND_IN_FAULT == 7
// One symbol more than a plugin may show the host.
extern "C" QOR_STAND_IN_EXPORT int qorStandInVersion() { return 1; }
#endif

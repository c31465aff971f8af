// "Qor Host Probe": a tiny FFGL effect whose every answer is known, used to test the host emulator
// itself independently of the real plugin. It copies its input to the output scaled by a gain, and
// on request leaves exactly one piece of the host's GL state changed after a frame, so the tests
// can prove that the host's state check notices each kind of fault.
//
// It also reports what the host sent it (time, tempo, bar phase, viewport width) through read-only
// parameters, so tests can check the records the host builds.
#include <GL/glew.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "host/ffgl_records.h"
#include "tests/tools/probe_plugin_params.h"

namespace {

// The number of a fault is also its element index and the value stored in Fault_Mode, so 3 leaves
// the viewport changed. New faults go before kFaultCount and need a label at the same place in
// kFaultLabels.
enum Fault : int {
  kNone,
  kDrawFramebuffer,
  kReadFramebuffer,
  kViewport,
  kProgram,
  kActiveUnit,
  kTextureBinding,
  kVertexArray,
  kArrayBuffer,
  kGlError,
  kBlending,
  kFaultCount
};
// Must follow the order of Fault. Too many labels fail to compile, but a missing one leaves a null
// pointer at the end.
const char* const kFaultLabels[kFaultCount] = {
    "None",         "Draw_Framebuffer", "Read_Framebuffer", "Viewport",
    "Program",      "Active_Unit",      "Texture_Binding",  "Vertex_Array",
    "Array_Buffer", "GL_Error",         "Blending"};

using namespace qortest::probe;

struct ParamDef {
  const char* name;
  const char* displayName;
  std::uint32_t type;
  float defaultValue;
  float minimum, maximum;
  bool visible;
  const char* group;
};
// The rows must follow the order of Param in probe_plugin_params.h, since both sides address
// parameters by index. Level's range of -2 .. 6 differs from the 0 .. 1 given for unknown indices,
// so a host that ignores ranges can be told apart.
const ParamDef kParams[kParamCount] = {
    {"Gain", "Gain", ffgl::kParamStandard, 1.0f, 0.0f, 1.0f, true, ""},
    {"Fault_Mode", "Fault Mode", ffgl::kParamOption, 0.0f, 0.0f,
     static_cast<float>(kFaultCount - 1), true, ""},
    {"Note", "Note", ffgl::kParamText, 0.0f, 0.0f, 1.0f, true, ""},
    {"Level", "Level", ffgl::kParamStandard, 0.25f, -2.0f, 6.0f, false, "Extras"},
    {"Seen_Time", "Seen Time", ffgl::kParamStandard, 0.0f, 0.0f, 1e6f, false, "Probe"},
    {"Seen_Bpm", "Seen BPM", ffgl::kParamStandard, 0.0f, 0.0f, 1000.0f, false, "Probe"},
    {"Seen_Phase", "Seen Phase", ffgl::kParamStandard, 0.0f, 0.0f, 1.0f, false, "Probe"},
    {"Seen_Width", "Seen Width", ffgl::kParamStandard, 0.0f, 0.0f, 1e5f, false, "Probe"},
};
// An array rather than a pointer, so that sizeof gives 6, the text with its terminator, when it is
// copied into a new instance.
const char kNoteDefault[] = "probe";

// Needs static storage: the host gets pointers to both records and reads them after the call has
// returned.
struct InfoBlock {
  ffgl::PluginInfoRecord info;
  ffgl::PluginExtendedInfoRecord extended;
};
InfoBlock gInfo = {
    {2, 1, {'Q', 'P', 'R', 'B'}, "Qor Host Probe", ffgl::kTypeEffect},
    {0, 3, "Test plugin of the host emulator", "", 0, 0, nullptr},
};

// Shared by all instances in the process. The GL functions are loaded at the first kInstantiateGL,
// because that needs a current GL context.
bool gGlewReady = false;

// The address of this struct is the handle the host holds. kInstantiateGL creates it and
// kDeinstantiateGL deletes it; in between, values keeps what the host set and the figures recorded
// from its time, beat and resize calls.
struct Instance {
  float values[kParamCount] = {};
  // At most 63 characters are copied in, so the last byte stays zero and the text is terminated.
  char note[64] = {};
  GLuint program = 0;
  GLuint vertexArray = 0;
  // Never filled with data. It gives the kArrayBuffer fault a non-zero name to leave bound.
  GLuint buffer = 0;
};

// The corners come from gl_VertexID, so no vertex data is needed: ids 0, 1, 2 give p = (0,0),
// (2,0), (0,2) and positions (-1,-1), (3,-1), (-1,3). Inside the viewport uv then runs from 0 to
// 1.
const char kVertex[] = R"(#version 410 core
out vec2 uv;
void main() {
  // One triangle covering the viewport.
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// maxUV limits sampling to the used part of the texture: a 64 wide picture in a 128 wide texture
// has maxUV.x = 0.5. Gain scales alpha along with the colour, so premultiplied input stays
// premultiplied.
const char kFragment[] = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform float gain;
void main() { colour = texture(inputTexture, uv * maxUV) * gain; }
)";

// Returns 0 on failure with the shader already deleted, so the caller has nothing to clean up for
// it.
GLuint CompileStage(GLenum stage, const char* text) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// May return false with some objects made; the caller then has to run ReleaseGl, which skips the
// names that are still 0.
bool CreateGl(Instance* inst) {
  GLuint vs = CompileStage(GL_VERTEX_SHADER, kVertex);
  GLuint fs = CompileStage(GL_FRAGMENT_SHADER, kFragment);
  if (vs && fs) {
    inst->program = glCreateProgram();
    glAttachShader(inst->program, vs);
    glAttachShader(inst->program, fs);
    glLinkProgram(inst->program);
    GLint ok = GL_FALSE;
    glGetProgramiv(inst->program, GL_LINK_STATUS, &ok);
    // Deleting an attached shader only marks it, so detaching first lets the deletes below free it
    // at once. The linked program does not need the shaders any more.
    glDetachShader(inst->program, vs);
    glDetachShader(inst->program, fs);
    if (ok != GL_TRUE) {
      glDeleteProgram(inst->program);
      inst->program = 0;
    }
  }
  if (vs) glDeleteShader(vs);
  if (fs) glDeleteShader(fs);
  glGenVertexArrays(1, &inst->vertexArray);
  glGenBuffers(1, &inst->buffer);
  return inst->program != 0 && inst->vertexArray != 0 && inst->buffer != 0;
}

void ReleaseGl(Instance* inst) {
  if (inst->program) glDeleteProgram(inst->program);
  if (inst->vertexArray) glDeleteVertexArrays(1, &inst->vertexArray);
  if (inst->buffer) glDeleteBuffers(1, &inst->buffer);
  // Zeroed names make a second call do nothing.
  inst->program = inst->vertexArray = inst->buffer = 0;
}

// Draws into whatever framebuffer and viewport the host has set, then resets what it touched to 0
// and unit 0, except the piece chosen by Fault_Mode. Nothing is saved on entry, so the host must
// have those defaults set when it calls.
ffgl::Answer Frame(Instance* inst, const ffgl::FrameRecord* frame) {
  if (!frame || frame->inputTextureCount < 1 || !frame->inputTextures || !frame->inputTextures[0])
    return ffgl::kFail;
  const ffgl::TextureRecord& input = *frame->inputTextures[0];
  // Both sizes are divisors for maxUV below.
  if (input.hardwareWidth == 0 || input.hardwareHeight == 0) return ffgl::kFail;
  // Unit 2 rather than 0, so that forgetting to switch back is a visible fault.
  constexpr int kUnit = 2;
  // Must come before the glUniform calls, which act on the program in use.
  glUseProgram(inst->program);
  glActiveTexture(GL_TEXTURE0 + kUnit);
  glBindTexture(GL_TEXTURE_2D, input.handle);
  glUniform1i(glGetUniformLocation(inst->program, "inputTexture"), kUnit);
  glUniform2f(glGetUniformLocation(inst->program, "maxUV"),
              static_cast<float>(input.width) / input.hardwareWidth,
              static_cast<float>(input.height) / input.hardwareHeight);
  glUniform1f(glGetUniformLocation(inst->program, "gain"), inst->values[kGain]);
  // The core profile refuses to draw without a vertex array bound, even one with no attributes.
  glBindVertexArray(inst->vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);

  // The cast drops any fraction, so 3.7 acts as 3. kSetParameter has already kept the value within
  // 0 and below kFaultCount.
  const int fault = static_cast<int>(inst->values[kFaultMode]);
  if (fault != kVertexArray) glBindVertexArray(0);
  // Must run before the active unit is switched back, because glBindTexture acts on the active
  // unit: the other way round it would clear unit 0 and leave the input bound on unit 2.
  if (fault != kTextureBinding) glBindTexture(GL_TEXTURE_2D, 0);
  if (fault != kActiveUnit) glActiveTexture(GL_TEXTURE0);
  if (fault != kProgram) glUseProgram(0);
  switch (fault) {
    case kDrawFramebuffer:
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      break;
    case kReadFramebuffer: {
      // The classic slip: saving the draw binding only and restoring it to both targets.
      GLint draw = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
      // GL_FRAMEBUFFER sets both targets. The draw binding keeps its value, so this is a change
      // only if the host had a different framebuffer bound for reading.
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(draw));
      break;
    }
    case kViewport:
      glViewport(0, 0, 1, 1);
      break;
    case kArrayBuffer:
      glBindBuffer(GL_ARRAY_BUFFER, inst->buffer);
      break;
    case kGlError:
      glEnable(0x7FFF);
      break;  // not a capability: GL_INVALID_ENUM
    case kBlending:
      glEnable(GL_BLEND);
      break;
    default:
      break;
  }
  // A frame with a fault also reports success, so the host can learn of it only by checking its
  // state.
  return ffgl::kSuccess;
}

// Copies the text without a terminator and cuts it at bufferSize: "Seen Time" in a buffer of 4
// gives "Seen". The caller must not expect a zero after the text.
ffgl::Answer CopyText(const ffgl::TextQueryRecord* query, const char* text) {
  if (!query || query->bufferSize == 0 || !query->buffer) return ffgl::kFail;
  size_t n = std::strlen(text);
  if (n > query->bufferSize) n = query->bufferSize;
  std::memcpy(query->buffer, text, n);
  return ffgl::kSuccess;
}

// The first switch holds the codes that can be answered without an instance, so it runs before the
// handle is checked; the second holds those that need one. Depending on the code, value is a
// number or the address of a record.
ffgl::Answer Dispatch(std::uint32_t code, std::uint64_t value, ffgl::InstanceHandle handle) {
  auto* inst = ffgl::PointerFromValue<Instance>(handle);
  const auto index = static_cast<std::uint32_t>(value);
  const bool validIndex = index < kParamCount;
  switch (code) {
    case ffgl::kGetInfo:
      return ffgl::AnswerFromPointer(&gInfo.info);
    case ffgl::kGetExtendedInfo:
      return ffgl::AnswerFromPointer(&gInfo.extended);
    case ffgl::kInitialise:
    case ffgl::kDeinitialise:
      return ffgl::kSuccess;
    case ffgl::kGetPluginCaps:
      switch (value) {
        case ffgl::kCapSetTime:
          return 1;
        case ffgl::kCapMinInputs:
        case ffgl::kCapMaxInputs:
          return 1;
        default:
          return 0;
      }
    case ffgl::kGetNumParameters:
      return kParamCount;
    case ffgl::kGetParameterName:
      return validIndex ? ffgl::AnswerFromPointer(kParams[index].name) : 0;
    case ffgl::kGetParameterType:
      return validIndex ? kParams[index].type : ffgl::kFail;
    case ffgl::kGetParameterDefault:
      if (!validIndex) return ffgl::kFail;
      if (ffgl::IsTextType(kParams[index].type)) return ffgl::AnswerFromPointer(kNoteDefault);
      return ffgl::AnswerFromFloat(kParams[index].defaultValue);
    case ffgl::kGetRange: {
      auto* r = ffgl::PointerFromValue<ffgl::RangeRecord>(value);
      if (!r) return ffgl::kFail;
      const bool known = r->parameterIndex < kParamCount;
      r->minimum = known ? kParams[r->parameterIndex].minimum : 0.0f;
      r->maximum = known ? kParams[r->parameterIndex].maximum : 1.0f;
      return ffgl::kSuccess;
    }
    case ffgl::kGetParamVisibility:
      return validIndex ? (kParams[index].visible ? 1 : 0) : ffgl::kFail;
    case ffgl::kGetParamGroup: {
      auto* q = ffgl::PointerFromValue<ffgl::TextQueryRecord>(value);
      if (!q || q->parameterIndex >= kParamCount) return q ? ffgl::kSuccess : ffgl::kFail;
      return CopyText(q, kParams[q->parameterIndex].group);
    }
    // Unlike the other descriptive codes in this switch, this one fails without an instance.
    case ffgl::kGetParamDisplayName: {
      auto* q = ffgl::PointerFromValue<ffgl::TextQueryRecord>(value);
      if (!inst || !q) return ffgl::kFail;
      if (q->parameterIndex >= kParamCount) return ffgl::kSuccess;
      return CopyText(q, kParams[q->parameterIndex].displayName);
    }
    case ffgl::kGetNumElements:
      if (!validIndex) return ffgl::kFail;
      return index == kFaultMode ? kFaultCount : 1;
    case ffgl::kGetElementName:
    case ffgl::kGetElementValue: {
      auto* a = ffgl::PointerFromValue<ffgl::ElementAddress>(value);
      const bool option = a && a->parameterIndex == kFaultMode && a->elementIndex < kFaultCount;
      if (code == ffgl::kGetElementName)
        return option ? ffgl::AnswerFromPointer(kFaultLabels[a->elementIndex]) : 0;
      return option ? ffgl::AnswerFromFloat(static_cast<float>(a->elementIndex)) : ffgl::kFail;
    }
    case ffgl::kInstantiateGL: {
      auto* viewport = ffgl::PointerFromValue<const ffgl::ViewportRecord>(value);
      if (!viewport) return ffgl::kFail;
      if (!gGlewReady) {
        glewExperimental = GL_TRUE;
        glewInit();  // under EGL GLEW complains about GLX after loading everything
        // Success is judged by a loaded function pointer, not by what glewInit returned. The
        // glGetError after it removes an error the loading may have left, which the host would
        // otherwise find.
        gGlewReady = glCreateShader != nullptr;
        glGetError();
        if (!gGlewReady) return ffgl::kFail;
      }
      // Running out of memory becomes kFail instead of an exception crossing the C entry point.
      auto* created = new (std::nothrow) Instance;
      if (!created) return ffgl::kFail;
      for (std::uint32_t i = 0; i < kParamCount; ++i) created->values[i] = kParams[i].defaultValue;
      std::memcpy(created->note, kNoteDefault, sizeof kNoteDefault);
      created->values[kSeenWidth] = static_cast<float>(viewport->width);
      if (!CreateGl(created)) {
        ReleaseGl(created);
        delete created;
        return ffgl::kFail;
      }
      return ffgl::AnswerFromPointer(created);
    }
    default:
      break;
  }
  if (!inst) return ffgl::kFail;
  switch (code) {
    case ffgl::kDeinstantiateGL:
      ReleaseGl(inst);
      delete inst;
      return ffgl::kSuccess;
    case ffgl::kSetParameter: {
      auto* r = ffgl::PointerFromValue<const ffgl::SetParameterRecord>(value);
      if (!r || r->parameterIndex >= kParamCount) return ffgl::kFail;
      if (r->parameterIndex == kNote) {
        const char* text = ffgl::PointerFromValue<const char>(r->value);
        // strncpy fills the rest with zeros, so a short text leaves nothing of a longer one before
        // it.
        std::strncpy(inst->note, text ? text : "", sizeof inst->note - 1);
        return ffgl::kSuccess;
      }
      const float v = ffgl::FloatFromAnswer(r->value);
      // Written as a negation so that NaN, for which both comparisons are false, is refused too.
      // The other parameters are stored without a range check.
      if (r->parameterIndex == kFaultMode && !(v >= 0.0f && v < static_cast<float>(kFaultCount)))
        return ffgl::kFail;
      inst->values[r->parameterIndex] = v;
      return ffgl::kSuccess;
    }
    case ffgl::kGetParameter:
      if (!validIndex) return ffgl::kFail;
      // The pointer leads into the instance, so it is valid until the instance is destroyed, and
      // its text changes with the next setting of Note.
      if (index == kNote) return ffgl::AnswerFromPointer(inst->note);
      return ffgl::AnswerFromFloat(inst->values[index]);
    case ffgl::kSetTime: {
      auto* t = ffgl::PointerFromValue<const double>(value);
      if (!t) return ffgl::kFail;
      inst->values[kSeenTime] = static_cast<float>(*t);
      return ffgl::kSuccess;
    }
    case ffgl::kSetBeatInfo: {
      auto* b = ffgl::PointerFromValue<const ffgl::BeatRecord>(value);
      if (!b) return ffgl::kFail;
      inst->values[kSeenBpm] = b->bpm;
      inst->values[kSeenPhase] = b->barPhase;
      return ffgl::kSuccess;
    }
    case ffgl::kResize: {
      auto* v = ffgl::PointerFromValue<const ffgl::ViewportRecord>(value);
      if (!v) return ffgl::kFail;
      inst->values[kSeenWidth] = static_cast<float>(v->width);
      return ffgl::kSuccess;
    }
    case ffgl::kProcessOpenGL:
      return Frame(inst, ffgl::PointerFromValue<const ffgl::FrameRecord>(value));
    default:
      break;
  }
  return ffgl::kFail;
}

}  // namespace

#if defined(_WIN32)
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
PROBE_EXPORT ffgl::Answer plugMain(std::uint32_t code, std::uint64_t value,
                                   ffgl::InstanceHandle instance) {
  return Dispatch(code, value, instance);
}
// The host may offer a log callback; it is accepted and dropped.
PROBE_EXPORT void SetLogCallback(ffgl::LogCallback) {}
}

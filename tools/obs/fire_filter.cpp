#include "tools/obs/fire_filter.h"

#include <GL/glew.h>
#include <graphics/graphics.h>
#include <graphics/vec4.h>
#include <obs-module.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "platform/platform.h"
#include "tools/emberlattix/media/frame_clock.h"
#include "tools/obs/gl_requirement.h"
#include "tools/obs/module_log.h"
#include "tools/obs/plugin_core.h"

namespace qor::obs {
namespace {

// Whether OBS's context can run the effect, decided once per process at the first frame (the
// renderer and its version are the same for every filter; OBS never changes them while running).
enum class GlReadiness { kUnknown, kReady, kUnusable };
std::atomic<GlReadiness> gGlReadiness{GlReadiness::kUnknown};

// Inside OBS's graphics context.
bool EffectCanDraw() {
  const GlReadiness known = gGlReadiness.load();
  if (known != GlReadiness::kUnknown) return known == GlReadiness::kReady;
  std::string problem;
  if (gs_get_device_type() != GS_DEVICE_OPENGL) {
    problem = Direct3DProblem();
  } else {
    problem = GlVersionProblem(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    // The host's GL state check around the plugin's calls uses entry points beyond OpenGL 1.1;
    // they are loaded before the first call (the plugin loads its own at its first instance).
    if (problem.empty() && !platform::LoadGLEntryPoints())
      problem =
          "the OpenGL 4.1 entry points cannot be loaded in OBS's context; the filter "
          "passes the source through unchanged";
  }
  if (!problem.empty())
    LogOnce(LogLevel::kWarning, problem);
  else
    LogOnce(LogLevel::kInfo, std::string("OBS's OpenGL context: ") +
                                 reinterpret_cast<const char*>(glGetString(GL_VERSION)) + ", " +
                                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  gGlReadiness.store(problem.empty() ? GlReadiness::kReady : GlReadiness::kUnusable);
  return problem.empty();
}

// The host's GL state check is on for exactly the calls that draw, made inside OBS's graphics
// context; the core answers queries without a context otherwise.
using host_emulator::GlStateCheckScope;

// A call that changed OBS's GL state is the plugin's fault; the host has put the state back (OBS
// keeps a copy of its state and would otherwise draw with the wrong one). A GL error OBS (or
// another plugin) left pending before the call is not the effect's; it is cleared and named as
// such. Each said once.
void ReportStateChanges(host_emulator::PluginHost& host) {
  for (const auto& report : host.StateReports()) {
    if (report.rfind("before ", 0) == 0)
      LogOnce(LogLevel::kInfo, "a GL error was pending in OBS's context " + report);
    else
      LogOnce(LogLevel::kWarning, "the effect changed OBS's GL state (put back): " + report);
  }
  host.ClearStateReports();
}

class FireFilter {
 public:
  FireFilter(obs_data_t* settings, obs_source_t* source)
      : source_(source), core_(PluginCore::Get()) {
    const size_t count = core_ ? core_->Properties().size() : 0;
    values_.assign(count, 0.0f);
    changed_.assign(count, false);
    Update(settings);
  }

  // OBS destroys sources on a thread of its own, possibly after it told the module to unload
  // (obs_module_unload): the core this filter holds is still there, and goes with the last filter.
  ~FireFilter() {
    obs_enter_graphics();
    if (core_ && instance_ != 0) {
      std::lock_guard<std::mutex> lock(core_->Mutex());
      GlStateCheckScope check(core_->Host());
      if (!core_->Host().DestroyInstance(instance_))
        LogOnce(LogLevel::kWarning, core_->Host().LastError());
      ReportStateChanges(core_->Host());
    }
    if (input_) gs_texrender_destroy(input_);
    if (output_) gs_texrender_destroy(output_);
    obs_leave_graphics();
  }

  FireFilter(const FireFilter&) = delete;
  FireFilter& operator=(const FireFilter&) = delete;

  // From OBS's interface thread: the values are kept and reach the plugin before the next frame.
  void Update(obs_data_t* settings) {
    if (!core_) return;
    const auto& plan = core_->Properties();
    std::lock_guard<std::mutex> lock(settingsMutex_);
    for (size_t i = 0; i < plan.size() && i < values_.size(); ++i) {
      const PlannedProperty& p = plan[i];
      const char* key = p.key.c_str();
      float value = values_[i];
      switch (p.kind) {
        case PropertyKind::kSlider:
          if (const auto v = PluginValueOfNumber(p, obs_data_get_double(settings, key))) value = *v;
          break;
        case PropertyKind::kList:
          value = PluginValueOfChoice(p, obs_data_get_int(settings, key));
          break;
        case PropertyKind::kCheck:
          value = PluginValueOfCheck(p, obs_data_get_bool(settings, key));
          break;
      }
      // OBS hands over every setting on each change: only a changed value is sent. (A new plugin
      // instance is sent every value anyway.)
      if (value != values_[i]) {
        values_[i] = value;
        changed_[i] = true;
      }
    }
    bpm_ = TempoOfSetting(obs_data_get_double(settings, kTempoKey));
  }

  // Once per OBS frame, before it draws: the host clock advances by OBS's frame time.
  void Tick(float seconds) {
    if (seconds > 0.0f) hostSeconds_ += static_cast<double>(seconds);
    drawnThisTick_ = false;
  }

  // Inside OBS's graphics context, where OBS wants the filtered source drawn.
  void Render() {
    obs_source_t* target = obs_filter_get_target(source_);
    const std::uint32_t cx = target ? obs_source_get_base_width(target) : 0;
    const std::uint32_t cy = target ? obs_source_get_base_height(target) : 0;
    if (!core_ || cx == 0 || cy == 0 || failed_ || !EffectCanDraw()) {
      obs_source_skip_video_filter(source_);
      return;
    }
    if (!drawnThisTick_ || !shown_ || cx != shownWidth_ || cy != shownHeight_) {
      if (!obs_source_process_filter_begin_with_color_space(source_, GS_RGBA, GS_CS_SRGB,
                                                            OBS_NO_DIRECT_RENDERING))
        return;  // OBS bypasses the filter itself
      if (!CopyInput(cx, cy)) {
        // The source as OBS rendered it, unchanged: its texture holds premultiplied colour.
        obs_source_process_filter_end(source_, obs_get_base_effect(OBS_EFFECT_PREMULTIPLIED_ALPHA),
                                      cx, cy);
        shown_ = nullptr;
        return;
      }
      shown_ = RunEffect(*core_, cx, cy) ? gs_texrender_get_texture(output_)
                                         : gs_texrender_get_texture(input_);
      shownWidth_ = cx;
      shownHeight_ = cy;
      drawnThisTick_ = true;
    }
    Draw(shown_, cx, cy);
  }

 private:
  // The source as OBS's filter chain rendered it, into the filter's input texture: premultiplied
  // (OBS renders into a transparent target with its usual blending), rows bottom first.
  bool CopyInput(std::uint32_t cx, std::uint32_t cy) {
    if (!input_) input_ = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    if (!input_) return false;
    gs_texrender_reset(input_);
    if (!gs_texrender_begin(input_, cx, cy)) return false;
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    // Top and bottom swapped: OBS keeps the first row at the top, GL and FFGL at the bottom.
    gs_ortho(0.0f, static_cast<float>(cx), static_cast<float>(cy), 0.0f, -100.0f, 100.0f);
    // A copy texel for texel: OBS's default effect samples the chain's texture, which already
    // holds premultiplied colour, and with blending off its values are written as they are.
    gs_blend_state_push();
    gs_enable_blending(false);
    obs_source_process_filter_end(source_, obs_get_base_effect(OBS_EFFECT_DEFAULT), cx, cy);
    gs_blend_state_pop();
    gs_texrender_end(input_);
    return true;
  }

  // The plugin's frame from the input texture into the output texture. False when the plugin
  // could not draw it (the caller shows the input then).
  bool RunEffect(PluginCore& core, std::uint32_t cx, std::uint32_t cy) {
    if (!output_) output_ = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
    if (!output_) return false;
    std::lock_guard<std::mutex> lock(core.Mutex());
    host_emulator::PluginHost& host = core.Host();
    if (!MakeOrResizeInstance(host, cx, cy)) return false;
    const double bpm = SendSettings(core);
    if (!cli::SendFrameClock(host, instance_, hostSeconds_, bpm))
      LogOnce(LogLevel::kWarning, host.LastError());

    gs_texrender_reset(output_);
    if (!gs_texrender_begin(output_, cx, cy)) return false;
    vec4 clear;
    vec4_zero(&clear);
    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
    // The plugin writes its output; nothing of the target's old content is to show through.
    gs_blend_state_push();
    gs_enable_blending(false);

    ffgl::TextureRecord inputRecord{};
    inputRecord.width = inputRecord.hardwareWidth = cx;
    inputRecord.height = inputRecord.hardwareHeight = cy;
    inputRecord.handle =
        *static_cast<GLuint*>(gs_texture_get_obj(gs_texrender_get_texture(input_)));
    ffgl::TextureRecord* inputs[1] = {&inputRecord};
    ffgl::FrameRecord frame{};
    frame.inputTextureCount = 1;
    frame.inputTextures = inputs;
    GLint drawFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    frame.hostFbo = static_cast<std::uint32_t>(drawFramebuffer);
    ffgl::Answer answer;
    {
      GlStateCheckScope check(host);
      answer = host.Call(ffgl::kProcessOpenGL, &frame, instance_).answer;
    }
    gs_blend_state_pop();
    gs_texrender_end(output_);
    ReportStateChanges(host);
    if (answer != ffgl::kSuccess) {
      LogOnce(LogLevel::kWarning, "the effect refused a frame of " + std::to_string(cx) + "x" +
                                      std::to_string(cy) + "; the source is shown unchanged");
      return false;
    }
    return true;
  }

  bool MakeOrResizeInstance(host_emulator::PluginHost& host, std::uint32_t cx, std::uint32_t cy) {
    GlStateCheckScope check(host);
    if (instance_ == 0) {
      instance_ = host.CreateInstance(static_cast<int>(cx), static_cast<int>(cy));
      ReportStateChanges(host);
      if (instance_ == 0) {
        LogOnce(LogLevel::kWarning, "the effect cannot draw here: " + host.LastError() +
                                        "; the filter passes the source through unchanged");
        failed_ = true;
        return false;
      }
      // The plugin may show who hosts it in its diagnostics (code 39).
      ffgl::HostInfoRecord hostInfo{"OBS Studio", obs_get_version_string()};
      host.Call(ffgl::kSetHostInfo, &hostInfo, instance_);
      std::lock_guard<std::mutex> lock(settingsMutex_);
      changed_.assign(changed_.size(), true);  // a new instance starts from the plugin's defaults
    } else if (cx != instanceWidth_ || cy != instanceHeight_) {
      if (!host.Resize(instance_, static_cast<int>(cx), static_cast<int>(cy)))
        LogOnce(LogLevel::kWarning, host.LastError());
      ReportStateChanges(host);
    }
    instanceWidth_ = cx;
    instanceHeight_ = cy;
    return true;
  }

  // Changed settings go to the plugin (code 8) on the graphics thread, where every other call is
  // made; the interface thread only records them. Answers the tempo for this frame.
  double SendSettings(PluginCore& core) {
    std::vector<std::pair<std::uint32_t, float>> sends;
    double bpm;
    {
      std::lock_guard<std::mutex> lock(settingsMutex_);
      bpm = bpm_;
      const auto& plan = core.Properties();
      for (size_t i = 0; i < changed_.size() && i < plan.size(); ++i) {
        if (!changed_[i]) continue;
        changed_[i] = false;
        sends.emplace_back(plan[i].pluginIndex, values_[i]);
      }
    }
    for (const auto& [index, value] : sends)
      if (!core.Host().SetParameter(instance_, index, value))
        LogOnce(LogLevel::kWarning, core.Host().LastError());
    return bpm;
  }

  // Where OBS asked for the filter: OBS's effect for premultiplied pictures draws the texture as
  // the straight colour OBS's blending expects, with the current transform; rows flipped back.
  void Draw(gs_texture_t* texture, std::uint32_t cx, std::uint32_t cy) {
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_PREMULTIPLIED_ALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(texture, GS_FLIP_V, cx, cy);
  }

  obs_source_t* const source_;
  const std::shared_ptr<PluginCore> core_;  // null when the module could not start the plugin

  // Settings, written by the interface thread and read before each frame.
  std::mutex settingsMutex_;
  std::vector<float> values_;  // the plugin's float for each planned property
  std::vector<bool> changed_;
  double bpm_ = kTempoDefault;

  // The graphics thread's.
  double hostSeconds_ = 0.0;
  bool drawnThisTick_ = false;
  bool failed_ = false;
  ffgl::InstanceHandle instance_ = 0;
  std::uint32_t instanceWidth_ = 0, instanceHeight_ = 0;
  gs_texrender_t* input_ = nullptr;
  gs_texrender_t* output_ = nullptr;
  gs_texture_t* shown_ = nullptr;  // this frame's picture: the output, or the input copy
  std::uint32_t shownWidth_ = 0, shownHeight_ = 0;
};

// ---- OBS's callbacks --------------------------------------------------------------------------

const char* FilterName(void*) { return kFilterName; }

void* CreateFilter(obs_data_t* settings, obs_source_t* source) {
  return new FireFilter(settings, source);
}

void DestroyFilter(void* data) { delete static_cast<FireFilter*>(data); }

void UpdateFilter(void* data, obs_data_t* settings) {
  static_cast<FireFilter*>(data)->Update(settings);
}

void TickFilter(void* data, float seconds) { static_cast<FireFilter*>(data)->Tick(seconds); }

void RenderFilter(void* data, gs_effect_t*) { static_cast<FireFilter*>(data)->Render(); }

// The effect draws 8-bit sRGB colour, whatever the source was: OBS converts it for a canvas of
// another colour space (HDR), as it converts the source for the filter's input.
gs_color_space FilterColorSpace(void*, size_t, const gs_color_space*) { return GS_CS_SRGB; }

void FilterDefaults(obs_data_t* settings) {
  obs_data_set_default_double(settings, kTempoKey, kTempoDefault);
  const std::shared_ptr<PluginCore> core = PluginCore::Get();
  if (!core) return;
  for (const auto& p : core->Properties()) {
    switch (p.kind) {
      case PropertyKind::kSlider:
        obs_data_set_default_double(settings, p.key.c_str(), p.defaultValue);
        break;
      case PropertyKind::kList:
        obs_data_set_default_int(settings, p.key.c_str(), static_cast<long long>(p.defaultChoice));
        break;
      case PropertyKind::kCheck:
        obs_data_set_default_bool(settings, p.key.c_str(), p.defaultChoice != 0);
        break;
    }
  }
}

obs_property_t* AddProperty(obs_properties_t* props, const PlannedProperty& p) {
  obs_property_t* property = nullptr;
  switch (p.kind) {
    case PropertyKind::kSlider:
      property = obs_properties_add_float_slider(props, p.key.c_str(), p.label.c_str(), p.minimum,
                                                 p.maximum, p.step);
      break;
    case PropertyKind::kList:
      property = obs_properties_add_list(props, p.key.c_str(), p.label.c_str(), OBS_COMBO_TYPE_LIST,
                                         OBS_COMBO_FORMAT_INT);
      for (size_t i = 0; i < p.labels.size(); ++i)
        obs_property_list_add_int(property, p.labels[i].c_str(), static_cast<long long>(i));
      break;
    case PropertyKind::kCheck:
      property = obs_properties_add_bool(props, p.key.c_str(), p.label.c_str());
      break;
  }
  if (property && !p.visible) obs_property_set_visible(property, false);
  return property;
}

obs_properties_t* FilterProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_float_slider(props, kTempoKey, kTempoLabel, kTempoMinimum, kTempoMaximum, 0.1);
  const std::shared_ptr<PluginCore> core = PluginCore::Get();
  if (!core) return props;
  const auto& plan = core->Properties();
  for (const auto& p : plan)
    if (p.group.empty()) AddProperty(props, p);
  for (const auto& group : PlannedGroups(plan)) {
    obs_properties_t* members = obs_properties_create();
    for (const auto& p : plan)
      if (p.group == group) AddProperty(members, p);
    // Group settings keys live beside the parameters' keys; a prefix keeps them apart.
    const std::string key = "group_" + group;
    obs_properties_add_group(props, key.c_str(), group.c_str(), OBS_GROUP_NORMAL, members);
  }
  return props;
}

obs_source_info MakeInfo() {
  obs_source_info info{};
  info.id = kFilterId;
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = &FilterName;
  info.create = &CreateFilter;
  info.destroy = &DestroyFilter;
  info.update = &UpdateFilter;
  info.get_defaults = &FilterDefaults;
  info.get_properties = &FilterProperties;
  info.video_tick = &TickFilter;
  info.video_render = &RenderFilter;
  info.video_get_color_space = &FilterColorSpace;
  return info;
}

}  // namespace

const obs_source_info& FireFilterInfo() {
  static const obs_source_info info = MakeInfo();
  return info;
}

}  // namespace qor::obs

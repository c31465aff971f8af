// A one-program shader effect on top of the host-facing base. A subclass gives a GLSL fragment
// body and declares its parameters; the base wraps the body into a complete fragment shader
// (header, one uniform per parameter, included snippets), compiles it with the subclass's
// vertex text, keeps the effect time and, every frame, sends the standard uniforms
// (time, deltaTime, frame, resolution, bpm, phase) and one uniform per parameter before it
// hands the frame to RenderFrame.
//
// Effect, Mixer and Source fix the number of video inputs and the shader interface that goes
// with it. GL objects are made in CreateGLResources and freed in ReleaseGLResources, never in
// the destructor (the right context may not be current then).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/audio_analysis.h"
#include "base/effect_clock.h"
#include "base/gl/screen_quad.h"
#include "base/gl/shader_program.h"
#include "base/param.h"
#include "host/ffgl_plugin.h"

namespace ffglqs {

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
// The standard HSV to RGB conversion, all components in 0..1; a hue of exactly 1.0 counts as 0.
Rgb HsvToRgb(float hue, float saturation, float value);

class Plugin : public CFFGLPlugin {
 public:
  explicit Plugin(bool supportsTopLeftTextureOrientation);
  ~Plugin() override;

  // ---- Host operations.
  ffgl::Answer CreateGLResources(const ffgl::ViewportRecord& viewport) override;
  ffgl::Answer ReleaseGLResources() override;
  ffgl::Answer GetParamDisplay(std::uint32_t index) override;
  ffgl::Answer StoreParamValue(std::uint32_t index, float value) override;
  ffgl::Answer StoreParamText(std::uint32_t index, const char* text) override;
  float ReadParamValue(std::uint32_t index) override;
  const char* ReadParamText(std::uint32_t index) override;
  ffgl::Answer ProcessFrame(const ffgl::FrameRecord& frame) override;
  void ReceiveSampleRate(std::int32_t rate) override;

  // ---- Hooks for subclasses.
  // After the main program and quad exist. Answering failure (0xFFFFFFFF) fails the creation;
  // any other answer counts as success.
  virtual ffgl::Answer OnGLReady();
  // Every frame, after the standard and parameter uniforms, with the main program bound.
  virtual void SendCustomUniforms();
  // Draws the frame into the host's framebuffer and viewport. Base: draws the quad.
  virtual ffgl::Answer RenderFrame(const ffgl::FrameRecord& frame);
  // While the GL side is released; also after a failed creation, so free only what exists.
  virtual void OnGLRelease();

  // ---- Shader text.
  // Replaces the fragment body; call before the host creates the GL side.
  void SetFragmentSource(std::string body);
  const std::string& GetFragmentSource() const { return fragmentBody_; }
  // Adds a snippet of the snippet table, and the snippets it depends on, once.
  void IncludeSnippet(int number);
  const std::set<int>& GetIncludedSnippets() const { return includedSnippets_; }
  // The complete fragment shader for a body: header, parameter uniforms, snippets, body.
  std::string BuildFragmentSource(const std::string& body) const;
  const std::string& GetFragmentHeader() const { return fragmentHeader_; }
  const std::string& GetVertexSource() const { return vertexSource_; }

  // ---- Uniforms, on a program that is bound.
  void SendStandardUniforms(ffglex::ShaderProgram& program);
  void SendParamUniforms(ffglex::ShaderProgram& program);

  // ---- Parameters.
  std::shared_ptr<Param> FindParam(const std::string& name) const;
  std::shared_ptr<ParamOption> FindParamOption(const std::string& name) const;
  std::shared_ptr<ParamText> FindParamText(const std::string& name) const;
  const std::vector<std::shared_ptr<Param>>& GetParams() const { return params_; }
  const AudioAnalysis* FindAudioAnalysis(const std::shared_ptr<ParamFFT>& param) const;

  void DeclareParam(std::shared_ptr<Param> param);
  void DeclareRangeParam(std::shared_ptr<ParamRange> param);
  void DeclareOptionParam(std::shared_ptr<ParamOption> param);
  void DeclareFFTParam(std::shared_ptr<ParamFFT> param);
  void DeclareRgbColorParams(const std::string& name);
  void DeclareHsbaColorParams(const std::string& name);

  // ---- Time, as sent to the shaders (base/effect_clock.h).
  float GetTime() const { return clock_.Time(); }
  float GetDeltaTime() const { return clock_.DeltaTime(); }
  std::int32_t GetFrameCounter() const { return clock_.ShaderFrame(); }
  // Seconds of the effect clock, unwrapped; frames drawn, in 64 bits.
  double GetElapsedSeconds() const { return clock_.ElapsedSeconds(); }
  std::uint64_t GetFramesDrawn() const { return clock_.Frames(); }
  // True when FX_DEMO_CLOCK was set when the first frame of the process was drawn, or the
  // program carrying the core asked for it (FollowHostClock): the effect time then follows the
  // host clock (modulo 4096 s) instead of the steady clock.
  static bool UsesHostClock();

 protected:
  // Subclasses extend the header and set the vertex text in their constructor.
  void AppendFragmentHeaderLine(const std::string& line);
  void SetVertexSource(std::string text) { vertexSource_ = std::move(text); }

  ffglex::ShaderProgram& MainProgram() { return shader_; }
  const ffglex::ScreenQuad& Quad() const { return quad_; }

  // Base draw: the main program over the whole viewport.
  ffgl::Answer DrawQuad();

 private:
  void UpdateTime();
  void RefreshAudio();
  void ResetTriggers();
  // Calls f(first index, group size) for each uniform the parameter list makes: an RGB group of
  // three, an HSBA group of four, or a single parameter.
  template <typename F>
  void ForEachUniform(F&& f) const;

  std::string fragmentBody_;
  std::vector<std::shared_ptr<Param>> params_;
  std::map<std::shared_ptr<ParamFFT>, AudioAnalysis> audio_;
  ffglex::ShaderProgram shader_;
  ffglex::ScreenQuad quad_;
  EffectClock clock_;  // started at construction
  std::set<int> includedSnippets_;
  std::string fragmentHeader_;
  std::string vertexSource_;
};

}  // namespace ffglqs

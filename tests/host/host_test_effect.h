// A plugin used only by the host-interface tests. It derives from the host-facing base directly
// and declares every kind of parameter the shipped plugin does not (text, file, buffer,
// boolean, event, integer, hidden, grouped, separated), raises parameter events on demand, and
// reports its inner counters back through read-only integer parameters, so that a test driving
// the built module through plugMain alone can see what happened inside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/ffgl_plugin.h"

namespace qor::test {

// Parameter numbers of the test effect, in declaration order.
enum HostTestParam : std::uint32_t {
  kLevel = 0,       // 10, default 0.25
  kBig,             // 10, declared with 1.7 (clamped to 1.0 by the table)
  kMode,            // 11: "Alpha", "Beta", "Gamma"; default 1; separators before 1 and 2
  kCaption,         // 100, default "hello caption"
  kClip,            // 14, extensions "png", "jpg"; default "clip.png"
  kSpectrum,        // 12, 8 bins, usage 1
  kHiddenKnob,      // 10, hidden, group "Glow_Group"
  kToggle,          // 0: setting it non-zero shows Hidden_Knob and renames Level, raising events
  kFire,            // 1
  kConnectAnswer,   // 13: the answer OnConnect and OnDisconnect give
  kFailMode,        // 13: process-wide failure switch (FailMode), settable on a ready instance
  kHostName,        // 100: reads the host name received through code 39
  kLiveInstances,   // 13, read-only: instances alive in the process (prototype included)
  kSerial,          // 13, read-only: default = construction serial number of the object
  kConnects,        // 13, read-only: OnConnect calls of this instance
  kDisconnects,     // 13, read-only
  kFrames,          // 13, read-only: ProcessFrame calls of this instance
  kReleases,        // 13, read-only: ReleaseGLResources calls in the process
  kDeinitCalls,     // 13, read-only: deinitialise hook calls in the process
  kPrepareCalls,    // 13, read-only: PrepareParamEvents calls of this instance
  kSampleRate,      // 13, read-only
  kHostTime,        // 13, read-only: host time in seconds
  kBpm,             // 13, read-only
  kBarPhase,        // 13, read-only
  kViewportWidth,   // 13, read-only
  kViewportHeight,  // 13, read-only
  kTopLeftEnabled,  // 13, read-only
  kParamCount
};

enum FailMode : int {
  kFailNone = 0,
  kFailFactory = 1,          // factory answers failure and makes nothing
  kFailDefaults = 2,         // storing a default value fails
  kFailGL = 3,               // CreateGLResources answers failure
  kFailInitHook = 4,         // the initialise hook answers 0x1234
  kFailNullInstance = 5,     // factory answers success but makes nothing
  kFailFactoryLeaks = 6,     // factory makes an instance but answers failure
  kFailThrowOnCreate = 7,    // CreateGLResources throws
  kFailThrowOnStore = 8,     // storing Level on a ready instance throws
  kFailThrowOnInitHook = 9,  // the initialise hook throws (every table query runs it)
  kFailShaderCompile = 10,   // CreateGLResources builds a program whose fragment text is wrong
};

class HostTestEffect : public CFFGLPlugin {
 public:
  HostTestEffect();
  ~HostTestEffect() override;

  ffgl::Answer CreateGLResources(const ffgl::ViewportRecord& viewport) override;
  ffgl::Answer ReleaseGLResources() override;
  ffgl::Answer StoreParamValue(std::uint32_t index, float value) override;
  ffgl::Answer StoreParamText(std::uint32_t index, const char* text) override;
  float ReadParamValue(std::uint32_t index) override;
  const char* ReadParamText(std::uint32_t index) override;
  ffgl::Answer ProcessFrame(const ffgl::FrameRecord& frame) override;
  void PrepareParamEvents() override;
  ffgl::Answer OnConnect() override;
  ffgl::Answer OnDisconnect() override;

  static int CurrentFailMode();
  static ffgl::Answer InitialiseHook();
  static void DeinitialiseHook();

 private:
  std::vector<float> values_;
  std::string caption_;
  std::string clip_;
  bool ready_ = false;
  int serial_ = 0;
  int connects_ = 0;
  int disconnects_ = 0;
  int frames_ = 0;
  int prepares_ = 0;
};

}  // namespace qor::test

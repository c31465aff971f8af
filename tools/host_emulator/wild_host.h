// A host gone wild: plays a string of bytes as a sequence of plugMain calls. Every code of the
// FFGL table and codes past it, with instance handles of live instances or none, and values and
// records whose pointers are all valid but whose contents are anything: indices past the end,
// garbage in the upper half of 32-bit numbers, NaN, infinities, zero or absurd sizes, texture
// records that lie about their sizes, texts of any bytes, buffer sizes of zero.
//
// Any byte string plays (bytes that run out read as zeros), so the same player serves a seeded
// random run and a coverage-guided fuzzer. The player owns every record it passes and surrounds
// each one with guard bytes, so a plugin that writes past a record or past the buffer size it was
// given is caught here; everything else (answers, GL state, output pixels) is judged by the
// observer, which sees each call before and after it runs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/ffgl_records.h"
#include "tools/host_emulator/plugin_host.h"

namespace host_emulator {

class InputTexture;
class OutputTarget;

struct WildCall {
  int number = 0;  // 0, 1, 2, ... within one Play
  std::uint32_t code = 0;
  ffgl::InstanceHandle instance = 0;
  // "SetParameter (8) on instance 2: {parameter 3, value nan}"
  std::string description;
  // After the call: the plugin's answer and what it did to the host's GL state.
  CallResult result;
  // After the call: memory the plugin wrote outside what it was given, one line each.
  std::vector<std::string> overruns;
  // After a frame that answered success: the output holds the plugin's picture.
  bool drewFrame = false;
};

class WildCallObserver {
 public:
  virtual ~WildCallObserver() = default;
  // Before the call runs, so that a crash inside it can be placed.
  virtual void BeforeCall(const WildCall& call) = 0;
  virtual void AfterCall(const WildCall& call) = 0;
  // Asked after each call: false ends the play early.
  virtual bool KeepGoing() const { return true; }
};

class WildHost {
 public:
  // The host makes its calls through host (GL state checked around each), draws frames into
  // output and hands over the given textures (at least one) in frame records. A GL context must
  // be current for every call.
  WildHost(PluginHost& host, const OutputTarget& output, std::vector<const InputTexture*> textures);

  // Plays at most maxCalls calls from the bytes; stops early when they run out.
  void Play(std::span<const std::uint8_t> bytes, int maxCalls, WildCallObserver& observer);
  // Destroys the instances the calls left alive (observed like any other call).
  void DestroyAll(WildCallObserver& observer);

  int LiveInstances() const { return static_cast<int>(instances_.size()); }

 private:
  struct Instance {
    ffgl::InstanceHandle handle;
    int serial;  // 1, 2, ...: how descriptions name instances
  };
  friend class WildCallBuilder;
  void ReadParameterTypes();

  PluginHost& host_;
  const OutputTarget& output_;
  std::vector<const InputTexture*> textures_;
  std::vector<Instance> instances_;
  std::vector<std::uint32_t> parameterTypes_;
  int nextSerial_ = 1;
};

}  // namespace host_emulator

/*
 * Turns a string of bytes into a run of odd plugMain calls and watches what the plugin does with
 * them. Play draws one call at a time through WildCallBuilder, which places the records in a
 * CallMemory; that memory is sealed, the call goes through the PluginHost, and the guard bytes are
 * compared before the observer hears the outcome. Live instances and parameter types are
 * remembered between calls, so later calls can aim at things that exist. The choices are drawn
 * from the bytes, not from a random generator, so a run can be repeated. DestroyAll ends a session
 * by destroying the remaining instances.
 */
#include "tools/host_emulator/wild_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "tools/host_emulator/ffgl_names.h"
#include "tools/host_emulator/host_gl_objects.h"

namespace host_emulator {
namespace {

// Not zero, because a stray terminator or cleared field written past the end would then change
// nothing and go unnoticed.
constexpr std::uint8_t kGuardByte = 0xA5;
// How far past a block a stray write is still noticed: for a 60-byte block, bytes 60 to 123.
constexpr std::size_t kGuardBytes = 64;

// Reads the bytes front to back; past their end everything reads as zero.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Exhausted() const { return at_ >= bytes_.size(); }
  // Once the bytes run out this gives 0, which makes Chance true for any n above 0 and Pick return
  // its first choice. A call begun near the end of the bytes can therefore still be completed.
  std::uint8_t U8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    // The first byte is the lowest, so the bytes 01 02 00 00 give 513 on any machine.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(U8()) << (8 * i);
    return v;
  }
  std::uint64_t U64() { return U32() | (static_cast<std::uint64_t>(U32()) << 32); }
  // True with a chance of n in 256.
  bool Chance(int n) { return U8() < n; }
  template <typename T, std::size_t N>
  T Pick(const T (&choices)[N]) {
    // A choice listed twice comes up about twice as often, which is how some tables below weight
    // their entries.
    return choices[U8() % N];
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Memory handed to the plugin for one call. Each block is followed by guard bytes; once the call
// is built the blocks are sealed, and afterwards every byte past the part the plugin may write
// (the whole block for records it only reads) must be as sealed.
class CallMemory {
 public:
  // A block of capacity bytes (zeros) of which the plugin may write the first writable ones.
  std::uint8_t* Block(std::size_t capacity, std::size_t writable, std::string what) {
    auto block = std::make_unique<Guarded>();
    // The guard value fills everything first and the capacity is zeroed afterwards, which leaves
    // the guard bytes only at the end.
    block->bytes.assign(capacity + kGuardBytes, kGuardByte);
    std::fill(block->bytes.begin(), block->bytes.begin() + static_cast<std::ptrdiff_t>(capacity),
              std::uint8_t{0});
    block->writable = writable;
    block->what = std::move(what);
    blocks_.push_back(std::move(block));
    // The address stays valid for as long as this CallMemory lives, since the byte vector is not
    // resized again.
    return blocks_.back()->bytes.data();
  }
  // A record the plugin only reads, or (filled) one it answers in.
  enum class Use { kRead, kFilled };
  template <typename T>
  T* Record(const T& value, std::string what, Use use = Use::kRead) {
    // With 0 writable bytes, a change to the record's own fields is reported too, not just a write
    // past its end.
    auto* p = Block(sizeof(T), use == Use::kFilled ? sizeof(T) : 0, std::move(what));
    // The record is copied as raw bytes, so T must be a plain type, and later changes to the
    // caller's record do not reach the plugin.
    std::memcpy(p, &value, sizeof(T));
    return reinterpret_cast<T*>(p);
  }
  // A zero-terminated text the plugin only reads.
  const char* Text(std::string text) {
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return texts_.back()->c_str();
  }
  void Seal() {
    // Taken when the blocks are complete, as anything the builder filled in later would be counted
    // as a write by the plugin. CheckGuards indexes these copies, so it needs this to have run.
    for (auto& b : blocks_) b->sealed = b->bytes;
  }
  void CheckGuards(std::vector<std::string>* overruns) const {
    for (const auto& b : blocks_) {
      // Starting at writable covers the unused part of the capacity as well as the guard bytes.
      for (std::size_t i = b->writable; i < b->bytes.size(); ++i) {
        if (b->bytes[i] != b->sealed[i]) {
          overruns->push_back("wrote byte " + std::to_string(i) + " of " + b->what +
                              (b->writable == 0 ? ", which it may only read"
                                                : ", past the " + std::to_string(b->writable) +
                                                      " bytes it may write"));
          // The first changed byte stands for the whole block; a long overrun would otherwise give
          // one message per byte.
          break;
        }
      }
    }
  }

 private:
  struct Guarded {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> sealed;
    std::size_t writable = 0;
    std::string what;
  };
  std::vector<std::unique_ptr<Guarded>> blocks_;
  // Each string is its own heap object because a short one may keep its characters inside itself,
  // and a growing vector would move it away from the address already handed out.
  std::vector<std::unique_ptr<std::string>> texts_;
};

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string FloatText(float f) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  return text;
}

// Seventeen significant digits are enough to get the exact double back from the text.
std::string DoubleText(double d) {
  char text[48];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

std::string SizeText(std::uint32_t w, std::uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// Codes of the FFGL table, frames and parameter changes more often, as hosts call them.
constexpr std::uint32_t kTableCodes[] = {0,  2,  4,  5,  6,  7,  8,  8,  8,  9,  10, 13, 15,
                                         16, 17, 17, 17, 17, 17, 18, 18, 19, 20, 20, 21, 22,
                                         23, 23, 31, 32, 33, 34, 35, 36, 37, 38, 38, 39, 40,
                                         41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};

// The weighted table also serves as the list of known codes. For a code without its own case in
// BuildValue, this decides between a plain junk number and a pointer to junk memory.
bool IsKnownCode(std::uint32_t code) {
  return std::find(std::begin(kTableCodes), std::end(kTableCodes), code) != std::end(kTableCodes);
}

}  // namespace

// Builds one call from the bytes: code, instance, value and the records behind it.
class WildCallBuilder {
 public:
  WildCallBuilder(WildHost& host, ByteReader& in, CallMemory& memory, WildCall& call)
      : wild_(host), in_(in), memory_(memory), call_(call) {}

  // The code comes first because it decides what BuildValue constructs and how many bytes that
  // uses up. The returned value may point into the CallMemory, which must therefore outlive the
  // call.
  std::uint64_t Build() {
    call_.code = PickCode();
    // With two instances the choice is 0, 1 or 2, and 2 stands for none. With no instance it can
    // only be 0, which is then past the end of the list as well.
    const int choice = in_.U8() % (static_cast<int>(wild_.instances_.size()) + 1);
    std::string on = "without an instance";
    // Mostly a live instance when there is one; handle 0 otherwise.
    if (choice < static_cast<int>(wild_.instances_.size()) && !in_.Chance(24)) {
      call_.instance = wild_.instances_[choice].handle;
      on = "on instance " + std::to_string(wild_.instances_[choice].serial);
    }
    std::string detail;
    const std::uint64_t value = BuildValue(&detail);
    call_.description = FunctionCodeName(call_.code) + " (" + std::to_string(call_.code) + ") " +
                        on + (detail.empty() ? "" : ": " + detail);
    return value;
  }

 private:
  std::uint32_t PickCode() {
    // Of the 256 byte values, 208 pick from the weighted table, 40 give a code from 0 to 60, gaps
    // in the table included, and 8 give any 32-bit code.
    const std::uint8_t b = in_.U8();
    if (b < 208) return in_.Pick(kTableCodes);
    if (b < 248) return in_.U8() % 61;
    return in_.U32();
  }

  std::uint32_t ParameterCount() const {
    return static_cast<std::uint32_t>(wild_.parameterTypes_.size());
  }

  // A parameter index: mostly one that exists or just past the end, sometimes anything.
  std::uint32_t Index() {
    if (in_.Chance(40)) return in_.U32();
    // With three parameters this gives 0 to 4, of which 3 and 4 do not exist. Adding 2 also keeps
    // the divisor above zero for a plugin without parameters.
    return in_.U8() % (ParameterCount() + 2);
  }

  // A 32-bit number in the 64-bit value, sometimes with garbage in the upper half, as a host
  // that fills only the lower half leaves it.
  std::uint64_t Widen(std::uint32_t number, std::string* detail) {
    if (!in_.Chance(64)) return number;
    // The lowest bit is set so that the garbage is not zero. Number 5 with garbage 3 becomes
    // 0x300000005, whose lower half is still 5.
    const std::uint64_t garbage = static_cast<std::uint64_t>(in_.U32() | 1u) << 32;
    *detail += " (upper half " + Hex(garbage >> 32) + ")";
    return garbage | number;
  }

  float WildFloat() {
    static const float kChoices[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     2.0f,
                                     1e-45f,
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()};
    // An awkward constant takes 96 of the 256 byte values and a moderate number 128; the last 32
    // give an arbitrary bit pattern, which may be a NaN or a denormal.
    const std::uint8_t b = in_.U8();
    if (b < 96) return in_.Pick(kChoices);
    if (b < 224) return static_cast<float>(in_.U32() % 5001) / 1000.0f - 1.5f;  // -1.5 .. 3.5
    const std::uint32_t bits = in_.U32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  double WildTime() {
    static const double kChoices[] = {0.0,
                                      -1.0,
                                      1e-9,
                                      3600.0 * 24 * 365,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min()};
    const std::uint8_t b = in_.U8();
    if (b < 96) return in_.Pick(kChoices);
    // Steps of a hundredth of a second, from 0 to 999.99.
    if (b < 224) return static_cast<double>(in_.U32() % 100000) / 100.0;
    const std::uint64_t bits = in_.U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  std::uint32_t WildSize() {
    // Absurd sizes that GL refuses outright are fair; sizes that GL would really allocate stay
    // within what a machine running the tests can afford.
    static const std::uint32_t kChoices[] = {0,   1,   2,    3,    7,     16,         33,        64,
                                             100, 257, 1000, 1920, 65535, 0x7FFFFFFF, 0xFFFFFFFF};
    const std::uint8_t b = in_.U8();
    // The table gets 160 of the 256 byte values; the rest give a size from 0 to 199, so zero can
    // come from both.
    if (b < 160) return in_.Pick(kChoices);
    return in_.U8() % 200;
  }

  std::string WildText() {
    // One text in eight is long, from 64 to 1084 bytes. The others have 0 to 23 bytes, so empty
    // texts occur.
    const std::size_t length = in_.Chance(32) ? 64 + in_.U8() * 4 : in_.U8() % 24;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(in_.U8());
      // A zero byte inside would end the text early for the plugin, and the length in the
      // description would no longer match.
      text.push_back(c == '\0' ? 'x' : c);
    }
    return text;
  }

  std::string Quoted(const std::string& text) {
    std::string shown;
    // Only the first 24 bytes are shown, with those outside printable ASCII as escapes, so a
    // description stays on one line: a newline reads \x0A.
    for (char c : text.substr(0, 24)) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 32 && u < 127) {
        shown.push_back(c);
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", u);
        shown += esc;
      }
    }
    return "\"" + shown +
           (text.size() > 24 ? "...\" (" + std::to_string(text.size()) + " bytes)" : "\"");
  }

  template <typename T>
  std::uint64_t Pointer(T* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  }

  // A record, or now and then no record at all (a null pointer).
  bool NullRecord(std::string* detail) {
    // True for 20 of the 256 byte values. The callers then return 0 at once, so no further bytes
    // are used and no block is made.
    if (!in_.Chance(20)) return false;
    *detail = "null record";
    return true;
  }

  // Builds the 64-bit argument in the form the code takes: the number itself, or the address of a
  // record in the CallMemory. The detail text is filled alongside, so the observer can name the
  // call before it is made.
  std::uint64_t BuildValue(std::string* detail) {
    const std::uint32_t code = call_.code;
    switch (code) {
      case ffgl::kGetParameterName:
      case ffgl::kGetParameterDefault:
      case ffgl::kGetParameterDisplay:
      case ffgl::kGetParameter:
      case ffgl::kGetParameterType:
      case ffgl::kGetNumElements:
      case ffgl::kGetParameterUsage:
      case ffgl::kGetNumFileExtensions:
      case ffgl::kGetParamVisibility:
      case ffgl::kGetNumSeparators: {
        const std::uint32_t index = Index();
        *detail = "parameter " + std::to_string(index);
        return Widen(index, detail);
      }
      case ffgl::kGetPluginCaps:
      case ffgl::kEnablePluginCap: {
        static const std::uint32_t kCaps[] = {0, 5, 10, 11, 16, 17, 0xFFFFFFFF};
        const std::uint32_t cap = in_.Chance(200) ? in_.Pick(kCaps) : in_.U32();
        *detail = "capability " + std::to_string(cap);
        return Widen(cap, detail);
      }
      case ffgl::kGetInputStatus: {
        // Channels 0 to 3 in 200 of 256 cases, otherwise any 32-bit number.
        const std::uint32_t channel = in_.Chance(200) ? in_.U8() % 4 : in_.U32();
        *detail = "channel " + std::to_string(channel);
        return Widen(channel, detail);
      }
      case ffgl::kSetSampleRate: {
        static const std::uint32_t kRates[] = {44100, 48000, 0, 1, 0xFFFFFFFF, 0x80000000};
        // The description prints the rate as signed, so 0xFFFFFFFF reads as -1.
        const std::uint32_t rate = in_.Chance(128) ? in_.Pick(kRates) : in_.U32();
        *detail = "rate " + std::to_string(static_cast<std::int32_t>(rate));
        return Widen(rate, detail);
      }
      case ffgl::kSetParameter: {
        if (NullRecord(detail)) return 0;
        ffgl::SetParameterRecord r{};
        r.parameterIndex = Index();
        // The value of a text parameter is an address, so it has to be a real string or null;
        // arbitrary float bits would be followed into memory that may not exist. An index past the
        // known types is given a number.
        const bool text = r.parameterIndex < ParameterCount() &&
                          ffgl::IsTextType(wild_.parameterTypes_[r.parameterIndex]);
        if (text) {
          if (in_.Chance(24)) {
            r.value = 0;
            *detail = "{parameter " + std::to_string(r.parameterIndex) + ", null text}";
          } else {
            const std::string t = WildText();
            // The memory keeps its own copy, since t ends with this block, before the call is
            // made.
            r.value = Pointer(memory_.Text(t));
            *detail =
                "{parameter " + std::to_string(r.parameterIndex) + ", text " + Quoted(t) + "}";
          }
        } else {
          const float f = WildFloat();
          *detail = "{parameter " + std::to_string(r.parameterIndex) + ", value " + FloatText(f);
          // The float needs only the lower 32 bits, so Widen may put garbage above them here too.
          r.value = Widen(static_cast<std::uint32_t>(ffgl::AnswerFromFloat(f)), detail);
          *detail += "}";
        }
        return Pointer(memory_.Record(r, "the set-parameter record"));
      }
      case ffgl::kProcessOpenGL:
        return BuildFrame(detail);
      case ffgl::kInstantiateGL:
      case ffgl::kResize: {
        if (NullRecord(detail)) return 0;
        ffgl::ViewportRecord v{};
        // The origin is 0 in 220 of 256 cases and otherwise 0 to 99, drawn separately for x and y.
        v.x = in_.Chance(220) ? 0 : in_.U32() % 100;
        v.y = in_.Chance(220) ? 0 : in_.U32() % 100;
        // Mostly the output's own size, as a real host's viewport.
        if (in_.Chance(128)) {
          v.width = static_cast<std::uint32_t>(wild_.output_.Width());
          v.height = static_cast<std::uint32_t>(wild_.output_.Height());
        } else {
          v.width = WildSize();
          v.height = WildSize();
        }
        *detail = "viewport {" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " +
                  SizeText(v.width, v.height) + "}";
        return Pointer(memory_.Record(v, "the viewport record"));
      }
      case ffgl::kSetTime: {
        if (NullRecord(detail)) return 0;
        const double t = WildTime();
        *detail = "time " + DoubleText(t) + " s";
        return Pointer(memory_.Record(t, "the host time"));
      }
      case ffgl::kGetElementName:
      case ffgl::kGetElementValue:
      case ffgl::kGetFileExtension:
      case ffgl::kGetSeparator: {
        if (NullRecord(detail)) return 0;
        // The position is usually 0 to 7 and otherwise any number. The parameter need not be of a
        // kind that has elements.
        ffgl::ElementAddress a{Index(), in_.Chance(200) ? in_.U8() % 8u : in_.U32()};
        *detail = "{parameter " + std::to_string(a.parameterIndex) + ", position " +
                  std::to_string(a.elementIndex) + "}";
        return Pointer(memory_.Record(a, "the element address record"));
      }
      case ffgl::kSetElementValue: {
        if (NullRecord(detail)) return 0;
        ffgl::ElementValueRecord r{Index(), in_.Chance(200) ? in_.U8() % 8u : in_.U32(),
                                   WildFloat()};
        *detail = "{parameter " + std::to_string(r.parameterIndex) + ", element " +
                  std::to_string(r.elementIndex) + ", value " + FloatText(r.value) + "}";
        return Pointer(memory_.Record(r, "the element value record"));
      }
      case ffgl::kSetBeatInfo: {
        if (NullRecord(detail)) return 0;
        ffgl::BeatRecord r{WildFloat(), WildFloat()};
        // In 96 of 256 cases a whole tempo from 0 to 239 replaces the one drawn above, so 0 BPM
        // remains possible.
        if (in_.Chance(96)) r.bpm = static_cast<float>(in_.U8() % 240);
        *detail = "{tempo " + FloatText(r.bpm) + ", bar phase " + FloatText(r.barPhase) + "}";
        return Pointer(memory_.Record(r, "the beat record"));
      }
      case ffgl::kSetHostInfo: {
        if (NullRecord(detail)) return 0;
        ffgl::HostInfoRecord r{};
        std::string name = "null", version = "null";
        // Name and version are dropped independently, so a record with just one of them occurs.
        if (!in_.Chance(40)) {
          const std::string t = WildText();
          r.hostName = memory_.Text(t);
          name = Quoted(t);
        }
        if (!in_.Chance(40)) {
          const std::string t = WildText();
          r.hostVersion = memory_.Text(t);
          version = Quoted(t);
        }
        *detail = "{name " + name + ", version " + version + "}";
        return Pointer(memory_.Record(r, "the host info record"));
      }
      case ffgl::kGetRange: {
        if (NullRecord(detail)) return 0;
        // The two floats are leftovers for the plugin to overwrite. The whole record is open for
        // writing, its index included.
        ffgl::RangeRecord r{Index(), WildFloat(), WildFloat()};
        *detail = "{parameter " + std::to_string(r.parameterIndex) + "}";
        return Pointer(memory_.Record(r, "the range record", CallMemory::Use::kFilled));
      }
      case ffgl::kGetThumbnail: {
        if (NullRecord(detail)) return 0;
        ffgl::ThumbnailRecord r{in_.U8() % 65u, in_.U8() % 65u, nullptr};
        // A 3 by 5 thumbnail has 60 bytes. If either side is 0 no byte is writable, and the
        // pointer leads straight to guard bytes.
        const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 4;
        r.pixels =
            reinterpret_cast<std::uint32_t*>(memory_.Block(bytes, bytes, "the thumbnail pixels"));
        *detail = "{" + SizeText(r.width, r.height) + " pixels}";
        return Pointer(memory_.Record(r, "the thumbnail record", CallMemory::Use::kFilled));
      }
      case ffgl::kGetParamEvents: {
        if (NullRecord(detail)) return 0;
        ffgl::ParamEventListRecord r{};
        const std::uint32_t capacity = in_.U8() % 9;
        // The count goes in as the capacity, 0 to 8 entries, and the record is writable so that
        // the plugin can answer in it.
        r.count = capacity;
        // Without an array the pointer stays null even when the count is above 0.
        if (in_.Chance(64)) {
          *detail = "{capacity " + std::to_string(capacity) + ", no array}";
        } else {
          const std::size_t bytes = capacity * sizeof(ffgl::ParamEventEntry);
          r.events = reinterpret_cast<ffgl::ParamEventEntry*>(
              memory_.Block(bytes, bytes, "the event array"));
          *detail = "{capacity " + std::to_string(capacity) + "}";
        }
        return Pointer(memory_.Record(r, "the event list record", CallMemory::Use::kFilled));
      }
      case ffgl::kGetParamGroup:
      case ffgl::kGetParamDisplayName: {
        if (NullRecord(detail)) return 0;
        ffgl::TextQueryRecord r{};
        r.parameterIndex = Index();
        const std::uint32_t capacity = in_.Chance(32) ? 0 : 1 + in_.U8() % 64;
        // The stated size can be smaller than the block. With capacity 40 and size 10, bytes 10 to
        // 39 exist but must stay unchanged, so a plugin that ignores the size is noticed.
        r.bufferSize = in_.Chance(32) ? 0 : (capacity == 0 ? 0 : 1 + in_.U8() % capacity);
        // Size 0 comes in three forms: no buffer, a one-byte block, or a larger block declared as
        // 0. None of them has a writable byte.
        r.buffer = capacity == 0 && in_.Chance(128)
                       ? nullptr
                       : reinterpret_cast<char*>(memory_.Block(std::max<std::uint32_t>(capacity, 1),
                                                               r.bufferSize, "the text buffer"));
        *detail = "{parameter " + std::to_string(r.parameterIndex) + ", " +
                  (r.buffer ? "buffer size " + std::to_string(r.bufferSize) : "no buffer") + "}";
        return Pointer(memory_.Record(r, "the text query record"));
      }
      default:
        break;
    }
    if (IsKnownCode(code)) {
      // Codes that take no value get junk in it.
      const std::uint64_t junk = in_.Chance(128) ? 0 : in_.U64();
      if (junk != 0) *detail = "value " + Hex(junk);
      return junk;
    }
    // Codes outside the table: a pointer to junk, so a plugin that reads it anyway reads memory.
    auto* junk = memory_.Block(256, 0, "the junk block of an unknown code");
    // Filled before Play seals the memory, so the junk is the reference and a change to it is
    // reported.
    for (int i = 0; i < 256; ++i) junk[i] = in_.U8();
    *detail = "pointer to 256 junk bytes";
    return Pointer(junk);
  }

  std::uint64_t BuildFrame(std::string* detail) {
    if (NullRecord(detail)) return 0;
    static const std::uint32_t kCounts[] = {0, 1, 1, 1, 1, 1, 2, 3};
    // One input in five of eight cases, and 0, 2 or 3 in one of eight each, whatever number the
    // plugin says it takes.
    const std::uint32_t count = in_.Pick(kCounts);
    // With 0 inputs the array still has one slot, holding zeros. The plugin may not change the
    // array, so its writable part is 0.
    auto** array = reinterpret_cast<ffgl::TextureRecord**>(memory_.Block(
        std::max<std::size_t>(count, 1) * sizeof(void*), 0, "the input texture array"));
    std::string inputs;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!inputs.empty()) inputs += ", ";
      if (in_.Chance(12)) {
        array[i] = nullptr;
        inputs += "null";
        continue;
      }
      // The number of textures is the divisor, so the list must not be empty. One texture may
      // serve several inputs.
      const InputTexture& texture = *wild_.textures_[in_.U8() % wild_.textures_.size()];
      ffgl::TextureRecord r = texture.Record();
      // Names no texture while the sizes may still look real.
      if (in_.Chance(10)) r.handle = 0;
      if (in_.Chance(96)) {
        // A record that lies about the sizes of the texture it names.
        r.width = WildSize();
        r.height = WildSize();
        // Half the time the hardware size repeats the claimed image size; otherwise it is drawn
        // separately and may be smaller than the image.
        r.hardwareWidth = in_.Chance(128) ? r.width : WildSize();
        r.hardwareHeight = in_.Chance(128) ? r.height : WildSize();
      }
      array[i] = memory_.Record(r, "a texture record");
      inputs += SizeText(r.width, r.height) + " in " + SizeText(r.hardwareWidth, r.hardwareHeight) +
                " texture " + std::to_string(r.handle);
    }
    // The count includes null entries, and the framebuffer is the real one of the output.
    ffgl::FrameRecord frame{count, 0, array, wild_.output_.Framebuffer(), 0};
    *detail = "{" + std::to_string(count) + " input" + (count == 1 ? "" : "s") +
              (inputs.empty() ? "" : ": " + inputs) + "}";
    return Pointer(memory_.Record(frame, "the frame record"));
  }

  WildHost& wild_;
  ByteReader& in_;
  CallMemory& memory_;
  WildCall& call_;
};

// The textures are kept as pointers and must outlive this object; drawing frames needs at least
// one. The plugin is already called here for its parameter types, so the host must be ready to
// make calls.
WildHost::WildHost(PluginHost& host, const OutputTarget& output,
                   std::vector<const InputTexture*> textures)
    : host_(host), output_(output), textures_(std::move(textures)) {
  ReadParameterTypes();
}

// Entry i holds the type of parameter i. A type query that fails still adds its answer, which
// keeps the positions right.
void WildHost::ReadParameterTypes() {
  parameterTypes_.clear();
  const CallResult count = host_.Call(ffgl::kGetNumParameters);
  // The bound keeps a nonsense count from causing billions of queries. The list then stays empty,
  // and parameter values are sent as numbers.
  if (count.answer == ffgl::kFail || count.answer > 4096) return;
  for (std::uint32_t i = 0; i < count.answer; ++i) {
    const CallResult type = host_.Call(ffgl::kGetParameterType, i);
    parameterTypes_.push_back(static_cast<std::uint32_t>(type.answer));
  }
}

// Stops at the call limit, at the end of the bytes or when the observer refuses, whichever comes
// first. The bytes are tested only between calls, so the last call may be finished with zeros.
void WildHost::Play(std::span<const std::uint8_t> bytes, int maxCalls, WildCallObserver& observer) {
  ByteReader in(bytes);
  // Instances cost GL memory; a host with many has no new failure modes to show.
  constexpr std::size_t kMaxInstances = 3;
  for (int n = 0; n < maxCalls && !in.Exhausted() && observer.KeepGoing(); ++n) {
    // Lives for one round, long enough for AfterCall. A pointer the plugin keeps beyond that
    // dangles.
    CallMemory memory;
    WildCall call;
    call.number = n;
    const std::uint64_t value = WildCallBuilder(*this, in, memory, call).Build();
    // A skipped call has already used its bytes and its number, so the loop still moves forward
    // and the numbers the observer sees can have gaps.
    if (call.code == ffgl::kInstantiateGL && instances_.size() >= kMaxInstances) continue;
    // Deinitialising is for a host that has let go of every instance.
    if (call.code == ffgl::kDeinitialise && !instances_.empty()) continue;
    // Must come before the host's call, which takes the state it finds as the reference for its
    // check.
    if (call.code == ffgl::kProcessOpenGL) PluginHost::BindFrameState(output_);
    memory.Seal();
    // Told beforehand, so an observer can note what is being tried even if the plugin crashes the
    // process.
    observer.BeforeCall(call);
    call.result = host_.Call(call.code, value, call.instance);
    memory.CheckGuards(&call.overruns);
    const ffgl::Answer a = call.result.answer;
    // Both 0 and kFail mean that no instance was made. The serial counts on, so descriptions can
    // tell apart two instances that were given the same handle.
    if (call.code == ffgl::kInstantiateGL && a != 0 && a != ffgl::kFail)
      instances_.push_back({a, nextSerial_++});
    // Forgotten whatever the plugin answered, so later calls do not aim at an instance that may be
    // half destroyed.
    if (call.code == ffgl::kDeinstantiateGL && call.instance != 0) {
      instances_.erase(std::remove_if(instances_.begin(), instances_.end(),
                                      [&](const Instance& i) { return i.handle == call.instance; }),
                       instances_.end());
    }
    call.drewFrame = call.code == ffgl::kProcessOpenGL && a == ffgl::kSuccess;
    // The plugin may report other parameters after either call. These queries go straight to the
    // host and do not reach the observer.
    if (call.code == ffgl::kDeinitialise || call.code == ffgl::kInitialise) ReadParameterTypes();
    observer.AfterCall(call);
  }
}

// Goes from the newest instance to the oldest and does not ask KeepGoing, so an observer that
// stopped Play still gets the instances destroyed.
void WildHost::DestroyAll(WildCallObserver& observer) {
  int n = 0;
  while (!instances_.empty()) {
    const Instance instance = instances_.back();
    // Removed before the call, so the loop ends even if the plugin refuses.
    instances_.pop_back();
    WildCall call;
    // Numbers run -1, -2 and so on, apart from those of Play, which start at 0.
    call.number = -(++n);
    call.code = ffgl::kDeinstantiateGL;
    call.instance = instance.handle;
    call.description = FunctionCodeName(call.code) + " (19) on instance " +
                       std::to_string(instance.serial) + " at the end";
    observer.BeforeCall(call);
    call.result = host_.Call(call.code, 0, call.instance);
    observer.AfterCall(call);
  }
}

}  // namespace host_emulator

// The time frei0r applications pass to f0r_update. frei0r defines it in seconds, and MLT and
// GStreamer pass seconds; ffmpeg's frei0r filter (libavfilter) passes milliseconds - its frame
// time multiplied by 1000 - and always has. The effect's motion follows this clock (its noise
// moves with the time and its heat advances by the step between frames), so a clock a thousand
// times too fast turns the flames into flicker. The unit is therefore chosen by the program code
// that calls the module: the shared library (or program) that contains the caller.
#pragma once

#include <string>

namespace qor::frei0r {

// Seconds per unit of the time argument for a caller in the module at path: 0.001 for ffmpeg's
// filter library (libavfilter.so.N, avfilter-N.dll) and for ffmpeg programs linked statically
// with it (ffmpeg, ffplay, ffprobe); 1 for everything else, as frei0r defines it.
double SecondsPerTimeUnit(const std::string& callerModulePath);

// The path of the shared library or program whose code contains address; empty when unknown.
// One implementation per platform (caller_module_posix.cpp).
std::string ModuleContaining(const void* address);

}  // namespace qor::frei0r

// The checks of "emberlattix validate". Each runs in a process of its own, drives the plugin
// module only through plugMain in a headless GL context, and reports what it finds through a
// Report (validate_report.h). Checks grow longer and harder with the level (1..10).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/emberlattix/validate/validate_report.h"

namespace qor::cli::validate {

inline constexpr int kMinLevel = 1;
inline constexpr int kMaxLevel = 10;
inline constexpr int kDefaultLevel = 5;

struct CheckSettings {
  std::string plugin;  // path of the module
  int level = kDefaultLevel;
  std::uint64_t seed = 0;
};

using CheckFunction = void (*)(const CheckSettings& settings, Report& report);

struct CheckInfo {
  const char* name;
  const char* summary;
  CheckFunction run;
};

// Every check, in the order they run.
const std::vector<CheckInfo>& Checks();
const CheckInfo* FindCheck(const std::string& name);

// The checks themselves (validate_checks_*.cpp).
void CheckExports(const CheckSettings& settings, Report& report);
void CheckIdentity(const CheckSettings& settings, Report& report);
void CheckCodeTable(const CheckSettings& settings, Report& report);
void CheckParameters(const CheckSettings& settings, Report& report);
void CheckGlState(const CheckSettings& settings, Report& report);
void CheckHostState(const CheckSettings& settings, Report& report);
void CheckLifetimes(const CheckSettings& settings, Report& report);
void CheckTwoInstances(const CheckSettings& settings, Report& report);
void CheckTwoContexts(const CheckSettings& settings, Report& report);
void CheckTwoSizes(const CheckSettings& settings, Report& report);
void CheckResizeStorm(const CheckSettings& settings, Report& report);
void CheckClock(const CheckSettings& settings, Report& report);
void CheckThreads(const CheckSettings& settings, Report& report);
void CheckFuzz(const CheckSettings& settings, Report& report);

}  // namespace qor::cli::validate

/*
 * Reads option values strictly: the whole text must be consumed, and a result is stored only after
 * its range check. ParseInteger and ParseNumber judge the form alone, and the Read functions add
 * the range and the message naming the option. std::from_chars does the conversion, so neither the
 * locale nor leading spaces can change what is accepted.
 */
#include "tools/emberlattix/cli/option_values.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "tools/emberlattix/cli/listing.h"

namespace qor::cli {
namespace {

// from_chars stops at the first character it cannot use, so the end check is what refuses "12px".
// An overflowing number fails through r.ec.
bool ParseInteger(const std::string& text, long long* value) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value);
  return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

// *value may already be overwritten when this returns false: "inf" converts and is then refused by
// isfinite.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, *value, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*value);
}

bool ReadNumber(const std::string& name, const std::string& text, NumberRule rule, double* value,
                std::string* error) {
  double v = 0;
  if (!ParseNumber(text, &v)) {
    *error = "--" + name + " \"" + text + "\" is not a number";
    return false;
  }
  // With an open lower end the minimum itself is refused: for (0, 1000], 0 fails and 1000 passes.
  if (v > rule.maximum || v < rule.minimum || (!rule.minimumIncluded && v == rule.minimum)) {
    *error = "--" + name + " " + text + " is outside " + (rule.minimumIncluded ? "[" : "(") +
             FormatNumber(static_cast<float>(rule.minimum)) + ", " +
             FormatNumber(static_cast<float>(rule.maximum)) + "]";
    return false;
  }
  *value = v;
  return true;
}

bool ReadWhole(const std::string& name, const std::string& text, WholeRule rule, long long* value,
               std::string* error) {
  long long v = 0;
  if (!ParseInteger(text, &v)) {
    // A whole number too long for the type is still a whole number, just far outside.
    double number = 0;
    // 99999999999999999999 overflows long long but parses as a double, so it is reported as out of
    // range; "2.5" and "1e30" are reported as not whole.
    const bool whole = ParseNumber(text, &number) && number == std::floor(number) &&
                       text.find_first_of(".eE") == std::string::npos;
    *error = "--" + name + " " +
             (whole ? text + " is outside [" + std::to_string(rule.minimum) + ", " +
                          std::to_string(rule.maximum) + "]"
                    : "\"" + text + "\" is not a whole number");
    return false;
  }
  if (v < rule.minimum || v > rule.maximum) {
    *error = "--" + name + " " + text + " is outside [" + std::to_string(rule.minimum) + ", " +
             std::to_string(rule.maximum) + "]";
    return false;
  }
  *value = v;
  return true;
}

bool ReadSize(const std::string& name, const std::string& text, int maxSide, int* width,
              int* height, std::string* error) {
  const auto x = text.find_first_of("xX");
  long long w = 0, h = 0;
  // The split is at the first x, so "1280x720x3" leaves "720x3" as the height and is refused.
  // "0x8" is well formed here and fails on its zero width below.
  if (x == std::string::npos || !ParseInteger(text.substr(0, x), &w) ||
      !ParseInteger(text.substr(x + 1), &h)) {
    *error = "--" + name + " \"" + text + "\" is not a size like 1280x720";
    return false;
  }
  // Checked while still long long, so the casts to int below cannot cut a large side down to an
  // acceptable one.
  if (w < 1 || h < 1 || w > maxSide || h > maxSide) {
    *error = "--" + name + " " + text + ": each side must be 1 to " + std::to_string(maxSide);
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace qor::cli

/*
 * Turns the plugin's identity and parameter records into aligned plain text, returned as strings
 * for the caller to print. The parameter table is made in two passes: every cell is first built as
 * a string, then the columns are measured and the lines joined. Float values go through
 * FormatNumber, which the option and assignment code uses for its messages too, so a value reads
 * the same in the table and in an error.
 */
#include "tools/emberlattix/cli/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/ffgl_records.h"
#include "tools/host_emulator/ffgl_names.h"

namespace qor::cli {
namespace {

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// A label without a value of its own falls back to its position: labels A, B, C with values 0 and
// 0.5 give "0=A  0.5=B  2=C".
std::string Choices(const host_emulator::ParameterInfo& p) {
  std::string text;
  for (size_t i = 0; i < p.optionLabels.size(); ++i) {
    if (!text.empty()) text += "  ";
    const float value = i < p.optionValues.size() ? p.optionValues[i] : static_cast<float>(i);
    text += FormatNumber(value) + "=" + p.optionLabels[i];
  }
  return text;
}

// An option's value is one of its choices, whatever range code 41 reports for it (the default
// range 0 .. 1 says nothing about a list of twelve); its range column counts the choices, and the
// choices themselves follow in the notes.
std::string RangeText(const host_emulator::ParameterInfo& p) {
  // Text has no numeric range, so the cell holds a dash.
  if (ffgl::IsTextType(p.type)) return "-";
  if (p.type == ffgl::kParamOption) {
    const size_t n = p.optionLabels.size();
    return std::to_string(n) + (n == 1 ? " choice" : " choices");
  }
  return FormatNumber(p.minimum) + " .. " + FormatNumber(p.maximum);
}

// The quotes keep an empty text default visible in the table. An option shows its default as a
// number, to be looked up among the value=label pairs in the notes.
std::string Default(const host_emulator::ParameterInfo& p) {
  if (ffgl::IsTextType(p.type)) return "\"" + p.defaultText + "\"";
  return FormatNumber(p.defaultValue);
}

}  // namespace

// %g keeps six significant digits, which hides float rounding: 0.05f prints as 0.05, but 1234567
// prints as 1.23457e+06. NaN is handled first because C libraries spell it differently.
std::string FormatNumber(float value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string FormatIdentity(const host_emulator::PluginIdentity& id, const std::string& modulePath) {
  std::string text = id.name + "\n";
  text += "  unique ID     " + id.uniqueId + "\n";
  text += "  kind          " + host_emulator::PluginTypeName(id.pluginType) + ", FFGL API " +
          std::to_string(id.apiMajor) + "." + std::to_string(id.apiMinor) + "\n";
  // These lines depend on the extended info; without it they are left out instead of showing a
  // version nobody reported.
  if (id.hasExtendedInfo) {
    text += "  version       " + std::to_string(id.versionMajor) + "." +
            std::to_string(id.versionMinor) + "\n";
    if (!id.description.empty()) text += "  description   " + id.description + "\n";
    if (!id.about.empty()) text += "  about         " + id.about + "\n";
  }
  text += "  inputs        " + std::to_string(id.minimumInputs) + " to " +
          std::to_string(id.maximumInputs) + "\n";
  text += std::string("  host time     ") + (id.supportsHostTime ? "used" : "not used") + "\n";
  text += "  module        " + modulePath + "\n";
  return text;
}

std::string FormatParameters(const std::vector<host_emulator::ParameterInfo>& parameters) {
  // One display name is enough to open the column for every row. The header and the rows test this
  // same flag, which keeps their cell counts equal.
  const bool displayNames = std::any_of(parameters.begin(), parameters.end(),
                                        [](const auto& p) { return !p.displayName.empty(); });
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header = {"#", "name"};
  if (displayNames) header.push_back("display name");
  for (const char* h : {"type", "range", "default", "choices and notes"}) header.push_back(h);
  rows.push_back(header);
  for (const auto& p : parameters) {
    std::vector<std::string> row = {std::to_string(p.index), p.name};
    if (displayNames) row.push_back(p.displayName);
    row.push_back(host_emulator::ParamTypeName(p.type));
    row.push_back(RangeText(p));
    row.push_back(Default(p));
    std::vector<std::string> notes;
    if (!p.visible) notes.push_back("(hidden)");
    if (!p.optionLabels.empty()) notes.push_back(Choices(p));
    if (!p.group.empty()) notes.push_back("group " + p.group);
    std::string joined;
    for (const auto& n : notes) joined += (joined.empty() ? "" : "  ") + n;
    row.push_back(joined);
    rows.push_back(row);
  }
  // Sized from the header, so no row may hold more cells than it. The header is itself the first
  // row, so its titles count towards the widths.
  std::vector<size_t> widths(header.size(), 0);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());

  std::string text = "Parameters (" + std::to_string(parameters.size()) + ")\n";
  // In an index column two wide, 7 becomes " 7". A row without notes would end in separator
  // spaces, so trailing spaces are trimmed before the newline.
  for (const auto& row : rows) {
    std::string line = "  ";
    for (size_t c = 0; c < row.size(); ++c) {
      // The index column is right-aligned, the rest left-aligned; the last one is not padded.
      if (c == 0)
        line += std::string(widths[0] - row[0].size(), ' ') + row[0];
      else
        line += c + 1 == row.size() ? row[c] : Pad(row[c], widths[c]);
      if (c + 1 < row.size()) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace qor::cli

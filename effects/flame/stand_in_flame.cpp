/*
 * Declares four parameters, gives each a host label without underscores and sets the effect's
 * embedded fragment shader.
 */
#include "effects/flame/stand_in_flame.h"

#include <memory>
#include <string>

#include "embedded/stand_in_flame.h"

namespace qor {
namespace {
std::string DisplayName(std::string name) {
  for (char& c : name)
    if (c == '_') c = ' ';
  return name;
}
}  // namespace

StandInFlame::StandInFlame() {
  using ffglqs::Param;
  using ffglqs::ParamOption;
  DeclareParam(std::make_shared<Param>("Flame_Hue", 0.05f));
  DeclareParam(std::make_shared<Param>("Glow", 0.5f));
  DeclareParam(std::make_shared<Param>("Mix", 1.0f));
  DeclareOptionParam(std::make_shared<ParamOption>(
      "Motion_Mode", std::vector<ParamOption::Option>{{"No Motion", 0.0f}, {"Motion", 1.0f}}, 0));
  // Runs after the declarations, since it reaches only the parameters that exist by then;
  // Flame_Hue gets the label Flame Hue.
  for (std::uint32_t i = 0; i < GetNumParams(); ++i)
    ChangeDisplayName(i, DisplayName(GetParamName(i)), false);
  SetFragmentSource(embedded::stand_in_flame);
}

}  // namespace qor

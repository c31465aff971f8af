/*
 * Turns the numeric codes of the FFGL interface into words for people to read: function codes,
 * parameter types and plugin types. Each function is a plain switch over the constants of
 * host/ffgl_records.h and holds no state, so calls may come in any order and from any thread. A
 * number without a case is still answered with text that carries the number, so a caller never
 * gets an empty string or an error.
 */
#include "tools/host_emulator/ffgl_names.h"

#include "host/ffgl_records.h"

namespace host_emulator {

// The cases are written out by hand, so a constant added to the records header shows up as a bare
// number until it gets a case here. Two constants with the same value would not compile, which
// keeps the names unambiguous.
std::string FunctionCodeName(std::uint32_t code) {
  switch (code) {
    case ffgl::kGetInfo:
      return "GetInfo";
    case ffgl::kDeinitialise:
      return "Deinitialise";
    case ffgl::kGetNumParameters:
      return "GetNumParameters";
    case ffgl::kGetParameterName:
      return "GetParameterName";
    case ffgl::kGetParameterDefault:
      return "GetParameterDefault";
    case ffgl::kGetParameterDisplay:
      return "GetParameterDisplay";
    case ffgl::kSetParameter:
      return "SetParameter";
    case ffgl::kGetParameter:
      return "GetParameter";
    case ffgl::kGetPluginCaps:
      return "GetPluginCaps";
    case ffgl::kGetExtendedInfo:
      return "GetExtendedInfo";
    case ffgl::kGetParameterType:
      return "GetParameterType";
    case ffgl::kGetInputStatus:
      return "GetInputStatus";
    case ffgl::kProcessOpenGL:
      return "ProcessOpenGL";
    case ffgl::kInstantiateGL:
      return "InstantiateGL";
    case ffgl::kDeinstantiateGL:
      return "DeinstantiateGL";
    case ffgl::kSetTime:
      return "SetTime";
    case ffgl::kConnect:
      return "Connect";
    case ffgl::kDisconnect:
      return "Disconnect";
    case ffgl::kResize:
      return "Resize";
    case ffgl::kGetNumElements:
      return "GetNumElements";
    case ffgl::kGetParameterUsage:
      return "GetParameterUsage";
    case ffgl::kGetShortName:
      return "GetShortName";
    case ffgl::kInitialise:
      return "Initialise";
    case ffgl::kGetElementName:
      return "GetElementName";
    case ffgl::kGetElementValue:
      return "GetElementValue";
    case ffgl::kSetElementValue:
      return "SetElementValue";
    case ffgl::kSetBeatInfo:
      return "SetBeatInfo";
    case ffgl::kSetHostInfo:
      return "SetHostInfo";
    case ffgl::kSetSampleRate:
      return "SetSampleRate";
    case ffgl::kGetRange:
      return "GetRange";
    case ffgl::kGetThumbnail:
      return "GetThumbnail";
    case ffgl::kGetNumFileExtensions:
      return "GetNumFileExtensions";
    case ffgl::kGetFileExtension:
      return "GetFileExtension";
    case ffgl::kGetParamVisibility:
      return "GetParamVisibility";
    case ffgl::kGetParamEvents:
      return "GetParamEvents";
    case ffgl::kGetNumSeparators:
      return "GetNumSeparators";
    case ffgl::kGetSeparator:
      return "GetSeparator";
    case ffgl::kEnablePluginCap:
      return "EnablePluginCap";
    case ffgl::kGetParamGroup:
      return "GetParamGroup";
    case ffgl::kGetParamDisplayName:
      return "GetParamDisplayName";
    default:
      break;
  }
  // Reached only through the default case. The number is printed in decimal, so an unlisted 1000
  // reads "code 1000".
  return "code " + std::to_string(code);
}

// The names are lower case, unlike the function names above, so they can stand inside a sentence.
std::string ParamTypeName(std::uint32_t type) {
  switch (type) {
    case ffgl::kParamBoolean:
      return "boolean";
    case ffgl::kParamEvent:
      return "event";
    case ffgl::kParamRed:
      return "red";
    case ffgl::kParamGreen:
      return "green";
    case ffgl::kParamBlue:
      return "blue";
    case ffgl::kParamStandard:
      return "standard";
    case ffgl::kParamOption:
      return "option";
    case ffgl::kParamBuffer:
      return "buffer";
    case ffgl::kParamInteger:
      return "integer";
    case ffgl::kParamFile:
      return "file";
    case ffgl::kParamText:
      return "text";
    case ffgl::kParamHue:
      return "hue";
    case ffgl::kParamSaturation:
      return "saturation";
    case ffgl::kParamBrightness:
      return "brightness";
    case ffgl::kParamAlpha:
      return "alpha";
    default:
      break;
  }
  // PluginTypeName falls back to the same wording, so a message that may hold either has to say
  // which kind of type it means.
  return "type " + std::to_string(type);
}

// Expects the plugin's type, not a parameter's: both are plain 32-bit numbers, so the compiler
// does not notice when they are mixed up, and the result would be a wrong name or a bare number.
std::string PluginTypeName(std::uint32_t type) {
  switch (type) {
    case ffgl::kTypeEffect:
      return "effect";
    case ffgl::kTypeSource:
      return "source";
    case ffgl::kTypeMixer:
      return "mixer";
    default:
      break;
  }
  return "type " + std::to_string(type);
}

}  // namespace host_emulator

// "emberlattix info": loads the plugin as a host does and lists what the host sees of it.
//
// With a GL context (the usual case) the listing goes through a real instance, because display
// names only exist per instance, and every call is state-checked like a frame would be. Without one
// (--no-gl, or no GL on the machine) the prototype's answers are listed.
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/listing.h"
#include "tools/emberlattix/plugin_location.h"
#include "tools/headless/gl_context.h"
#include "tools/headless/plugin_host.h"

namespace qor::cli {
namespace {

// Any size serves to create the listing instance; a small one keeps its GL set-up cheap.
constexpr int kListingWidth = 64;
constexpr int kListingHeight = 36;

void PrintStateReports(const qorhost::PluginHost& host, std::ostream& err) {
  for (const auto& report : host.StateReports())
    err << "error: the plugin changed the host's GL state: " << report << "\n";
}

}  // namespace

const std::vector<OptionSpec>& InfoOptions() {
  static const std::vector<OptionSpec> options = {
      {"plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)"},
      {"no-gl", "", "list without a GL context (no display names, no GL state check)"},
  };
  return options;
}

int RunInfo(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  CommandLine line;
  std::string error;
  if (!line.Parse(invocation.args, InfoOptions(), &error)) {
    err << "emberlattix info: " << error << "\n";
    return kExitUsage;
  }
  const std::string path = line.Value("plugin").value_or(DefaultPluginPath(invocation.programPath));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    err << "emberlattix info: no plugin at " << path
        << " (build it first, or name one with --plugin PATH)\n";
    return kExitFailure;
  }

  std::unique_ptr<qorhost::GlContext> context;
  if (!line.Has("no-gl")) {
    context = qorhost::GlContext::Create(&error);
    if (!context)
      err << "warning: no GL context (" << error
          << "); listing without an instance and without the GL state check\n";
  }
  qorhost::HostOptions options;
  options.checkGlState = context != nullptr;
  auto host = qorhost::PluginHost::Load(path, &error, options);
  if (!host) {
    err << "emberlattix info: " << error << "\n";
    return kExitFailure;
  }

  int status = kExitOk;
  qorhost::PluginIdentity identity;
  if (!host->ReadIdentity(&identity)) {
    err << "emberlattix info: " << host->LastError() << "\n";
    PrintStateReports(*host, err);
    return kExitFailure;
  }
  out << FormatIdentity(identity, path) << "\n";

  ffgl::InstanceHandle instance = 0;
  if (context) {
    instance = host->CreateInstance(kListingWidth, kListingHeight);
    if (instance == 0) {
      err << "warning: " << host->LastError() << "; display names are not listed\n";
      status = kExitFailure;
    }
  }
  std::vector<qorhost::ParameterInfo> parameters;
  const bool listed = host->ReadParameters(&parameters, instance);
  const std::string listError = host->LastError();
  if (instance != 0 && !host->DestroyInstance(instance)) {
    err << "emberlattix info: " << host->LastError() << "\n";
    status = kExitFailure;
  }
  if (!listed) {
    err << "emberlattix info: " << listError << "\n";
    status = kExitFailure;
  } else {
    out << FormatParameters(parameters);
  }
  if (!host->StateReports().empty()) {
    PrintStateReports(*host, err);
    status = kExitFailure;
  }
  return status;
}

}  // namespace qor::cli

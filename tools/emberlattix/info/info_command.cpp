// "emberlattix info" and "emberlattix params": load the plugin as a host does and list what the
// host sees of it.
//
// With a GL context (the usual case) the listing goes through a real instance, because display
// names only exist per instance, and every call is state-checked like a frame would be. Without one
// (--no-gl, or no GL on the machine) the prototype's answers are listed.
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/cli/command_line.h"
#include "tools/emberlattix/cli/listing.h"
#include "tools/emberlattix/commands.h"
#include "tools/emberlattix/module/plugin_location.h"
#include "tools/host_emulator/gl_context.h"
#include "tools/host_emulator/plugin_host.h"

namespace qor::cli {
namespace {

// Any size serves to create the listing instance; a small one keeps its GL set-up cheap.
constexpr int kListingWidth = 64;
constexpr int kListingHeight = 36;

void PrintStateReports(const host_emulator::PluginHost& host, std::ostream& err) {
  for (const auto& report : host.StateReports())
    err << "error: the plugin changed the host's GL state: " << report << "\n";
}

}  // namespace

namespace {

struct InfoOptions {
  std::string plugin;  // empty: the module beside the command
  bool noGl = false;
};

void DeclareInfoOptions(Grammar& g, InfoOptions* o) {
  g.Text("plugin", "PATH", "the plugin module (default: QorEmberlattix built beside this command)",
         &o->plugin);
  g.Flag("no-gl", "list without a GL context (no display names, no GL state check)", &o->noGl);
}

}  // namespace

std::string InfoUsage() {
  Grammar grammar;
  InfoOptions options;
  DeclareInfoOptions(grammar, &options);
  return grammar.Usage();
}

namespace {

// "info" lists the identity and the parameters, "params" the parameters alone; both list them
// through an instance when GL is there.
int ListPlugin(const Invocation& invocation, std::ostream& out, std::ostream& err,
               const std::string& command, bool withIdentity) {
  Grammar grammar;
  InfoOptions asked;
  DeclareInfoOptions(grammar, &asked);
  std::string error;
  const std::string prefix = "emberlattix " + command + ": ";
  if (!grammar.Parse(invocation.args, &error)) {
    err << prefix << error << "\n";
    return kExitUsage;
  }
  const std::string path =
      asked.plugin.empty() ? DefaultPluginPath(invocation.programPath) : asked.plugin;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    err << prefix << "no plugin at " << path
        << " (build it first, or name one with --plugin PATH)\n";
    return kExitFailure;
  }

  std::unique_ptr<host_emulator::GlContext> context;
  if (!asked.noGl) {
    context = host_emulator::GlContext::Create(&error);
    if (!context)
      err << "warning: no GL context (" << error
          << "); listing without an instance and without the GL state check\n";
  }
  host_emulator::HostOptions options;
  options.checkGlState = context != nullptr;
  auto host = host_emulator::PluginHost::Load(path, &error, options);
  if (!host) {
    err << prefix << error << "\n";
    return kExitFailure;
  }

  int status = kExitOk;
  host_emulator::PluginIdentity identity;
  if (!host->ReadIdentity(&identity)) {
    err << prefix << host->LastError() << "\n";
    PrintStateReports(*host, err);
    return kExitFailure;
  }
  if (withIdentity) out << FormatIdentity(identity, path) << "\n";

  ffgl::InstanceHandle instance = 0;
  if (context) {
    instance = host->CreateInstance(kListingWidth, kListingHeight);
    if (instance == 0) {
      err << "warning: " << host->LastError() << "; display names are not listed\n";
      status = kExitFailure;
    }
  }
  std::vector<host_emulator::ParameterInfo> parameters;
  const bool listed = host->ReadParameters(&parameters, instance);
  const std::string listError = host->LastError();
  if (instance != 0 && !host->DestroyInstance(instance)) {
    err << prefix << host->LastError() << "\n";
    status = kExitFailure;
  }
  if (!listed) {
    err << prefix << listError << "\n";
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

}  // namespace

int RunInfo(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  return ListPlugin(invocation, out, err, "info", true);
}

int RunParams(const Invocation& invocation, std::ostream& out, std::ostream& err) {
  return ListPlugin(invocation, out, err, "params", false);
}

}  // namespace qor::cli

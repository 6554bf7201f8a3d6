// zelsettings: reads, explains and edits the settings of the surface-design workbench, for
// users, support engineers and administrators. Exit status: 0 success, 1 refused or failed,
// 2 usage error.
#include <CLI/CLI.hpp>
#include <iostream>

#include "ZELSettingDiagnostics.h"
#include "commands.h"
#include "session.h"

namespace zelsettings {

void ReportError(const std::string& message) { std::cerr << "zelsettings: " << message << '\n'; }

namespace {

// The library's diagnostics (bad lines, refused writes, failed saves) as the tool's own.
void PrintDiagnostic(const char* message, void*) { ReportError(message); }

constexpr const char* kTypes = "int|short|double|string";

int Main(int argc, char** argv) {
  CLI::App app{
      "Reads, explains and edits the workbench's settings: the user's file and the administrators' layers.\n"
      "User file: $ZEL_USER_SETTINGS_PATH/<repository>.settings (default ${XDG_CONFIG_HOME:-~/.config}/zel/settings).\n"
      "Admin folders: $ZEL_ADMIN_SETTINGS_PATH, ':'-separated, most authoritative first (default /etc/zel/settings).",
      "zelsettings"};
  app.require_subcommand(1);
  std::string repository = kApplicationRepository;
  app.add_option("--repository", repository, "The settings repository")->capture_default_str();
  std::function<ExitStatus()> run;

  auto* list = app.add_subcommand("list", "Every setting: type, value, default, origin, lock");
  bool listJson = false;
  list->add_flag("--json", listJson, "One JSON document for scripts");
  list->fallthrough()->callback([&] { run = [&] { return RunList(repository, listJson); }; });

  auto* get = app.add_subcommand("get", "The value the application reads for KEY, one value per line");
  std::string getKey;
  bool getJson = false;
  get->add_option("KEY", getKey, "The setting")->required();
  get->add_flag("--json", getJson, "The key's record as JSON");
  get->fallthrough()->callback([&] { run = [&] { return RunGet(repository, getKey, getJson); }; });

  auto* set = app.add_subcommand("set", "Sets KEY in the user's file and saves (put -- before values that start with -)");
  SetRequest setRequest;
  set->add_option("KEY", setRequest.key, "The setting")->required();
  set->add_option("VALUE", setRequest.words, "Its values: one, three for the fixed lists, any number for lists");
  set->add_option("--type", setRequest.type, std::string("Type of a key outside the catalogue: ") + kTypes);
  set->fallthrough()->callback([&] { run = [&] { return RunSet(repository, setRequest); }; });

  auto* reset = app.add_subcommand("reset", "Drops the user's values, all of them or those of KEY..., and saves");
  std::vector<std::string> resetKeys;
  reset->add_option("KEY", resetKeys, "The settings to reset (none: all)");
  reset->fallthrough()->callback([&] { run = [&] { return RunReset(repository, resetKeys); }; });

  auto* explain = app.add_subcommand("explain", "Each layer's entry for KEY, and which one wins and why");
  std::string explainKey;
  bool explainJson = false;
  explain->add_option("KEY", explainKey, "The setting")->required();
  explain->add_flag("--json", explainJson, "As JSON");
  explain->fallthrough()->callback([&] { run = [&] { return RunExplain(repository, explainKey, explainJson); }; });

  auto* switches = app.add_subcommand("switches", "The 36 feature switches and their answers in this environment");
  bool switchesJson = false;
  switches->add_flag("--json", switchesJson, "As JSON");
  switches->fallthrough()->callback([&] { run = [&] { return RunSwitches(switchesJson); }; });

  auto* check = app.add_subcommand("check", "Reports every bad line of settings files as file:line: reason");
  CheckRequest checkRequest;
  check->add_option("FILE", checkRequest.files, "Files to check (none: every layer of the repository)");
  check->add_flag("--admin", checkRequest.admin, "Judge the files as admin files, where 'locked' is allowed");
  check->fallthrough()->callback([&] { run = [&] { return RunCheck(repository, checkRequest); }; });

  auto* admin = app.add_subcommand("admin", "Edits the admin file <DIR>/<repository>.settings, keeping its comments");
  AdminRequest adminRequest;
  admin->add_option("--dir", adminRequest.folder, "The admin folder")->required();
  admin->require_subcommand(1)->fallthrough();
  auto* adminSet = admin->add_subcommand("set", "Sets KEY to TYPE VALUE..., locked with --locked");
  adminSet->add_option("KEY", adminRequest.key, "The setting")->required();
  adminSet->add_option("TYPE", adminRequest.type, kTypes)->required();
  adminSet->add_option("VALUE", adminRequest.words, "Its values");
  adminSet->add_flag("--locked", adminRequest.locked, "Lock the key to this value");
  adminSet->fallthrough()->callback([&] { run = [&] { return RunAdminSet(repository, adminRequest); }; });
  auto* adminUnlock = admin->add_subcommand("unlock", "Keeps KEY's value but drops its lock");
  adminUnlock->add_option("KEY", adminRequest.key, "The setting")->required();
  adminUnlock->fallthrough()->callback([&] { run = [&] { return RunAdminUnlock(repository, adminRequest); }; });
  auto* adminRemove = admin->add_subcommand("remove", "Removes KEY's line");
  adminRemove->add_option("KEY", adminRequest.key, "The setting")->required();
  adminRemove->fallthrough()->callback([&] { run = [&] { return RunAdminRemove(repository, adminRequest); }; });

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::vector<std::string> rest = app.remaining();
    if (app.get_subcommands().empty() && !rest.empty())
      ReportError("unknown command '" + rest.front() + "' (list, get, set, reset, explain, switches, check, admin)");
    else
      ReportError(e.what());
    std::cerr << "Run with --help for more information.\n";
    return kUsage;
  }

  ZELSetDiagnosticHandler(&PrintDiagnostic, nullptr);
  try {
    return run();
  } catch (const Failure& failure) {
    ReportError(failure.message);
    return failure.status;
  }
}

}  // namespace
}  // namespace zelsettings

int main(int argc, char** argv) {
  try {
    return zelsettings::Main(argc, argv);
  } catch (const std::exception& e) {
    zelsettings::ReportError(e.what());
    return zelsettings::kRefused;
  }
}

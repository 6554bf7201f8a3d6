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
  // A command of parent; once parsed, body is what runs.
  auto command = [&run](CLI::App* parent, const char* name, const std::string& about,
                        const std::function<ExitStatus()>& body) {
    CLI::App* added = parent->add_subcommand(name, about);
    added->fallthrough()->callback([&run, body] { run = body; });
    return added;
  };
  auto requireKey = [](CLI::App* added, std::string& key) { added->add_option("KEY", key, "The setting")->required(); };

  bool listJson = false;
  command(&app, "list", "Every setting: type, value, default, origin, lock", [&] {
    return RunList(repository, listJson);
  })->add_flag("--json", listJson, "One JSON document for scripts");

  std::string getKey;
  bool getJson = false;
  auto* get = command(&app, "get", "The value the application reads for KEY, one value per line",
                      [&] { return RunGet(repository, getKey, getJson); });
  requireKey(get, getKey);
  get->add_flag("--json", getJson, "The key's record as JSON");

  SetRequest setRequest;
  auto* set = command(&app, "set", "Sets KEY in the user's file and saves (put -- before values that start with -)",
                      [&] { return RunSet(repository, setRequest); });
  requireKey(set, setRequest.key);
  set->add_option("VALUE", setRequest.words, "Its values: one, three for the fixed lists, any number for lists");
  set->add_option("--type", setRequest.type, std::string("Type of a key outside the catalogue: ") + kTypes);

  std::vector<std::string> resetKeys;
  command(&app, "reset", "Drops the user's values, all of them or those of KEY..., and saves", [&] {
    return RunReset(repository, resetKeys);
  })->add_option("KEY", resetKeys, "The settings to reset (none: all)");

  std::string explainKey;
  bool explainJson = false;
  auto* explain = command(&app, "explain", "Each layer's entry for KEY, and which one wins and why",
                          [&] { return RunExplain(repository, explainKey, explainJson); });
  requireKey(explain, explainKey);
  explain->add_flag("--json", explainJson, "As JSON");

  bool switchesJson = false;
  command(&app, "switches", "The 36 feature switches and their answers in this environment", [&] {
    return RunSwitches(switchesJson);
  })->add_flag("--json", switchesJson, "As JSON");

  CheckRequest checkRequest;
  auto* check = command(&app, "check", "Reports every bad line of settings files as file:line: reason",
                        [&] { return RunCheck(repository, checkRequest); });
  check->add_option("FILE", checkRequest.files, "Files to check (none: every layer of the repository)");
  check->add_flag("--admin", checkRequest.admin, "Judge the files as admin files, where 'locked' is allowed");

  auto* admin = app.add_subcommand("admin", "Edits the admin file <DIR>/<repository>.settings, keeping its comments");
  AdminRequest adminRequest;
  admin->add_option("--dir", adminRequest.folder, "The admin folder")->required();
  admin->require_subcommand(1)->fallthrough();
  auto* adminSet = command(admin, "set", "Sets KEY to TYPE VALUE..., locked with --locked",
                           [&] { return RunAdminSet(repository, adminRequest); });
  requireKey(adminSet, adminRequest.key);
  adminSet->add_option("TYPE", adminRequest.type, kTypes)->required();
  adminSet->add_option("VALUE", adminRequest.words, "Its values");
  adminSet->add_flag("--locked", adminRequest.locked, "Lock the key to this value");
  requireKey(command(admin, "unlock", "Keeps KEY's value but drops its lock",
                     [&] { return RunAdminUnlock(repository, adminRequest); }),
             adminRequest.key);
  requireKey(command(admin, "remove", "Removes KEY's line", [&] { return RunAdminRemove(repository, adminRequest); }),
             adminRequest.key);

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

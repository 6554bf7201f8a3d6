// zelsettings' command line: the commands and their options, parsing, and how a run ends. The
// exit status is 0 for success, 1 when something was refused or failed (a failed write of the
// output too), 2 for a usage error.
#include "command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "ZELSettingDiagnostics.h"
#include "commands.h"
#include "session.h"
#include "zel_build_config.h"

#ifndef ZELSETTINGS_VERSION
#error "ZELSETTINGS_VERSION is set by the build"
#endif

namespace zelsettings {

namespace {

// The library's diagnostics (bad lines, refused writes, failed saves) as the tool's own.
void PrintDiagnostic(const char* message, void*) { ReportError(message); }

constexpr const char* kTypes = "int|short|double|string";
// These two lists serve UsageProblem's messages and are written by hand; nothing ties them to the
// commands registered in Run, so one added there has to be named here too.
constexpr const char* kCommands = "list, get, set, reset, describe, explain, switches, check, dump, load, admin, watch";
constexpr const char* kAdminCommands = "set, unlock, remove";

// Standard output, written straight to its descriptor: a failed write is seen with its reason
// (a full disk, a closed pipe), and the command that printed fails, however it ended. The
// output goes out when the buffer fills, at a flush (watch flushes every change), and at the end.
class StandardOutput : public std::streambuf {
 public:
  // std::cout.rdbuf(this) installs this buffer and returns the one it replaces, which the
  // destructor puts back so that std::cout does not keep a pointer to a dead object.
  StandardOutput() : previous_(std::cout.rdbuf(this)) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~StandardOutput() override { std::cout.rdbuf(previous_); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // The endings that Run handles itself go through here. The flush comes before the look at
  // error_, since the last part-filled buffer may be the write that fails. A failed write turns
  // kSuccess into kRefused but leaves another status, such as kUsage, as it is.
  int EndWith(int status) {
    std::cout.flush();
    if (error_ == 0) return status;
    ReportError(std::string("cannot write the output: ") + std::strerror(error_));
    return status == kSuccess ? kRefused : status;
  }

 protected:
  // Called when the buffer is full: after Drain there is room again, so c can be stored at once.
  // An eof for c carries no character and only asks for the drain, and not_eof then returns
  // something other than eof, which means success.
  int_type overflow(int_type c) override {
    if (Drain() < 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain(); }

 private:
  // Writes what the buffer holds; after a failure, what follows is dropped.
  int Drain() {
    const char* p = pbase();
    // write may take only a part: with 8192 bytes held and 5000 taken, the loop goes on with the
    // remaining 3192. EINTR leaves error_ at 0 and so tries again. A return of 0 sets no errno,
    // hence EIO, as error_ has to be nonzero for the loop to end.
    while (error_ == 0 && p < pptr()) {
      ssize_t n = write(STDOUT_FILENO, p, static_cast<std::size_t>(pptr() - p));
      if (n > 0)
        p += n;
      else if (n == 0 || errno != EINTR)
        error_ = n == 0 ? EIO : errno;
    }
    // The buffer is emptied after a failure too, so that pptr has room again. error_ stays set,
    // and later calls skip the loop and return -1.
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0 ? 0 : -1;
  }

  char buffer_[8192];
  int error_ = 0;
  std::streambuf* previous_;
};

// The message for a command line that does not parse: an unknown command is named as such.
std::string UsageProblem(CLI::App& app, CLI::App& admin, const CLI::ParseError& error) {
  // CLI11 leaves the words it could not match in remaining(). An unknown command is looked for
  // before admin's own problems, and what fits neither case keeps CLI11's wording.
  std::vector<std::string> rest = app.remaining();
  if (app.get_subcommands().empty() && !rest.empty())
    return "unknown command '" + rest.front() + "' (" + kCommands + ")";
  if (admin.parsed() && admin.get_subcommands().empty()) {
    std::vector<std::string> adminRest = admin.remaining();
    if (adminRest.empty()) adminRest = rest;
    if (!adminRest.empty()) return "unknown admin command '" + adminRest.front() + "' (" + kAdminCommands + ")";
    return std::string("admin needs a command (") + kAdminCommands + ")";
  }
  return error.what();
}

}  // namespace

// std::cerr is tied to std::cout, so this first flushes output still in the buffer, and a message
// comes after what was printed before it.
void ReportError(const std::string& message) { std::cerr << "zelsettings: " << message << '\n'; }

namespace {

int Run(int argc, char** argv) {
  StandardOutput output;
  CLI::App app{
      "Reads, explains and edits the workbench's settings: the user's file and the administrators' layers.\n"
      "User file: $ZEL_USER_SETTINGS_PATH/<repository>.settings (default ${XDG_CONFIG_HOME:-~/.config}/zel/settings).\n"
      "Admin folders, most authoritative first: the mandatory folder, then $ZEL_ADMIN_SETTINGS_PATH, ':'-separated\n"
      "(default " ZEL_DEFAULT_ADMIN_SETTINGS_DIR ").",
      "zelsettings"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("zelsettings ") + ZELSETTINGS_VERSION);
  std::string repository = kApplicationRepository;
  app.add_option("--repository", repository, "The settings repository")->capture_default_str();
  // Parsing only records the chosen body here; it runs after the parse, outside the parser's try
  // block, so a failing command is not reported as a usage error. The bodies refer to the local
  // option variables, so run may only be called inside Run.
  std::function<ExitStatus()> run;
  // A command of parent; once parsed, body is what runs.
  auto command = [&run](CLI::App* parent, const char* name, const std::string& about,
                        const std::function<ExitStatus()>& body) {
    CLI::App* added = parent->add_subcommand(name, about);
    // body is copied into the callback, since the parameter refers to a temporary that is gone
    // soon after command returns. fallthrough passes an option the subcommand does not know to its
    // parent, so --repository can also follow the command's name.
    added->fallthrough()->callback([&run, body] { run = body; });
    return added;
  };
  auto requireKey = [](CLI::App* added, std::string& key) { added->add_option("KEY", key, "The setting")->required(); };

  bool listJson = false;
  command(&app, "list", "Every setting, declared or stored: type, value, default, origin, lock, module", [&] {
    return RunList(repository, listJson);
  })->add_flag("--json", listJson, "One JSON document for scripts");

  std::string getKey;
  bool getJson = false;
  auto* get = command(
      &app, "get", "The value the application reads for KEY, one value per line, strings escaped as in a settings file",
      [&] { return RunGet(repository, getKey, getJson); });
  requireKey(get, getKey);
  get->add_flag("--json", getJson, "The key's record as JSON");

  SetRequest setRequest;
  auto* set = command(&app, "set", "Sets KEY in the user's file and saves (put -- before values that start with -)",
                      [&] { return RunSet(repository, setRequest); });
  requireKey(set, setRequest.key);
  // Not marked required, so a set with a key alone passes the parser and reaches RunSet without
  // words.
  set->add_option("VALUE", setRequest.words, "Its values: one, three for the fixed lists, any number for lists");
  set->add_option("--type", setRequest.type,
                  std::string("Type of a key that the catalogue and the declarations do not give: ") + kTypes);

  std::vector<std::string> resetKeys;
  command(&app, "reset", "Drops the user's values, all of them or those of KEY..., and saves", [&] {
    return RunReset(repository, resetKeys);
  })->add_option("KEY", resetKeys, "The settings to reset (none: all)");

  std::string describeKey;
  bool describeJson = false, describeChoices = false;
  auto* describe = command(
      &app, "describe", "What KEY's declaration says: summary, description, type, count, default, limits, file", [&] {
        return RunDescribe(repository, describeKey,
                           describeChoices ? DescribeOutput::Choices
                           : describeJson  ? DescribeOutput::Json
                                           : DescribeOutput::Text);
      });
  requireKey(describe, describeKey);
  auto* describeAsJson = describe->add_flag("--json", describeJson, "As JSON");
  // --choices and --json exclude each other, so the order in which the body above tests them does
  // not matter.
  describe->add_flag("--choices", describeChoices, "Only the values KEY's declaration allows by name, one per line")
      ->excludes(describeAsJson);

  std::string explainKey;
  bool explainJson = false;
  auto* explain = command(&app, "explain", "Each layer's entry for KEY, and which one wins and why",
                          [&] { return RunExplain(repository, explainKey, explainJson); });
  requireKey(explain, explainKey);
  explain->add_flag("--json", explainJson, "As JSON");

  bool switchesJson = false;
  command(&app, "switches", "The 36 feature switches, their variables' values and their answers here", [&] {
    return RunSwitches(switchesJson);
  })->add_flag("--json", switchesJson, "As JSON");

  WatchRequest watchRequest;
  auto* watch = command(&app, "watch", "Prints each change of the settings as it happens, until interrupted",
                        [&] { return RunWatch(repository, watchRequest); });
  watch->add_option("KEY", watchRequest.keys, "The settings to watch (none: all)");
  watch->add_flag("--json", watchRequest.json, "One JSON object per line");

  CheckRequest checkRequest;
  auto* check = command(&app, "check",
                        "Reports every bad line of settings files as file:line: reason, and every problem of the "
                        "admin folders",
                        [&] { return RunCheck(repository, checkRequest); });
  check->add_option("FILE", checkRequest.files, "Files to check (none: every layer of the repository)");
  check->add_flag("--admin", checkRequest.admin, "Judge the files as admin files, where 'locked' is allowed");
  check->add_flag("--json", checkRequest.json, "One record per file, as JSON");

  command(&app, "dump", "Prints the user's own values as a settings file", [&] { return RunDump(repository); });
  std::string loadFile;
  command(&app, "load", "Puts the values of a settings file (as dump writes it) back in the user's file and saves",
          [&] { return RunLoad(repository, loadFile); })
      ->add_option("FILE", loadFile, "The settings file; - for standard input")
      ->required();

  // Added directly and not through command, as admin has no body of its own: its subcommand sets
  // run.
  auto* admin = app.add_subcommand("admin", "Edits an admin file <DIR>/<repository>.settings, keeping its comments");
  AdminRequest adminRequest;
  auto* dir = admin->add_option("--dir", adminRequest.folder, "The admin folder");
  // The parser refuses both folder options together, but lets a line with neither through to the
  // RunAdmin functions.
  admin->add_flag("--mandatory", adminRequest.mandatory, "The mandatory folder, fixed when the library was built")
      ->excludes(dir);
  // The subcommands pass --dir up to admin; fallthrough here lets admin pass --repository on to
  // app.
  admin->require_subcommand(1)->fallthrough();
  auto* adminSet = command(admin, "set", "Sets KEY to TYPE VALUE...; keeps the key's lock unless told",
                           [&] { return RunAdminSet(repository, adminRequest); });
  requireKey(adminSet, adminRequest.key);
  adminSet->add_option("TYPE", adminRequest.type, kTypes)->required();
  adminSet->add_option("VALUE", adminRequest.words, "Its values");
  auto* locked = adminSet->add_flag("--locked", adminRequest.locked, "Lock the key to this value");
  adminSet->add_flag("--unlocked", adminRequest.unlocked, "Drop the key's lock")->excludes(locked);
  requireKey(command(admin, "unlock", "Keeps KEY's value but drops its lock, on every line of KEY",
                     [&] { return RunAdminUnlock(repository, adminRequest); }),
             adminRequest.key);
  requireKey(
      command(admin, "remove", "Removes every line of KEY", [&] { return RunAdminRemove(repository, adminRequest); }),
      adminRequest.key);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    // app.exit prints the help or version text through std::cout, so a failed write is reported
    // for --help too.
    return output.EndWith(app.exit(e));
  } catch (const CLI::ParseError& e) {
    ReportError(UsageProblem(app, *admin, e));
    std::cerr << "Run with --help for more information.\n";
    return output.EndWith(kUsage);
  }

  // Set before run, so that what the library reports while a command opens its session already
  // comes out under the tool's name.
  ZELSetDiagnosticHandler(&PrintDiagnostic, nullptr);
  try {
    return output.EndWith(run());
  } catch (const Failure& failure) {
    if (!failure.message.empty()) ReportError(failure.message);
    return output.EndWith(failure.status);
  }
}

}  // namespace

// Catches the standard exceptions that Run lets through. By then unwinding has destroyed the
// StandardOutput, so std::cout has its earlier buffer back, and the run ends with kRefused.
int RunTool(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    ReportError(e.what());
    return kRefused;
  }
}

}  // namespace zelsettings

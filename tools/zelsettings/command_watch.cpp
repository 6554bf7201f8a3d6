// watch: prints each change of the settings as it happens, whoever makes it (a session, this
// tool, an administrator, a hand edit), until SIGINT or SIGTERM, which end it with status 0.
//   KEY = TYPE VALUE...  ORIGIN FILE:LINE[ locked]     (or "KEY (no value)  default")
// ORIGIN is user, admin or mandatory, as list and explain name the layers.
// With --json, one object per line: {"key", "value": [..] or null, "type", "origin", "file",
// "line", "locked", "changed", "declared", "declaration"} (the last two as list --json gives them). It only watches:
// what a fresh reader would read is what it reports, a removed user file included (its keys lose the user's values).
// The descriptor of the library wakes it; every 2 s it also looks at the files itself, for admin folders on network
// file systems.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ZELSettingRepository.h"
#include "command_support.h"
#include "commands.h"
#include "declared_keys.h"
#include "key_report.h"

namespace zelsettings {

namespace {

constexpr int kTimerMs = 2000;

struct Printer {
  const WatchRequest& request;
  const std::vector<Layer>& layers;
  ZELSettingRepository& repository;  // what declares each key

  // The layer the value comes from, as list and explain name it: user, admin or mandatory;
  // default when no layer decides.
  const char* Origin(const ZELSettingChange& change) const {
    const Layer* layer = LayerNumbered(layers, change.layer);
    return layer ? KindName(layer->kind) : "default";
  }

  static void Visit(const ZELSettingChange& change, void* context) { static_cast<Printer*>(context)->Print(change); }

  void Print(const ZELSettingChange& change) {
    const auto& keys = request.keys;
    if (!keys.empty() && std::find(keys.begin(), keys.end(), change.key) == keys.end()) return;
    std::optional<Value> value = change.value ? DecodeValueText(change.value) : std::nullopt;
    if (request.json) {
      nlohmann::ordered_json line;
      line["key"] = change.key;
      line["value"] = value ? ValueJson(*value) : nlohmann::ordered_json();
      line["type"] = value ? TypeName(value->GetType()) : nlohmann::ordered_json();
      line["origin"] = Origin(change);
      line["file"] = change.file ? nlohmann::ordered_json(change.file) : nlohmann::ordered_json();
      line["line"] = change.file ? nlohmann::ordered_json(change.line) : nlohmann::ordered_json();
      line["locked"] = change.locked != 0;
      line["changed"] = change.changedFile ? change.changedFile : "";
      const ZELSettingDeclaration* declaration = repository.GetDeclaration(change.key);
      line["declared"] = declaration != nullptr;
      line["declaration"] = DeclarationJson(declaration);
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    } else {
      std::cout << change.key << (change.value ? std::string(" = ") + change.value : std::string(" (no value)")) << "  "
                << Origin(change);
      if (change.file) std::cout << ' ' << Place(change.file, change.line);
      if (change.locked) std::cout << " locked";
      std::cout << '\n';
    }
  }
};

// SIGINT and SIGTERM as a descriptor to wait on with the library's.
int SignalDescriptor() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return -1;
  return signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

ExitStatus RunWatch(const std::string& repository, const WatchRequest& request) {
  std::unique_ptr<Session> session = OpenSession(repository);
  for (const std::string& key : request.keys) RequireValidKey(key);
  ZELSettingRepository& settings = session->repository();
  int stop = SignalDescriptor();
  if (stop < 0) Fail(kRefused, "cannot wait for SIGINT and SIGTERM");
  int changes = settings.GetChangeDescriptor();
  if (changes < 0) ReportError("no change notices from the system: looking at the files every 2 s");
  Printer printer{request, session->Layers(), settings};
  // An observer: it reports what the files say, a user file removed from outside included.
  settings.ObserveOnly();
  settings.Refresh(nullptr, nullptr);  // from here on, every change is news
  std::cout.flush();
  for (;;) {
    struct pollfd waits[2] = {{stop, POLLIN, 0}, {changes, POLLIN, 0}};
    int ready = poll(waits, changes >= 0 ? 2 : 1, kTimerMs);
    if (ready < 0 && errno != EINTR) Fail(kRefused, std::string("cannot wait for changes: ") + std::strerror(errno));
    if (waits[0].revents & POLLIN) break;
    settings.Refresh(&Printer::Visit, &printer);
    std::cout.flush();
    if (!std::cout) Fail(kRefused, "cannot write the changes to standard output");
  }
  close(stop);
  return kSuccess;
}

}  // namespace zelsettings

/*
 * Runs in the child process and measures two opens in a row, one per file name. Measure wraps each
 * open in marker calls and clock reads and sends it through zel_bench_measured_open, where the
 * OpenOnce function does the store's work. Only the cold time goes to standard output, where the
 * parent reads it; the exit code says whether both opens read back what was expected.
 */
#include "open_probe.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ZELSettingRepository.h"
#include "limit_rows.h"
#include "path_parts.h"
#include "zel_test_seams.h"

// Out of line and never inlined or cloned, so that callgrind can count the instructions of
// exactly its calls by its plain name.
extern "C" void zel_bench_measured_open(void (*open)(void*), void* context);
extern "C" __attribute__((noinline, noipa)) void zel_bench_measured_open(void (*open)(void*), void* context) {
  open(context);
}

namespace zel::bench {
namespace {

// Carries an open and its result through the single void pointer. It only points at the path,
// arguments and kept slot, which must outlive the call.
struct Call {
  OpenOnce open;
  const std::string* path;
  const OpenProbeArgs* args;
  std::shared_ptr<void>* kept;
  bool ok;
};

// The result is ignored because only the call's appearance in the trace matters; the path need not
// exist.
void Mark(const char* what) {
  const std::string path = std::string(kMarkerPrefix) + what;
  (void)access(path.c_str(), F_OK);
}

long long Measure(Call& call) {
  Mark("begin");
  // The clock starts after the begin marker and stops before the end marker, so neither marker is
  // timed.
  const auto start = std::chrono::steady_clock::now();
  zel_bench_measured_open(
      [](void* raw) {
        Call& c = *static_cast<Call*>(raw);
        c.ok = c.open(*c.path, *c.args, *c.kept);
      },
      &call);
  const auto stop = std::chrono::steady_clock::now();
  Mark("end");
  return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

using zel::settings::FolderOf;

// "/tmp/x/V12.settings" gives "V12". Without a slash, npos + 1 wraps to 0 and the name starts at
// the beginning.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/') + 1;
  return path.substr(slash, path.rfind('.') - slash);
}

}  // namespace

int RunOpenProbe(const OpenProbeArgs& args, OpenOnce open) {
  // Both live until the return, so the first store is still open during the second open.
  std::shared_ptr<void> first, second;
  Call cold{open, &args.first, &args, &first, false};
  const long long nanoseconds = Measure(cold);
  Call warm{open, &args.second, &args, &second, false};
  Measure(warm);
  if (!cold.ok || !warm.ok) return 1;
  std::printf("%lld\n", nanoseconds);
  return 0;
}

bool ReadBytesOnce(const std::string& path, const OpenProbeArgs&, std::shared_ptr<void>& kept) {
  auto bytes = std::make_shared<std::string>();
  const bool ok = ReadFileBytes(path, *bytes);
  kept = bytes;
  return ok;
}

void PrepareGetRepository(const std::string& path) {
  setenv("ZEL_USER_SETTINGS_PATH", FolderOf(path).c_str(), 1);
  setenv("ZEL_ADMIN_SETTINGS_PATH", "", 1);
  zel::testing::SetMandatorySettingsFolder((FolderOf(path) + "/mandatory").c_str());
}

bool GetRepositoryOnce(const std::string& path, const OpenProbeArgs& args, std::shared_ptr<void>&) {
  // The registry keeps the repository for the life of the process, as it does in the workbench.
  ZELSettingRepository* repository =
      ZELSettingRepository::GetRepository(NameOf(path).c_str(), 0, ZELSettingRepository::UserAccess, nullptr);
  double value = 0;
  // Exact comparison works because the parent passes the value with 17 significant digits, enough
  // to restore the same double.
  return repository && repository->ReadSetting(args.key.c_str(), &value, 1) == 0 && value == args.expected;
}

}  // namespace zel::bench

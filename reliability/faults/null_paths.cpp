// The interposer itself under calls with a null path, plain or naming a descriptor by
// AT_EMPTY_PATH: the kernel answers them (EFAULT, or the descriptor's own answer), so the
// interposer must pass them on rather than read the path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "fault_interposer.h"
#include "fault_sweep.h"
#include "harness_process.h"

namespace zel::faults {

int NullPaths(const std::string& base) {
  const Environment environment = {{"LD_PRELOAD", PreloadOf(ZEL_FAULT_INTERPOSER_PATH)}, {ZEL_FAULT_ROOT, base}};
  const Exit exit = Run({SelfPath(), "null-paths-child", base}, environment, base + "/null-paths.log");
  if (exit.status == 0) return 0;
  std::printf("a call with a null path under the interposer %s %d\n", exit.signal ? "died of signal" : "exited",
              exit.signal ? exit.signal : exit.status);
  return 1;
}

// The C library declares these paths non-null: UndefinedBehaviorSanitizer would stop the call
// here, before the interposer is reached.
__attribute__((no_sanitize("nonnull-attribute"))) int NullPathsChild(const std::string& base) {
  const int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 2;
  // Through a volatile, so that this program's compiler passes the null as it is.
  const char* volatile none = nullptr;
  struct stat info;
  struct statx extended;
  // Whatever they answer: only returning counts.
  int answers = open(none, O_RDONLY | O_CLOEXEC) < 0 ? -1 : 0;
  answers += fstatat(folder, none, &info, AT_EMPTY_PATH);
  answers += statx(folder, none, AT_EMPTY_PATH, STATX_BASIC_STATS, &extended);
  answers += linkat(folder, none, folder, "never", AT_EMPTY_PATH);
  close(folder);
  return answers > 0 ? 3 : 0;  // each answers 0 or -1
}

}  // namespace zel::faults

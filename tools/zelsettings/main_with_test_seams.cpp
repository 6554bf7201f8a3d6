// The tool as its tests run it, never installed: leading options reach the library's test seams
// before anything opens a repository, since a child process cannot be reached otherwise and the
// library itself reads no variable for them.
//   --test-mandatory-folder DIR   the mandatory admin folder (zel::testing::SetMandatorySettingsFolder)
//   --test-lock-timeout MS        how long a save waits for its lock (zel::testing::SetSaveLockTimeout)
// The rest of the command line goes to the tool as it is.
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "zel_test_seams.h"

int main(int argc, char** argv) {
  int first = 1;
  while (first + 1 < argc) {
    if (std::strcmp(argv[first], "--test-mandatory-folder") == 0)
      zel::testing::SetMandatorySettingsFolder(argv[first + 1]);
    else if (std::strcmp(argv[first], "--test-lock-timeout") == 0)
      zel::testing::SetSaveLockTimeout(std::atoi(argv[first + 1]));
    else
      break;
    first += 2;
  }
  argv[first - 1] = argv[0];
  return zelsettings::RunTool(argc - first + 1, argv + first - 1);
}

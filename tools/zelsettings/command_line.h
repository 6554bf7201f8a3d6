// The whole tool behind main: parses argv, runs the command and returns the exit status.
#pragma once

namespace zelsettings {

int RunTool(int argc, char** argv);

}  // namespace zelsettings

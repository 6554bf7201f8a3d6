// zelsettings: reads, explains and edits the settings of the surface-design workbench, for
// users, support engineers and administrators.
#include "command_line.h"

int main(int argc, char** argv) { return zelsettings::RunTool(argc, argv); }

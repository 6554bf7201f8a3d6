// The header of typed accessors that zelschema makes from a declaration file: one
// ZELDeclaredSetting constant per key (ZELDeclaredSetting.h), in a namespace of the module's.
#pragma once

#include <string>
#include <vector>

class ZELSettingSchema;

namespace zel::schema {

struct HeaderProblem {
  int line;
  std::string reason;
};

// The namespace a module's accessors go in when none is asked for: "<module>::settings", the
// module being the file's .module, or else the file's name without its folder and extension.
std::string DefaultNamespace(const ZELSettingSchema& schema);

// Makes the header of schema (whose file has no problems) into text, or says why it cannot:
// a file of switches, two keys whose names are one name in C++. source names the file in the
// header's first line.
bool MakeHeader(const ZELSettingSchema& schema, const std::string& nameSpace, const std::string& source,
                std::string& text, std::vector<HeaderProblem>& problems);

}  // namespace zel::schema

// The catalogue's pairs as the application resolves them across every layer, for check: a list
// and its size key that disagree (the application reads the size's number of names while the
// list is unlocked), a lock on one key of a pair without the other (a list without its size, one
// favourites list without the other), and two favourites lists that do not pair up. Each problem
// names the files and lines that decide the keys.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace zelsettings {

std::vector<std::string> PairProblems(Session& session);

}  // namespace zelsettings

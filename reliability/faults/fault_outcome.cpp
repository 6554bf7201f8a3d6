/*
 * Judges what a faulted run left behind and packs the verdict into one line of text that another
 * process can read. The checks compare file texts or value maps handed in by the caller and write
 * into the Outcome they are given. Within one run, losses found by several checks are merged by
 * taking the largest, while Add sums separate runs. Problem keeps the first text it gets, so the
 * order in which a caller runs the checks decides which failure the detail names.
 */
#include "fault_outcome.h"

#include <algorithm>
#include <sstream>

namespace zel::faults {

void Outcome::Problem(const std::string& what) {
  if (detail.empty()) detail = what;
}

std::string Outcome::Serialize() const {
  std::ostringstream line;
  line << "failed=" << stepFailed << " incomplete=" << incomplete << " lost=" << lostKeys << " leftovers=" << leftovers
       << " false_success=" << falseSuccess << " clean_failed=" << cleanFailed << " crashed=" << crashed
       << " detail=" << detail;
  return line.str();
}

// Splits at blanks until the word "detail", which takes the rest of the line: for "lost=3
// detail=save 7 left x" the word gives "save" and getline gives " 7 left x", blank included, so
// the text comes back whole. A name not listed here is ignored, but its value still goes through
// stoi, which throws on text that is not a number.
Outcome Outcome::Parse(const std::string& line) {
  Outcome outcome;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    std::size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (name == "detail") {
      std::string rest;
      std::getline(words, rest);
      outcome.detail = value + rest;
      break;
    }
    int number = value.empty() ? 0 : std::stoi(value);
    if (name == "failed") outcome.stepFailed = number != 0;
    if (name == "incomplete") outcome.incomplete = number;
    if (name == "lost") outcome.lostKeys = number;
    if (name == "leftovers") outcome.leftovers = number;
    if (name == "false_success") outcome.falseSuccess = number;
    if (name == "clean_failed") outcome.cleanFailed = number;
    if (name == "crashed") outcome.crashed = number;
  }
  return outcome;
}

// stepFailed and detail are not merged; a caller that wants the detail of a single run copies it
// itself.
void Outcome::Add(const Outcome& other) {
  incomplete += other.incomplete;
  lostKeys += other.lostKeys;
  leftovers += other.leftovers;
  falseSuccess += other.falseSuccess;
  cleanFailed += other.cleanFailed;
  crashed += other.crashed;
}

void CheckAfterFault(const std::optional<std::string>& old, const std::string& expected,
                     const std::optional<std::string>& now, bool reportedSuccess, Outcome& outcome) {
  if (reportedSuccess && now != expected) outcome.falseSuccess = 1;
  // Two empty optionals compare equal, so a file that did not exist before and still does not
  // counts as the old content.
  if (now == old || now == expected) {
    if (outcome.falseSuccess) outcome.Problem("the step reported success, but the file does not hold its changes");
    return;
  }
  outcome.incomplete = 1;
  Entries before = old ? ParseSettings(*old).entries : Entries{};
  Entries after = now ? ParseSettings(*now).entries : Entries{};
  Entries wanted = ParseSettings(expected).entries;
  int lost = 0;
  for (const auto& [key, value] : before) {
    auto found = after.find(key);
    auto next = wanted.find(key);
    // A key may hold its old or its expected value: with 3 before and 9 expected, 3 and 9 pass,
    // while 5 or no entry counts as lost. Keys that only expected has are not counted here.
    lost += found == after.end() || (found->second != value && (next == wanted.end() || found->second != next->second));
  }
  outcome.lostKeys = std::max(outcome.lostKeys, lost);
  const char* claim = outcome.falseSuccess ? " (the step reported success)" : "";
  if (!now)
    outcome.Problem("after the fault the file is gone (" + std::to_string(before.size()) + " keys lost)" + claim);
  else
    outcome.Problem("after the fault the file is neither the old nor the new content: " + std::to_string(after.size()) +
                    " keys, " + std::to_string(lost) + " of the old ones lost; " + FirstDifference(wanted, after) +
                    (ParseSettings(*now).complete ? "" : "; " + ParseSettings(*now).problem) + claim);
}

void CheckAfterClean(const std::string& expected, const std::optional<std::string>& now, Outcome& outcome) {
  // Compared byte for byte, so a file with the right values but different text is still marked
  // incomplete, possibly with no lost keys.
  if (now == expected) return;
  outcome.incomplete = 1;
  Entries wanted = ParseSettings(expected).entries;
  Entries after = now ? ParseSettings(*now).entries : Entries{};
  outcome.lostKeys = std::max(outcome.lostKeys, MissingOrChanged(wanted, after));
  outcome.Problem(now ? "after the clean save the file is not what a run without fault leaves: " +
                            FirstDifference(wanted, after)
                      : "after the clean save there is no file");
}

void CheckLeftovers(const std::string& folder, const std::vector<std::string>& kept, Outcome& outcome) {
  std::vector<std::string> left = Leftovers(folder, kept);
  // Added rather than set, because the kill loop passes the same Outcome after every kill.
  outcome.leftovers += static_cast<int>(left.size());
  if (!left.empty()) outcome.Problem("after the clean save " + left.front() + " is left in the folder");
}

void CheckValues(const Entries& before, const Entries& now, const Entries& expected, const std::string& when,
                 Outcome& outcome) {
  int lost = 0;
  std::string first;
  for (const auto& [key, value] : before) {
    auto found = now.find(key);
    auto next = expected.find(key);
    bool ok =
        found != now.end() && (found->second == value || (next != expected.end() && found->second == next->second));
    if (!ok && first.empty())
      first = key + (found == now.end() ? " has no value" : " reads " + found->second + " instead of " + value);
    lost += !ok;
  }
  // The maximum keeps a key that is gone from both the file and the process from counting twice.
  outcome.lostKeys = std::max(outcome.lostKeys, lost);
  if (lost) outcome.Problem(when + " the process no longer reads " + std::to_string(lost) + " of its values: " + first);
}

}  // namespace zel::faults

/*
 * Plays a sequence of user steps, decoded from fuzzer bytes, against settings locked by an
 * administrator, and checks after each step that the locked values still hold. PlayLockdown builds
 * a temporary folder tree and keeps one long-lived Application child, which it talks to over two
 * pipes. A step is a library call in that child, a run of the tool, an edit of the user's files or
 * a restart with another environment. Then the running child and a newly forked one both go
 * through CheckGetters, and the admin folders are compared with their first snapshots. The
 * environment is changed only in the children.
 */
#include "lockdown_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingBatch.h"
#include "ZELSettingDiagnostics.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "command_line.h"
#include "fuzz_input.h"
#include "settings_catalogue.h"
#include "zel_test_seams.h"

namespace zel::fuzz {

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// What the mandatory layer locks, and what every getter of those keys must give. The variants
// differ in what they say of the size keys: locked beside their lists, absent (an unlocked size
// in the company layer instead), or locked with another number; the lists decide in every case.
const char* const kLockdowns[] = {
    "# lockdown\n"
    "GroupInputOption = short 3 locked\n"
    "TMDeviation = double 0.25 locked\n"
    "SnapMode = int 0 locked\n"
    "WorkOnSupport3DLabelList = string \"P\" \"Q\" \"R\" locked\n"
    "AdminSectionNameList = string \"a1\" \"a2\" locked\n"
    "AdminSectionNameListSize = int 2 locked\n"
    "UserSectionNameList = string \"u1\" locked\n"
    "UserSectionNameListSize = int 1 locked\n"
    "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n"
    "SectionSearchFavoritesNamesSize = int 2 locked\n"
    "SectionSearchFavoritesQueries = string \"q1\" \"q2\" locked\n"
    "SectionSearchFavoritesQueriesSize = int 2 locked\n",
    "GroupInputOption = short 3 locked\n"
    "TMDeviation = double 0.25 locked\n"
    "SnapMode = int 0 locked\n"
    "WorkOnSupport3DLabelList = string \"P\" \"Q\" \"R\" locked\n"
    "AdminSectionNameList = string \"a1\" \"a2\" locked\n"
    "UserSectionNameList = string \"u1\" locked\n"
    "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n"
    "SectionSearchFavoritesQueries = string \"q1\" \"q2\" locked\n",
    "GroupInputOption = short 3 locked\n"
    "TMDeviation = double 0.25 locked\n"
    "SnapMode = int 0 locked\n"
    "WorkOnSupport3DLabelList = string \"P\" \"Q\" \"R\" locked\n"
    "AdminSectionNameList = string \"a1\" \"a2\" locked\n"
    "AdminSectionNameListSize = int 7 locked\n"
    "UserSectionNameList = string \"u1\" locked\n"
    "UserSectionNameListSize = int 0 locked\n"
    "SectionSearchFavoritesNames = string \"n1\" \"n2\" locked\n"
    "SectionSearchFavoritesNamesSize = int 1 locked\n"
    "SectionSearchFavoritesQueries = string \"q1\" \"q2\" locked\n"
    "SectionSearchFavoritesQueriesSize = int 3\n",
};
// Each size here differs from the length of the locked list it belongs to: 5 against 2 admin
// names, 3 against 1 user name, 1 against 2 favourite names and 4 against 2 queries. A getter that
// took its count from this layer would fail the comparison in CheckGetters.
const char* const kCompany =
    "AdminSectionNameListSize = int 5\n"
    "UserSectionNameListSize = int 3\n"
    "SectionSearchFavoritesNamesSize = int 1\n"
    "SectionSearchFavoritesQueriesSize = int 4\n"
    "TMSmoothingType = int 2\n";

// The keys an ordinary user's steps pick from: the catalogue's, and one of their own.
std::vector<const char*> Keys() {
  std::vector<const char*> keys;
  for (const zel::settings::CatalogueEntry& entry : zel::settings::kCatalogue) keys.push_back(entry.key);
  keys.push_back("Custom");
  return keys;
}

// Text for a step's description: one line, control and non-ASCII bytes as \xHH.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // A newline is escaped too, as \x0A. Step relies on that: it cuts a reply at the first
    // newline, which must be the one Serve puts after the description.
    if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Joined(const Strings& strings) {
  std::string out = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) out += (i ? "," : "") + Printable(strings[i]);
  return out + "]";
}

// Takes over the list: copies the texts out, then deletes each string and the array. A null list
// gives an empty result, and a count of zero or less frees the array alone. The list must not be
// used afterwards.
Strings Taken(ZELUnicodeString** list, int count) {
  Strings out;
  for (int i = 0; list && i < count; ++i) out.push_back(list[i] ? std::string(*list[i]) : "<null>");
  for (int i = 0; list && i < count; ++i) delete list[i];
  delete[] list;
  return out;
}

// The getters of every locked key, as the application calls them; "" when each gives the
// mandatory value.
std::string CheckGetters(ZELHVLSettings& s) {
  std::string problems;
  auto expect = [&](bool held, const std::string& what) {
    if (!held) problems += what + "; ";
  };
  expect(s.GetGroupInputOption() == 3, "GroupInputOption reads " + std::to_string(s.GetGroupInputOption()));
  expect(s.GetTMDeviationValue() == 0.25, "TMDeviation reads " + std::to_string(s.GetTMDeviationValue()));
  expect(s.IsWorkOnSupportSnapOn() == 0, "SnapMode reads " + std::to_string(s.IsWorkOnSupportSnapOn()));
  Strings labels = Taken(s.GetWorkOnSupport3DLabels(), 3);
  expect(labels == Strings{"P", "Q", "R"}, "the 3D labels read " + Joined(labels));
  // The count goes in by reference already holding a wrong number, since no locked list has 0 or 9
  // entries. A getter that leaves it untouched, or trusts it, gives a list of the wrong length. It
  // is set again before each call because the call before may have changed it.
  for (int assumed : {0, 9}) {
    int count = assumed;
    ZELUnicodeString** admin = s.GetAdminSectionNameList(count);
    Strings names = Taken(admin, count);
    expect(names == Strings{"a1", "a2"}, "the admin section names read " + Joined(names));
    count = assumed;
    ZELUnicodeString** user = s.GetUserSectionNameList(count);
    names = Taken(user, count);
    expect(names == Strings{"u1"}, "the user section names read " + Joined(names));
    ZELUnicodeString** favoriteNames = nullptr;
    ZELUnicodeString** favoriteQueries = nullptr;
    count = assumed;
    HRESULT status = s.GetSectionSearchFavorites(favoriteNames, favoriteQueries, count);
    // One count serves both lists, so the names and the queries must come back equally long. Both
    // are taken, and so freed, before the status is looked at.
    Strings n = Taken(favoriteNames, count), q = Taken(favoriteQueries, count);
    expect(status == S_OK && n == Strings{"n1", "n2"} && q == Strings{"q1", "q2"},
           "the favourites read " + Joined(n) + Joined(q) + (status == S_OK ? "" : " (E_FAIL)"));
  }
  for (const char* key : {"GroupInputOption", "AdminSectionNameList", "SectionSearchFavoritesQueries"}) {
    ZELSettingInfo info;
    expect(s.GetInfoKRTSetting(key, &info) == S_OK && s.IsLockedSetting(&info) == 1,
           std::string(key) + " is not reported locked");
  }
  return problems;
}

// The folders of one sequence; the mandatory and company folders are the administrator's.
struct Folders {
  // Everything lies below root, so removing root clears the sequence away. home is where settings
  // go when ZEL_USER_SETTINGS_PATH is unset; scratch holds the tool's dump and load files and the
  // report of a fresh application.
  std::string root, mandatory, company, user, other, home, scratch;
};

// The environment a process of the sequence starts with.
struct Environment {
  std::optional<std::string> user;   // ZEL_USER_SETTINGS_PATH; nullopt: unset
  std::optional<std::string> admin;  // ZEL_ADMIN_SETTINGS_PATH; nullopt: unset
  std::string Describe() const { return "user=" + user.value_or("(unset)") + " admin=" + admin.value_or("(unset)"); }
};

// Uses exactly two bytes, one for each variable. Two of the nine user choices give the plain user
// folder. An admin value of "" is set but empty, which Apply passes on as such, unlike the unset
// case.
Environment PickEnvironment(FuzzInput& in, const Folders& f) {
  Environment env;
  switch (in.Byte() % 9) {
    case 0: env.user = f.user; break;
    case 1: env.user = f.other; break;
    case 2: env.user = f.mandatory; break;
    case 3: env.user = f.company; break;
    case 4: env.user = f.user + "/./"; break;
    case 5: env.user = f.mandatory + "/sub"; break;
    case 6: env.user = f.root + "/to-mandatory"; break;  // a link the user made to the mandatory folder
    case 7: env.user = f.user; break;
    default: break;  // unset: HOME's folder
  }
  switch (in.Byte() % 6) {
    case 0: env.admin = f.company; break;
    case 1: env.admin = ""; break;
    case 2: env.admin = f.mandatory; break;
    case 3: env.admin = f.company + ":" + f.mandatory; break;
    case 4: env.admin = f.mandatory + ":" + f.company; break;
    default: break;  // unset: the built-in folder
  }
  // The company folder is an admin folder only where the variable names it; a user naming it
  // otherwise is stopped by its permissions, which the model (run by root) does not have.
  if (env.user == f.company && (!env.admin || env.admin->find(f.company) == std::string::npos)) env.admin = f.company;
  return env;
}

// Changes the environment of the whole process, so it is called only in a forked child, before
// that child makes its settings calls. The parent keeps its own environment for the steps that
// follow.
void Apply(const Environment& env, const Folders& f) {
  if (env.user)
    setenv("ZEL_USER_SETTINGS_PATH", env.user->c_str(), 1);
  else
    unsetenv("ZEL_USER_SETTINGS_PATH");
  if (env.admin)
    setenv("ZEL_ADMIN_SETTINGS_PATH", env.admin->c_str(), 1);
  else
    unsetenv("ZEL_ADMIN_SETTINGS_PATH");
  setenv("HOME", f.home.c_str(), 1);
  // With this unset, the configuration folder falls back to .config below HOME, the path OwnFolder
  // counts on; a value left over from the caller's session would lead out of the temporary tree.
  unsetenv("XDG_CONFIG_HOME");
}

// The user's own settings folder as a process with env finds it; an admin folder named there is
// not the user's to edit by hand, so edits then go to the user's usual folder.
std::string OwnFolder(const Environment& env, const Folders& f) {
  if (!env.user) return f.home + "/.config/zel/settings";
  if (*env.user == f.other) return f.other;
  // Covers the spelling with "/./", which is the same folder, and every choice that names an admin
  // folder, directly or through the link.
  return f.user;
}

// One time in four the word is up to 6 raw bytes, otherwise it comes from the table, which mixes
// numbers in several notations with entries of the locked lists. Raw bytes may hold a NUL: callers
// that pass c_str() or an argv pointer then hand over only the part before it, while Quoted writes
// it as \x00.
std::string RandomWord(FuzzInput& in) {
  static const char* const words[] = {"0", "1", "3", "-2", "7", "0.25", "0x10", "a1", "u1", "n1", "x", "", "2.5"};
  if (in.Byte() % 4 == 0) return in.Text(6);
  return words[in.Byte() % std::size(words)];
}

Strings RandomList(FuzzInput& in) {
  Strings list(in.Byte() % 4);
  for (std::string& word : list) word = RandomWord(in);
  return list;
}

// Quote and backslash get a backslash, and control and non-ASCII bytes become two hex digits, so
// the result stays on one line: the byte 0xE9 is written as \xe9.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A line of a settings file an ordinary user might write: an entry of any key with a value of
// any type, sometimes a "locked" that a user file may not carry, sometimes a broken line.
std::string RandomLine(FuzzInput& in) {
  const std::vector<const char*> keys = Keys();
  const std::string key = keys[in.Byte() % keys.size()];
  switch (in.Byte() % 8) {
    // Runs from -4 to 251, so it reaches negative sizes, the true list lengths and sizes far too
    // large.
    case 0: return key + " = int " + std::to_string(static_cast<int>(in.Byte()) - 4) + "\n";
    case 1: return key + " = short " + std::to_string(in.Byte() % 9) + "\n";
    case 2: return key + " = double 0.5\n";
    case 3: {
      std::string line = key + " = string";
      for (const std::string& word : RandomList(in)) line += " " + Quoted(word);
      return line + "\n";
    }
    case 4: return key + " = int 1 locked\n";
    case 5: return "broken line\n";
    case 6: return "# a comment\n";
    default: return key + " = string " + Quoted(RandomWord(in)) + " " + Quoted(RandomWord(in)) + "\n";
  }
}

std::string RandomFile(FuzzInput& in) {
  std::string text = in.Byte() % 2 ? "# zel-settings 1\n" : "";
  for (int lines = in.Byte() % 6; lines > 0; --lines) text += RandomLine(in);
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening a path follows a symbolic link and would overwrite its target, so a caller that wants a
// new file in place of a link has to remove the link first.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Everything in a folder and below it, with each file's bytes: what the administrator left.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Keyed by path, so an added, removed, renamed or rewritten file makes two snapshots differ;
  // times and permissions are not compared. A folder that cannot be opened gives an empty map,
  // which also differs from the first snapshot. Links to folders are recorded but not entered.
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    files[path] = it->is_regular_file() ? ReadAll(path) : std::string("(folder)");
  }
  return files;
}

// One library call of the running application, decoded from the step's bytes; its description.
std::string ApplicationCall(FuzzInput& in, ZELHVLSettings& s, ZELSettingRepository& repository) {
  const std::vector<const char*> keys = Keys();
  auto list = [&](Strings& texts, std::vector<ZELUnicodeString>& owned, std::vector<ZELUnicodeString*>& pointers) {
    texts = RandomList(in);
    // The vector gets its full size before any address is taken. Growing it after pointers was
    // filled would move the strings and leave the pointers dangling.
    owned.assign(texts.size(), ZELUnicodeString());
    for (std::size_t i = 0; i < texts.size(); ++i) owned[i] = texts[i].c_str();
    pointers.clear();
    for (ZELUnicodeString& string : owned) pointers.push_back(&string);
    pointers.push_back(nullptr);  // never read: a count is at most the list's length
  };
  // A count for a list of n: n, fewer, or below zero.
  auto countFor = [&](std::size_t n) {
    // For a list of 3 the four choices give -1, 2, 3 and 3; for an empty one -1, 0, 0 and 0.
    int choice = in.Byte() % 4;
    return choice == 0 ? -1 : choice == 1 && n > 0 ? static_cast<int>(n) - 1 : static_cast<int>(n);
  };
  Strings texts, others;
  std::vector<ZELUnicodeString> owned, otherOwned;
  std::vector<ZELUnicodeString*> pointers, otherPointers;
  // The choices 15 and 16 both fall to the default, so a batch or restore comes up twice as often
  // as any other single call.
  switch (in.Byte() % 17) {
    case 0: {
      // 0 to 8, which includes the locked value 3 as well as others.
      short value = static_cast<short>(in.Byte() % 9);
      s.SetGroupInputOption(value);
      return "SetGroupInputOption(" + std::to_string(value) + ")";
    }
    case 1: s.SetTMDeviationValue(0.5); return "SetTMDeviationValue(0.5)";
    case 2: {
      int value = in.Byte() % 2;
      s.SetWorkOnSupportSnap(value, in.Byte() % 2);
      return "SetWorkOnSupportSnap(" + std::to_string(value) + ")";
    }
    case 3: {
      // Initializers in braces are evaluated from left to right, so the same bytes give the same
      // three labels. Each temporary word lives until its label has been constructed from it.
      ZELUnicodeString labels[3] = {RandomWord(in).c_str(), RandomWord(in).c_str(), RandomWord(in).c_str()};
      ZELUnicodeString* entries[3] = {&labels[0], &labels[1], &labels[2]};
      s.SetWorkOnSupport3DLabels(entries);
      return "SetWorkOnSupport3DLabels";
    }
    case 4: {
      list(texts, owned, pointers);
      int count = countFor(texts.size());
      s.SetAdminSectionNameList(pointers.data(), count);
      return "SetAdminSectionNameList(" + Joined(texts) + ", " + std::to_string(count) + ")";
    }
    case 5: {
      list(texts, owned, pointers);
      int count = countFor(texts.size());
      s.SetUserSectionNameList(pointers.data(), count);
      return "SetUserSectionNameList(" + Joined(texts) + ", " + std::to_string(count) + ")";
    }
    case 6: {
      list(texts, owned, pointers);
      list(others, otherOwned, otherPointers);
      // The shorter list sets the limit, because one count covers both arrays: with 3 names and 1
      // query it is at most 1.
      int count = countFor(std::min(texts.size(), others.size()));
      s.SetSectionSearchFavorites(pointers.data(), otherPointers.data(), count);
      return "SetSectionSearchFavorites(" + Joined(texts) + ", " + Joined(others) + ", " + std::to_string(count) + ")";
    }
    case 7: {
      const char* key = keys[in.Byte() % keys.size()];
      int value = static_cast<int>(in.Byte()) - 3;
      repository.WriteSetting(key, &value, 1);
      return std::string("WriteSetting(") + key + ", " + std::to_string(value) + ")";
    }
    case 8: {
      const char* key = keys[in.Byte() % keys.size()];
      list(texts, owned, pointers);
      repository.WriteSetting(key, pointers.data(), static_cast<long>(texts.size()));
      return std::string("WriteSetting(") + key + ", " + Joined(texts) + ")";
    }
    case 9: {
      const char* key = keys[in.Byte() % keys.size()];
      repository.RemoveUserValue(key);
      return std::string("RemoveUserValue(") + key + ")";
    }
    case 10: s.Reset(); return "Reset";
    case 11: s.Rollback(); return "Rollback";
    case 12: s.Commit(); return "Commit";
    case 13: s.Save(); return "Save";
    case 14: repository.Refresh(nullptr, nullptr); return "Refresh";
    default: {
      // A batch or a restore of a few keys: what a module that keeps pairs together would call.
      ZELSettingBatch batch;
      std::string description;
      // One to three entries. The keys are drawn independently, so a batch can name the same key
      // twice, with an int and with strings.
      for (int n = 1 + in.Byte() % 3; n > 0; --n) {
        const char* key = keys[in.Byte() % keys.size()];
        if (in.Byte() % 2) {
          int value = in.Byte() % 5;
          batch.Add(key, &value, 1);
        } else {
          list(texts, owned, pointers);
          batch.Add(key, pointers.data(), static_cast<long>(texts.size()));
        }
        description += std::string(" ") + key;
      }
      bool restore = in.Byte() % 2;
      if (restore)
        repository.RestoreUserValues(batch, nullptr, nullptr);
      else
        repository.WriteSettings(batch);
      return (restore ? "RestoreUserValues" : "WriteSettings") + description;
    }
  }
}

void Quiet(const char*, void*) {}

// A frame is a 4-byte length in the machine's own byte order, then the bytes; both ends are the
// same program, so the order agrees. "abc" goes out as 7 bytes, an empty request as 4. A pipe may
// take part of the data, hence the loop, and a write interrupted by a signal is repeated.
bool WriteFrame(int fd, const std::string& bytes) {
  std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
  std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
  frame += bytes;
  const char* p = frame.data();
  std::size_t left = frame.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadFrame(int fd, std::string& bytes) {
  std::uint32_t length = 0;
  auto readExactly = [&](char* p, std::size_t left) {
    while (left > 0) {
      ssize_t n = read(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 means that the other end is closed. At the start of a frame this is how Serve
      // learns that the parent is done; in the middle of one the frame is given up as well.
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  };
  if (!readExactly(reinterpret_cast<char*>(&length), sizeof length)) return false;
  bytes.assign(length, '\0');
  return readExactly(bytes.data(), length);
}

// The running application: a child that takes a step's bytes, makes its call (none for an empty
// frame: only the check) and answers with the call's description and what its getters broke.
class Application {
 public:
  Application(const Environment& env, const Folders& folders) {
    int requests[2], replies[2];
    // On failure the descriptors stay -1, so the first Step returns false and PlayLockdown reports
    // that the application ended.
    if (pipe(requests) != 0 || pipe(replies) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // The child must drop its copy of the writing end. If it kept one, its read in Serve would
      // never see the end of the pipe, and the destructor would wait for it forever.
      close(requests[1]);
      close(replies[0]);
      Serve(env, folders, requests[0], replies[1]);
      // _exit skips the exit handlers and the destructors of static objects copied from the
      // parent; those are the parent's to run.
      _exit(0);
    }
    close(requests[0]);
    // With this copy open, a child that died would leave ReadFrame blocked in the parent instead
    // of returning false.
    close(replies[1]);
    to_ = requests[1];
    from_ = replies[0];
  }
  ~Application() {
    // Closing the request pipe comes before the wait, since that is what ends the child's loop.
    // The wait then collects the child, so that no zombie is left, and is repeated when a signal
    // interrupts it.
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    while (pid_ > 0 && waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The call's description and the getters' problems ("" when they held).
  bool Step(const std::string& bytes, std::string& description, std::string& problem) {
    // Sends one request and blocks until its reply is there. The reply is the description, a
    // newline and the problems: "Reset\n" means that the getters held. On false the two outputs
    // are not set.
    std::string reply;
    if (!WriteFrame(to_, bytes) || !ReadFrame(from_, reply)) return false;
    std::size_t cut = reply.find('\n');
    description = reply.substr(0, cut);
    problem = cut == std::string::npos ? "" : reply.substr(cut + 1);
    return true;
  }

 private:
  static void Serve(const Environment& env, const Folders& folders, int in, int out) {
    // The environment is in place before the first library call, so the settings objects are
    // created under it. They are then kept for all requests, so state held in memory carries over
    // from step to step, unlike in FreshApplication.
    Apply(env, folders);
    ZELSetDiagnosticHandler(&Quiet, nullptr);
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ZELSettingRepository* repository =
        ZELSettingRepository::GetRepository("Velmora", 0, ZELSettingRepository::UserAccess, nullptr);
    std::string request;
    while (ReadFrame(in, request)) {
      std::string description = "check";
      if (!request.empty()) {
        FuzzInput step(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
        description = ApplicationCall(step, *settings, *repository);
      }
      if (!WriteFrame(out, Printable(description) + "\n" + CheckGetters(*settings))) break;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Runs body in a fresh child process with env; its exit status (0 when body returned 0).
int InChild(const Environment& env, const Folders& folders, const std::string& output,
            const std::function<int()>& body) {
  // The child flushes its stdio buffers before it leaves. Text still pending here would be copied
  // by the fork and written a second time, into the child's output.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // Without an output path, standard output goes to /dev/null like standard error. With one, the
    // file is emptied first, so an older report or dump does not linger behind a shorter one.
    int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(null, 2);
    Apply(env, folders);
    int status = body();
    // _exit writes out no buffers, so both the stream and the stdio output must be flushed by
    // hand, or the report would be lost.
    std::cout.flush();
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  // The fuzzer's timer signal interrupts the wait: wait again.
  pid_t waited = -1;
  while (pid > 0 && (waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (pid < 0 || waited != pid) return -1;
  // A child ended by a signal gives 128 plus its number, as shells do: an abort, signal 6, gives
  // 134. The -1 above stands for a fork or a wait that failed.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A fresh application's getters: 0 when they held; the problems go to problemFile.
std::string FreshApplication(const Environment& env, const Folders& folders) {
  const std::string report = folders.scratch + "/fresh.txt";
  int status = InChild(env, folders, report, [] {
    ZELSetDiagnosticHandler(&Quiet, nullptr);
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    if (!settings) {
      std::cout << "no controller";
      return 1;
    }
    std::string problems = CheckGetters(*settings);
    std::cout << problems;
    return problems.empty() ? 0 : 1;
  });
  if (status == 0) return "";
  // Status 1 is the body's own verdict, with its reasons in the report file. Other values mean
  // that the child did not get that far, so the number itself is reported: a segmentation fault
  // shows as 139.
  return "a fresh application: " + (status == 1 ? ReadAll(report) : "exit status " + std::to_string(status));
}

// A run of the tool, as a new process: its description.
std::string ToolRun(FuzzInput& in, const Environment& env, const Folders& f) {
  const std::vector<const char*> keys = Keys();
  const std::string dump = f.scratch + "/dump.settings";
  const std::string file = f.scratch + "/load.settings";
  // The first argument stands for the program's name, as in any argv; the command is args[1].
  Strings args{"zelsettings"};
  std::string output;
  switch (in.Byte() % 7) {
    case 0:
    case 1: {
      args.push_back("set");
      const char* key = keys[in.Byte() % keys.size()];
      if (std::string(key) == "Custom") args.insert(args.end(), {"--type", "string"});
      args.push_back(key);
      // A catalogue key with a count of 3 gets its three words. Any other key gets one or two, so
      // some commands carry more words than the key takes. Custom may have no entry, so the lookup
      // is tested before count is read.
      int words = zel::settings::FindEntry(key) && zel::settings::FindEntry(key)->count == 3 ? 3 : 1 + in.Byte() % 2;
      for (int i = 0; i < words; ++i) args.push_back(RandomWord(in));
      break;
    }
    case 2: args.insert(args.end(), {"load", in.Byte() % 2 ? dump : file}); break;
    case 3: args.push_back("reset"); break;
    case 4: args.insert(args.end(), {"reset", keys[in.Byte() % keys.size()]}); break;
    case 5:
      args.push_back("dump");
      output = dump;
      break;
    default: args.push_back("check"); break;
  }
  // Only the load file is written anew. A load of the dump takes whatever an earlier dump step
  // left, and when there was none the tool is given a path that does not exist.
  if (args[1] == "load" && args[2] == file) WriteAll(file, RandomFile(in));
  // The exit status goes into the description and is not judged here: the tool may refuse a
  // command. What counts is whether the locked values hold afterwards.
  int status = InChild(env, f, output, [&] {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return zelsettings::RunTool(static_cast<int>(args.size()), argv.data());
  });
  std::string description;
  for (std::size_t i = 1; i < args.size(); ++i) description += (i > 1 ? " " : "") + Printable(args[i]);
  return "zelsettings " + description + " (exit " + std::to_string(status) + ")";
}

// An edit of the user's own files and folders, by hand.
std::string FileEdit(FuzzInput& in, const Environment& env, const Folders& f) {
  const std::string folder = OwnFolder(env, f);
  const std::string file = folder + "/Velmora.settings";
  std::error_code error;
  // An ordinary user cannot write in the administrator's folders: through a link they made to
  // one, a write is refused as the system would refuse it.
  const std::string resolved = fs::weakly_canonical(file, error).string();
  // The admin folder is resolved as well, since the temporary folder may itself lie behind a link.
  // The added "/" keeps a sibling whose name merely begins the same, such as "company2" beside
  // "company", from matching.
  for (const std::string& admin : {f.mandatory, f.company})
    if (resolved.rfind(fs::weakly_canonical(admin, error).string() + "/", 0) == 0) {
      // Takes the byte that the switch below would have taken for its choice.
      in.Byte();
      // The user's own link goes; what it pointed to stays.
      const std::string link = fs::is_symlink(file) ? file : folder;
      fs::remove(link, error);
      return "remove the link " + link;
    }
  switch (in.Byte() % 7) {
    case 0:
    case 1: {
      fs::create_directories(folder, error);
      fs::remove(file, error);
      WriteAll(file, RandomFile(in));
      return "write " + file;
    }
    case 2: {
      fs::create_directories(folder, error);
      std::ofstream(file, std::ios::app) << RandomLine(in);
      return "append a line to " + file;
    }
    case 3: fs::remove(file, error); return "remove " + file;
    // remove_all does not follow links: when the folder is one, only the link is deleted.
    case 4: fs::remove_all(folder, error); return "remove the folder " + folder;
    case 5:
      fs::create_directories(folder, error);
      fs::remove(file, error);
      fs::create_symlink(f.mandatory + "/Velmora.settings", file, error);
      return "link " + file + " to the mandatory file";
    default:
      fs::remove_all(folder, error);
      // Only the parent is created, because the link needs the folder's own name to be free.
      fs::create_directories(fs::path(folder).parent_path(), error);
      fs::create_directory_symlink(f.mandatory, folder, error);
      return "link the folder " + folder + " to the mandatory folder";
  }
}

// mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the pattern.
// An unset or empty TMPDIR means /tmp; failure gives an empty string, which PlayLockdown turns
// into a problem.
std::string MakeRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zel-lockdown-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

}  // namespace

LockdownRun PlayLockdown(const std::uint8_t* data, std::size_t size, int maxSteps) {
  LockdownRun run;
  Folders f;
  f.root = MakeRoot();
  if (f.root.empty()) {
    run.problem = "cannot make a temporary folder";
    return run;
  }
  f.mandatory = f.root + "/mandatory";
  f.company = f.root + "/company";
  f.user = f.root + "/user";
  f.other = f.root + "/other";
  f.home = f.root + "/home";
  f.scratch = f.root + "/scratch";
  for (const std::string* folder : {&f.mandatory, &f.company, &f.user, &f.other, &f.home, &f.scratch})
    fs::create_directories(*folder);
  std::error_code error;
  fs::create_directory_symlink(f.mandatory, f.root + "/to-mandatory", error);

  FuzzInput in(data, size);
  WriteAll(f.mandatory + "/Velmora.settings", kLockdowns[in.Byte() % std::size(kLockdowns)]);
  WriteAll(f.company + "/Velmora.settings", kCompany);
  // Taken once both files are written and before any child starts, so every later difference comes
  // from a step.
  const auto mandatory = Snapshot(f.mandatory), company = Snapshot(f.company);
  // Comes before the first fork: the children start as copies of this process and so inherit what
  // is set here.
  zel::testing::SetMandatorySettingsFolder(f.mandatory.c_str());

  Environment env = PickEnvironment(in, f);
  auto application = std::make_unique<Application>(env, f);
  std::deque<std::string> trace{"start: " + env.Describe()};
  // Input that runs out does not end the sequence: the bytes then read as 0, and each further step
  // is SetGroupInputOption(0). The step that finds a problem is counted too, because the increment
  // runs before the condition stops the loop.
  for (; run.steps < maxSteps && run.problem.empty(); ++run.steps) {
    std::string step, problem;
    std::string request;  // empty: the application only checks
    const int kind = in.Byte() % 10;
    if (kind < 4) {
      // A call always takes 24 bytes, however few it decodes, so the steps after it start at the
      // same place in the input. The request is never empty, which would mean a mere check.
      for (int i = 0; i < 24; ++i) request += static_cast<char>(in.Byte());
    } else if (kind < 7) {
      step = ToolRun(in, env, f);
    } else if (kind < 9) {
      step = FileEdit(in, env, f);
    } else {
      env = PickEnvironment(in, f);
      // The old child has to be gone before the new one is forked. Otherwise the new child would
      // inherit the writing end of the old request pipe, the old child would never see its end,
      // and the destructor would wait without end.
      application.reset();
      application = std::make_unique<Application>(env, f);
      step = "restart: " + env.Describe();
    }
    std::string call;
    // Runs after every kind of step, with an empty request unless the step was a call. So the
    // running application is also checked after the tool or an edit changed files beneath it.
    if (!application->Step(request, call, problem)) problem = "the application ended";
    if (!request.empty()) step = call;
    if (problem.empty())
      problem = FreshApplication(env, f);
    else
      problem = "the running application: " + problem;
    if (problem.empty() && (Snapshot(f.mandatory) != mandatory || Snapshot(f.company) != company))
      problem = "an admin folder changed";
    trace.push_back(std::to_string(run.steps + 1) + ": " + step);
    // Keeps the last 12 lines for the report; the start line is dropped at the twelfth step.
    if (trace.size() > 12) trace.pop_front();
    if (!problem.empty()) {
      run.problem = problem + "\nafter:\n";
      for (const std::string& line : trace) run.problem += "  " + line + "\n";
    }
  }
  // The child is ended before its folders are removed. The null then takes back the folder set
  // above, whose path is about to vanish, so that the next sequence in this process starts from
  // the same state.
  application.reset();
  zel::testing::SetMandatorySettingsFolder(nullptr);
  fs::remove_all(f.root, error);
  return run;
}

std::string CheckLockdown(const std::uint8_t* data, std::size_t size) { return PlayLockdown(data, size, 24).problem; }

}  // namespace zel::fuzz

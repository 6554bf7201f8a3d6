/*
 * Decodes a byte string into temporary admin and user folders and up to 64 operations on a
 * repository, and plays them on a RepositoryModel too. Run holds both sides: Setup writes the same
 * text to disk and into the model, Step draws one operation, and Go then compares the invariants
 * and the visible state of the keys. A mismatch throws Failed through Require, and
 * CheckRepositoryOps returns its text. After a successful save the user file, the admin folders
 * and a freshly opened repository are compared as well. The model must be updated in the same step
 * as the repository, or the next comparison fails.
 */
#include "repository_ops_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "ZELSettingDiagnostics.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "fault_env.h"
#include "fuzz_input.h"
#include "repository_model.h"
#include "settings_file_format.h"
#include "zel_test_seams.h"

namespace zel::fuzz {

namespace {

namespace fs = std::filesystem;
using settings::ValueType;
using Repo = std::unique_ptr<ZELSettingRepository>;

// CheckUserFolder spells out the file names built from this name, so the two must change together.
constexpr const char* kName = "Velmora";
constexpr int kMaxSteps = 64;

// Not derived from std::exception and caught by type in CheckRepositoryOps, so another exception
// is not mistaken for a failed check and passes through to the caller.
struct Failed {
  std::string what;
};

void Require(bool condition, const std::string& what) {
  if (!condition) throw Failed{what};
}

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zel-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place and needs a terminated, writable string, hence
    // the copy into a buffer.
    buffer.push_back('\0');
    Require(mkdtemp(buffer.data()) != nullptr, "cannot make a temporary folder");
    path_ = buffer.data();
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives nullopt and an empty one an empty string, a difference CheckFile relies
  // on when it compares a file before and after.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  Require(static_cast<bool>(out), "cannot write " + path);
}

// Every name under a folder with its content, to prove that nothing there changed.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> result;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    result[it->path()] = it->is_regular_file() ? ReadBytes(it->path()).value_or("<unreadable>") : "<folder>";
  return result;
}

std::string Text(const Value& value) {
  std::string text;
  settings::AppendValueText(text, value);
  return settings::Printable(text);
}

// Diagnostics go to a terminal or a log: each must be one printable line.
struct DiagnosticCheck {
  std::string problem;
  std::string last;  // to explain a failed step
  static void Sink(const char* message, void* context) {
    auto* self = static_cast<DiagnosticCheck*>(context);
    // Kept before the early return below, so last is the newest message even after a problem was
    // found; the failing save step reads it. problem keeps the first finding.
    self->last = message ? message : "";
    if (!self->problem.empty()) return;
    if (!message || !*message) self->problem = "an empty diagnostic";
    // The cast makes bytes from 0x80 up count as large, so UTF-8 text passes; as a signed char
    // they would be negative and fall under 0x20.
    for (const char* p = message; p && *p; ++p)
      if ((static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) && self->problem.empty())
        self->problem = "a control byte in the diagnostic '" + settings::Printable(message) + "'";
  }
};

class ScopedDiagnostics {
 public:
  explicit ScopedDiagnostics(DiagnosticCheck& check)
      : previous_(ZELSetDiagnosticHandler(&DiagnosticCheck::Sink, &check)) {}
  ~ScopedDiagnostics() { ZELSetDiagnosticHandler(previous_, nullptr); }

 private:
  ZELDiagnosticHandler previous_;
};

// A file call of the repository's Env made to fail for one save; disarmed whatever happens.
class ScopedFileFailure {
 public:
  ScopedFileFailure(zel::testing::FaultEnv& env, int nth, int error) : env_(env) { env_.FailCall(nth, error); }
  ~ScopedFileFailure() { env_.FailCall(0, 0); }
  ScopedFileFailure(const ScopedFileFailure&) = delete;
  ScopedFileFailure& operator=(const ScopedFileFailure&) = delete;

 private:
  zel::testing::FaultEnv& env_;
};

// Picks the WriteSetting overload for the value's type, so a model Value reaches the repository
// through the typed arrays an application passes. The status is the repository's, and a type
// outside the four gives -1, which callers take as a refusal.
long WriteValue(ZELSettingRepository& repo, const std::string& key, const Value& value) {
  const char* k = key.c_str();
  long n = value.count();
  switch (value.type()) {
    case ValueType::Int: {
      std::vector<int> v;
      for (std::uint32_t i = 0; i < value.count(); ++i) v.push_back(static_cast<int>(value.IntAt(i)));
      return repo.WriteSetting(k, v.data(), n);
    }
    case ValueType::Short: {
      std::vector<short> v;
      for (std::uint32_t i = 0; i < value.count(); ++i) v.push_back(static_cast<short>(value.IntAt(i)));
      return repo.WriteSetting(k, v.data(), n);
    }
    case ValueType::Double: {
      std::vector<double> v;
      for (std::uint32_t i = 0; i < value.count(); ++i) v.push_back(value.DoubleAt(i));
      return repo.WriteSetting(k, v.data(), n);
    }
    case ValueType::String: {
      std::vector<ZELUnicodeString> strings;
      value.ForEachString([&](std::string_view s) { strings.emplace_back(std::string(s).c_str()); });
      std::vector<const ZELUnicodeString*> pointers;
      // The pointers are taken once strings has its final size; taken while it grows, a
      // reallocation would leave the earlier ones dangling.
      for (const ZELUnicodeString& s : strings) pointers.push_back(&s);
      return repo.WriteSetting(k, pointers.data(), n);
    }
  }
  return -1;
}

// Element i of a stored value as T, when the conversion is exact.
template <class T>
bool Exact(const Value& value, std::uint32_t i, T& out) {
  if (value.type() == ValueType::String) return false;
  double d = value.type() == ValueType::Double ? value.DoubleAt(i) : static_cast<double>(value.IntAt(i));
  if constexpr (std::is_same_v<T, double>) {
    out = d;
    return true;
  } else {
    // The range is tested before the cast, since casting a double that does not fit is undefined.
    // For short, 2.0 gives 2, while 2.5, 70000 and NaN are refused.
    if (std::isnan(d) || d < std::numeric_limits<T>::min() || d > std::numeric_limits<T>::max() || std::trunc(d) != d)
      return false;
    out = static_cast<T>(d);
    return true;
  }
}

// Compares bytes because a NaN must equal itself and -0.0 must differ from 0.0; == gives the
// opposite in both cases.
template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;  // NOLINT(bugprone-suspicious-memory-comparison): bits, not values
}

template <class T>
void CheckNumberRead(ZELSettingRepository& repo, const RepositoryModel& model, const std::string& key, long count) {
  T sentinel;
  std::memset(&sentinel, 0x5A, sizeof sentinel);
  T got[8], expected[8];
  for (int i = 0; i < 8; ++i) got[i] = expected[i] = sentinel;
  long status = repo.ReadSetting(key.c_str(), got, count);
  const Value* value = model.Resolve(key);
  bool ok = value != nullptr;
  if (value) {
    std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(count), value->count());
    // Converted apart from expected, so a failure at a later element leaves no earlier one in the
    // expectation.
    T converted[8];
    for (std::uint32_t i = 0; i < n && ok; ++i) ok = Exact(*value, i, converted[i]);
    if (ok) std::copy(converted, converted + n, expected);
  }
  std::string what = "read of " + key + " as " + std::to_string(sizeof(T)) + "-byte numbers, count " +
                     std::to_string(count) + " (stored: " + (value ? Text(*value) : "nothing") + ")";
  Require((status == 0) == ok, what + ": status " + std::to_string(status));
  for (int i = 0; i < 8; ++i) Require(SameBits(got[i], expected[i]), what + ": element " + std::to_string(i));
}

void CheckStringRead(ZELSettingRepository& repo, const RepositoryModel& model, const std::string& key, long count,
                     std::uint8_t nullMask) {
  const char* sentinel = "\x01unchanged";
  ZELUnicodeString slots[8];
  ZELUnicodeString* pointers[8];
  for (int i = 0; i < 8; ++i) {
    slots[i] = sentinel;
    // Bit i of the mask makes pointer i null: 5 gives null pointers at 0 and 2. A null pointer
    // does not fail a read; its slot must just stay at the sentinel.
    pointers[i] = (nullMask >> i & 1) ? nullptr : &slots[i];
  }
  long status = repo.ReadSetting(key.c_str(), pointers, count);
  const Value* value = model.Resolve(key);
  std::string what = "read of " + key + " as strings, count " + std::to_string(count) +
                     " (stored: " + (value ? Text(*value) : "nothing") + ")";
  std::uint32_t n = value ? std::min<std::uint32_t>(static_cast<std::uint32_t>(count), value->count()) : 0;
  // With count 0 there is nothing to convert, so reading a stored number as strings succeeds.
  bool ok = value && (value->type() == ValueType::String || n == 0);
  Require((status == 0) == ok, what + ": status " + std::to_string(status));
  for (std::uint32_t i = 0; i < 8; ++i) {
    std::string expected = sentinel;
    if (ok && i < n && pointers[i]) expected = value->StringAt(i);
    Require(expected == slots[i].ConvertToChar(), what + ": string " + std::to_string(i));
  }
}

// Compares the two ways to ask where a key's value comes from, GetInfo and GetProvenance, with the
// model and so with each other. The admin part is compared even while the user's entry hides it,
// since GetInfo reports the admin value separately.
void CheckInfo(ZELSettingRepository& repo, const RepositoryModel& model, const std::string& key,
               const std::vector<std::string>& adminFiles, const std::string& when) {
  ZELSettingInfo info;
  Require(repo.GetInfo(key.c_str(), &info) == 0, "GetInfo of the valid key " + key + " failed");
  char lock = '?';
  ZELSettingOrigin origin;
  info.GetLock(lock);
  info.GetOrigin(origin);
  RepositoryModel::Origin from;
  model.Resolve(key, &from);
  const ModelAdminEntry* admin = model.AdminValue(key);
  Require(lock == (admin && admin->locked ? 'L' : 'V'),
          when + ": GetInfo of " + key + ": lock " + std::string(1, lock));
  // Compares numbers across two enums, so Origin in the model must keep the numeric values of
  // ZELSettingOrigin.
  Require(static_cast<int>(origin) == static_cast<int>(from), when + ": GetInfo of " + key + ": origin");
  ZELUnicodeString adminValue, adminFile;
  int line = -1;
  bool hasValue = info.GetAdminValue(adminValue) == 0;
  Require(hasValue == (admin != nullptr) && (info.GetAdminFile(adminFile) == 0) == hasValue &&
              (info.GetAdminLine(line) == 0) == hasValue,
          when + ": GetInfo of " + key + ": admin value present " + std::to_string(hasValue));
  // The provenance says the same, and names the deciding layer.
  ZELSettingProvenance provenance;
  ZELUnicodeString current;
  const Value* resolved = model.Resolve(key);
  long status = repo.GetProvenance(ZELSettingKey(key.c_str()), &provenance, &current);
  Require(status == (resolved ? 0 : 1) && static_cast<int>(provenance.origin) == static_cast<int>(from) &&
              provenance.locked == (admin && admin->locked ? 1 : 0) &&
              provenance.count == (resolved ? static_cast<long>(resolved->count()) : 0),
          when + ": GetProvenance of " + key + ": status " + std::to_string(status));
  Require(!resolved || Text(*resolved) == settings::Printable(current.ConvertToChar()),
          when + ": GetProvenance of " + key + ": value");
  const int layer = from == RepositoryModel::Origin::Admin  ? (admin ? admin->layer : -99)
                    : from == RepositoryModel::Origin::User ? ZELSettingRepository::ZEL_USER_LAYER
                                                            : ZELSettingRepository::ZEL_NO_LAYER;
  Require(provenance.layer == layer && (from != RepositoryModel::Origin::Admin || provenance.line == admin->line),
          when + ": GetProvenance of " + key + ": layer " + std::to_string(provenance.layer));
  if (!admin) return;
  std::string text;
  settings::AppendValueText(text, admin->value);
  Require(text == adminValue.ConvertToChar(),
          when + ": GetInfo of " + key + ": admin value " + settings::Printable(text));
  Require(adminFiles[static_cast<std::size_t>(admin->layer)] == adminFile.ConvertToChar() && line == admin->line,
          when + ": GetInfo of " + key + ": admin file and line");
}

// The repository's own invariants: its flags against their lists, its key index, what it knows
// of the user file.
void CheckInvariants(const ZELSettingRepository& repo, const std::string& when) {
  std::string problem = zel::testing::RepositoryInvariantProblem(repo);
  Require(problem.empty(), when + ": " + problem);
}

// Every key resolves as the model says, in the user's layer too; the key list agrees.
void CheckState(ZELSettingRepository& repo, const RepositoryModel& model, const std::vector<std::string>& pool,
                const std::vector<std::string>& adminFiles, const std::string& when) {
  // The pool is added so that keys the model knows nothing of are asked for as well and must come
  // back as absent.
  std::set<std::string> keys = model.Keys();
  keys.insert(pool.begin(), pool.end());
  std::vector<std::string> resolved;
  for (const std::string& key : keys) {
    ZELUnicodeString text;
    int line = -1, locked = -1;
    const Value* value = model.Resolve(key);
    long status = repo.DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_CURRENT_VALUE, text, &line, &locked);
    const ModelAdminEntry* lock = model.Locking(key);
    std::string expected = value ? Text(*value) : "nothing";
    std::string got = status == 0 ? settings::Printable(text.ConvertToChar()) : "nothing";
    Require(got == expected, when + ": " + key + (lock ? " (locked)" : "") + " is " + got + ", expected " + expected);
    if (lock) Require(locked == 1 && line == lock->line, when + ": " + key + " lost its lock");
    if (value) resolved.push_back(key);

    std::optional<Value> user = model.UserEntry(key);
    // A user entry that follows the administrator must read as absent here, though the key above
    // still has a value.
    status = repo.DescribeEntry(key.c_str(), ZELSettingRepository::ZEL_USER_LAYER, text);
    expected = user ? Text(*user) : "nothing";
    got = status == 0 ? settings::Printable(text.ConvertToChar()) : "nothing";
    Require(got == expected, when + ": the user's " + key + " is " + got + ", expected " + expected);
    CheckInfo(repo, model, key, adminFiles, when);
  }
  std::vector<std::string> listed;
  repo.ListKeys([](const char* key, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(key); },
                &listed);
  // Built in the order of a std::set, so ListKeys must return the keys sorted and without
  // duplicates. A key that only the file holds, saved by another process and not merged yet, must
  // not be listed.
  std::vector<std::string> expectedList;
  for (const std::string& key : model.Keys())
    if (model.Resolve(key)) expectedList.push_back(key);
  Require(listed == expectedList, when + ": ListKeys gives other keys");
}

// Owns one played input. in_ is consumed in order by Setup and Step, so adding, dropping or moving
// a draw changes what stored inputs play.
class Run {
 public:
  Run(const std::uint8_t* data, std::size_t size) : in_(data, size) {}

  void Go() {
    Setup();
    CheckInvariants(*repo_, "after opening");
    CheckState(*repo_, model_, pool_, adminFiles_, "after opening");
    for (int step = 0; step < kMaxSteps && !in_.Done(); ++step) {
      std::string name = Step();
      if (trace_) std::fprintf(stderr, "step %d: %s\n", step, name.c_str());
      const std::string when = "after step " + std::to_string(step) + " (" + name + ")";
      CheckInvariants(*repo_, when);
      CheckState(*repo_, model_, pool_, adminFiles_, when);
      Require(diagnostics_.problem.empty(),
              "step " + std::to_string(step) + " (" + name + "): " + diagnostics_.problem);
    }
    Require(Snapshot(adminRoot_) == adminBefore_, "an admin folder was written");
  }

 private:
  std::string KeyChoice() {
    std::uint8_t b = in_.Byte();
    // The pool has six keys, so 0 to 5 pick from it (9 gives 1, the key B) and 6 or 7 take a
    // second byte to pick among the keys the model holds, such as ones read from junk text.
    if (b % 8 < pool_.size()) return pool_[b % 8];
    std::set<std::string> keys = model_.Keys();
    if (keys.empty()) return pool_[0];
    auto it = keys.begin();
    std::advance(it, in_.Byte() % keys.size());
    return *it;
  }

  std::string EntryLines(bool admin) {
    std::string text;
    for (int n = in_.Byte() % 5; n > 0; --n) {
      std::string key = pool_[in_.Byte() % pool_.size()];
      Value value = in_.ValueOf(in_.Type());
      // The byte is drawn before admin is looked at, so both kinds of file consume the same input.
      // An admin entry is locked for one byte value in four.
      bool locked = (in_.Byte() & 3) == 0 && admin;
      settings::AppendEntryLine(text, key, value, locked);
    }
    return text + in_.Text(64);  // junk, comments, duplicates, or more good lines
  }

  void Setup() {
    pool_ = {"A", "B", "Snap-Mode", "x.y_z", "0", std::string(settings::kMaxKeyLength, 'L')};
    adminRoot_ = root_.path() + "/admin";
    userFolder_ = root_.path() + "/user";
    userFile_ = userFolder_ + "/" + kName + ".settings";
    fs::create_directory(adminRoot_);
    // Bits 0 and 1 give the number of admin layers, bit 2 asks for a user file and bit 3 leaves
    // out the user folder. 6 gives two layers and a user file; 13 gives one layer and no user
    // folder, so bit 2 has no effect.
    std::uint8_t flags = in_.Byte();
    std::string adminPath;
    for (int layer = 0; layer < (flags & 3); ++layer) {
      std::string folder = adminRoot_ + "/" + std::to_string(layer);
      std::string file = folder + "/" + kName + ".settings";
      // Recorded even when the file will not exist, because CheckInfo indexes this list by layer
      // number.
      adminFiles_.push_back(file);
      adminPath += (layer ? ":" : "") + folder;
      switch (in_.Byte() % 8) {
        case 0: break;                                // the folder does not exist
        case 1: fs::create_directories(file); break;  // unreadable: a folder in place of the file
        default: {
          fs::create_directory(folder);
          std::string text = EntryLines(true);
          WriteBytes(file, text);
          model_.AddAdminText(text, layer);
        }
      }
    }
    if (!(flags & 8)) fs::create_directory(userFolder_);
    if ((flags & 12) == 4) {
      std::string text = EntryLines(false);
      WriteBytes(userFile_, text);
      model_.LoadUserFile(text);
    }
    // Open reads adminPath_, so it is set first. The snapshot is taken before the repository
    // opens, so a write during opening shows as well.
    adminPath_ = adminPath;
    adminBefore_ = Snapshot(adminRoot_);
    repo_ = Open(&faults_);
  }

  // A repository on the run's folders; with env, its calls go through that Env (the one under
  // test does: its saves are made to fail).
  Repo Open(zel::io::Env* env = nullptr) {
    zel::testing::RepositoryOptions options;
    options.env = env;
    Repo repo(zel::testing::OpenIsolatedRepository(kName, userFolder_.c_str(), adminPath_.c_str(), options));
    Require(repo != nullptr, "cannot open the repository");
    return repo;
  }

  std::set<std::string> UserFolderNames() {
    std::set<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(userFolder_, error); !error && it != fs::directory_iterator();
         it.increment(error))
      names.insert(it->path().filename());
    return names;
  }

  // Only the user file, its lock, copies of a file with bad lines and what was there before
  // (a save that could not remove a temporary file leaves it to the next one).
  void CheckUserFolder(const std::string& when, const std::set<std::string>& before = {}) {
    for (const std::string& name : UserFolderNames()) {
      bool expected = name == "Velmora.settings" || name == "Velmora.settings.lock" ||
                      name.rfind("Velmora.settings.bad-", 0) == 0 || before.contains(name);
      Require(expected, when + ": left " + name + " in the user folder");
    }
  }

  // The file holds what the model says; when rewritten, exactly the user's layer, sorted.
  void CheckFile(const std::optional<std::string>& before, bool rewritten, const std::string& when) {
    std::optional<std::string> now = ReadBytes(userFile_);
    if (rewritten)
      Require(now == UserFileText(model_.file),
              when + ": the file is not the user's layer: " + settings::Printable(now.value_or("<missing>")));
    else
      Require(now == before, when + ": the file changed though nothing was written");
    std::map<std::string, Value> entries;
    // A file left alone may hold comments or bad lines, so its entries are compared by parsing; a
    // missing file counts as empty.
    for (auto& [key, entry] : ParseFileText(now.value_or(""), false).entries) entries.emplace(key, entry.value);
    Require(entries == model_.file, when + ": the file holds other entries than expected");
  }

  // before is the file's content from ahead of the repository's save. The model saves here, so
  // this runs once for each successful save.
  void SaveSucceeded(const std::optional<std::string>& before, bool injected) {
    bool rewritten = model_.Save();
    CheckFile(before, rewritten, "save");
    // A call made to fail may leave a temporary file behind. The next plain save passes no list of
    // earlier names, so it must have cleared that file.
    if (!injected) CheckUserFolder("save");
    Require(Snapshot(adminRoot_) == adminBefore_, "a save wrote into an admin folder");
    // What was in memory comes back from the file (all but the defaults, which are never saved).
    Repo again = Open();
    CheckInvariants(*again, "reopened after a save");
    // A copy is reopened, since model_ must keep its defaults and its rollback point for the
    // running repository.
    RepositoryModel reopened = model_;
    reopened.Reopen();
    CheckState(*again, reopened, pool_, adminFiles_, "reopened after a save");
  }

  std::string Step() {
    // Three of the fifteen values write, so plain writes come up more often than the other
    // operations. The returned name goes into the messages of the checks Go makes next.
    switch (in_.Byte() % 15) {
      case 0:
      case 1:
      case 2: {
        std::string key = KeyChoice();
        Value value = in_.ValueOf(in_.Type());
        long status = WriteValue(*repo_, key, value);
        long expected = model_.Write(key, value, false);
        Require((status == 0) == (expected == 0),
                "write of " + key + " = " + Text(value) + ": status " + std::to_string(status));
        return "write";
      }
      case 3: {
        // A default, as building the controller writes: only for a key that resolves to nothing.
        std::string key = KeyChoice();
        Value value = in_.ValueOf(in_.Type());
        repo_->BeginDefaultValues();
        long status = WriteValue(*repo_, key, value);
        repo_->EndDefaultValues();
        long expected = model_.Write(key, value, true);
        Require((status == 0) == (expected == 0), "default write of " + key + ": status " + std::to_string(status));
        return "default write";
      }
      case 4: {
        // The admin value of a key written by the user: the user's entry goes.
        std::string key = KeyChoice();
        const ModelAdminEntry* admin = model_.AdminValue(key);
        if (!admin) return "admin-value write skipped";
        Value value = admin->value;
        long status = WriteValue(*repo_, key, value);
        Require((status == 0) == (model_.Write(key, value, false) == 0), "write of the admin value of " + key);
        return "admin-value write";
      }
      case 5: {
        std::string key = KeyChoice();
        long count = static_cast<long>(in_.Count());
        // The type asked for is drawn apart from the stored one, so conversions and refused reads
        // are played too.
        switch (in_.Type()) {
          case ValueType::Int: CheckNumberRead<int>(*repo_, model_, key, count); break;
          case ValueType::Short: CheckNumberRead<short>(*repo_, model_, key, count); break;
          case ValueType::Double: CheckNumberRead<double>(*repo_, model_, key, count); break;
          case ValueType::String: CheckStringRead(*repo_, model_, key, count, in_.Byte()); break;
        }
        return "read";
      }
      case 6:
        Require(repo_->Commit() == 0, "commit failed");
        model_.Commit();
        return "commit";
      case 7:
        Require(repo_->Rollback() == 0, "rollback failed");
        model_.Rollback();
        return "rollback";
      case 8:
        Require(repo_->ResetToAdminValues() == 0, "reset failed");
        model_.ResetToAdminValues();
        return "reset";
      case 9: {
        std::optional<std::string> before = ReadBytes(userFile_);
        long status = repo_->SaveRepository();
        Require(status == 0, "save failed with " + std::to_string(status));
        SaveSucceeded(before, false);
        return "save";
      }
      case 10: {
        static const int errors[] = {EIO, ENOSPC, EACCES, EROFS};
        // The call to fail is 1 to 32, since FailCall(0, 0) disarms. A number beyond the calls a
        // save makes leaves it to succeed, which the branch on status 0 handles.
        int nth = 1 + in_.Byte() % 32;
        int error = errors[in_.Byte() % 4];
        // A file saved elsewhere is merged into memory early in a save; a later failure would
        // leave the merge in place, which the model does not follow.
        if (model_.fileChangedElsewhere) return "failing save skipped";
        std::optional<std::string> before = ReadBytes(userFile_);
        std::set<std::string> namesBefore = UserFolderNames();
        long status;
        {
          // The inner block ends the failure with the save, so a number not reached yet cannot hit
          // a later step.
          ScopedFileFailure failure(faults_, nth, error);
          status = repo_->SaveRepository();
        }
        if (status == 0) {
          SaveSucceeded(before, true);
          return "save surviving a failed call";
        }
        // The outcome is told by the text of the last diagnostic. If that wording changes, this
        // case falls through to the check below, which demands an unchanged file and would fail.
        if (diagnostics_.last.find("the file holds the new content") != std::string::npos) {
          // Renamed, but the folder could not be synced: the file is the new one, and the next
          // save writes it again.
          model_.SaveRenamedUnsynced();
          CheckFile(before, true, "a save renamed but not synced");
          CheckUserFolder("a save renamed but not synced", namesBefore);
          return "failed folder sync";
        }
        // model_ is left alone after a failed save, so the state check after the step demands that
        // the unsaved changes are still in memory for the next save.
        Require(ReadBytes(userFile_) == before,
                "a failed save (call " + std::to_string(nth) + ", " + std::strerror(error) + ") changed the file " +
                    (before ? "" : "(there was none) ") + "after: " + diagnostics_.last);
        CheckUserFolder("failed save at call " + std::to_string(nth), namesBefore);
        return "failed save";
      }
      case 11:
        repo_.reset();
        repo_ = Open(&faults_);
        model_.Reopen();
        return "reopen";
      case 12: {
        // Another process saves one change (or drops every user value) meanwhile.
        bool reset = in_.Byte() % 8 == 0;
        std::string key = KeyChoice();
        Value value = in_.ValueOf(in_.Type());
        std::optional<std::string> before = ReadBytes(userFile_);
        Repo other = Open();
        // The expected status comes from a write on a copy of the model, since this process's own
        // user layer must not change. A refusal depends on the admin layers alone, which both
        // processes share.
        if (reset)
          other->ResetToAdminValues();
        else
          Require((WriteValue(*other, key, value) == 0) == (RepositoryModel(model_).Write(key, value, false) == 0),
                  "another process's write of " + key);
        Require(other->SaveRepository() == 0, "another process's save failed");
        CheckInvariants(*other, "another process's save");
        // Changes the model's file but not its user layer, so the checks after the step demand the
        // old values here until a save or refresh.
        bool rewritten = model_.OtherProcessWrites(reset ? nullptr : &key, reset ? nullptr : &value);
        CheckFile(before, rewritten, "another process's save");
        return "another process saves";
      }
      case 13:
        // What another process saved, taken in when asked (1 while an admin file cannot be read).
        repo_->Refresh(nullptr, nullptr);
        model_.Refresh();
        return "refresh";
      default: return RefusedCall();
    }
  }

  // Calls that must be refused and change nothing.
  std::string RefusedCall() {
    static const char* const badKeys[] = {"", "a b", "../x", "x/y", "\x01", "\xc3\xa9", "K\n", "=", "#K"};
    int v[2] = {1, 2};
    ZELUnicodeString s("s");
    const ZELUnicodeString* withNull[] = {&s, nullptr};
    std::string tooLong(settings::kMaxKeyLength + 1, 'K');
    // The key may be locked or not; these calls must be refused in both cases, and the state check
    // in Go shows that no value was changed.
    std::string key = KeyChoice();
    long status = 0;
    std::string what;
    switch (in_.Byte() % 8) {
      case 0: status = repo_->WriteSetting(nullptr, v, 1), what = "write with a null key"; break;
      case 1: {
        const char* bad = badKeys[in_.Byte() % (sizeof badKeys / sizeof *badKeys)];
        status = repo_->WriteSetting(bad, v, 1), what = "write of the invalid key '" + settings::Printable(bad) + "'";
        break;
      }
      case 2: status = repo_->WriteSetting(tooLong.c_str(), v, 1), what = "write of a 129-byte key"; break;
      case 3:
        status = repo_->WriteSetting(key.c_str(), v, -1 - in_.Byte()), what = "write with a negative count";
        break;
      case 4:
        status = repo_->WriteSetting(key.c_str(), static_cast<const double*>(nullptr), 1 + in_.Byte()),
        what = "write of a null array";
        break;
      // The first string is valid, so a write that stored it before meeting the null would show in
      // the state check.
      case 5: status = repo_->WriteSetting(key.c_str(), withNull, 2), what = "write of a null string"; break;
      case 6: status = repo_->SaveRepository("Other"), what = "save under another name"; break;
      default: {
        ZELSettingInfo info;
        // Either call returning 0 makes the status 0, which counts as accepted; the second runs
        // only once the first was refused.
        status = repo_->GetInfo(nullptr, &info) == 0 || repo_->GetInfo(key.c_str(), nullptr) == 0 ? 0 : 1;
        what = "GetInfo with a null key or record";
      }
    }
    Require(status != 0, what + " was accepted");
    return what;
  }

  const bool trace_ = std::getenv("ZEL_FUZZ_TRACE") != nullptr;  // steps on stderr, for a failing input
  FuzzInput in_;
  // Declared before repo_ and so destroyed after it: the repository closes before its folders are
  // removed.
  TempFolder root_;
  std::string adminRoot_, userFolder_, userFile_, adminPath_;
  std::vector<std::string> adminFiles_;
  std::map<std::string, std::string> adminBefore_;
  std::vector<std::string> pool_;
  RepositoryModel model_;
  zel::testing::FaultEnv faults_;  // of repo_, which it outlives
  Repo repo_;
  DiagnosticCheck diagnostics_;
  // Last member, so it is the first destroyed and the handler is put back before diagnostics_
  // goes; a message from closing repo_ then cannot reach a dead object. It is also in place before
  // Setup opens the repository.
  ScopedDiagnostics sink_{diagnostics_};
};

}  // namespace

std::string CheckRepositoryOps(const std::uint8_t* data, std::size_t size) {
  try {
    // Inside the try, so a failure to make the temporary folder is returned as text too. Unwinding
    // closes the repository and removes the folder before the handler returns.
    Run run(data, size);
    run.Go();
    return {};
  } catch (const Failed& failure) {
    return failure.what;
  }
}

}  // namespace zel::fuzz

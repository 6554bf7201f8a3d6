// The repository's public front: the registry of repositories by name, argument checks and the
// memory lock around the store. The file format, the layers and saving live in
// settings_file_format, settings_store/settings_loader and settings_saver.
#include "ZELSettingRepository.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "ZELSettingBatch.h"
#include "ZELSettingInfo.h"
#include "ZELUnicodeString.h"
#include "settings_batch.h"
#include "settings_file_format.h"
#include "settings_locations.h"
#include "settings_repository_state.h"
#include "settings_write_value.h"
#include "test_seam_points.h"
#include "unicode_string_access.h"

using zel::settings::ConvertElement;
using zel::settings::KeyId;
using zel::settings::kNoKey;
using zel::settings::Provenance;
using zel::settings::ReadableAs;
using zel::settings::Value;
using zel::settings::ValueType;
using RepositoryCall = zel::seams::RepositoryCall;

namespace {

constexpr long kOk = ZELSettingStatus_Ok;
constexpr long kNoValue = ZELSettingStatus_NoValue;
constexpr long kBadArgument = ZELSettingStatus_BadArgument;
constexpr long kNotConvertible = ZELSettingStatus_NotConvertible;
constexpr long kRefused = ZELSettingStatus_Refused;
constexpr long kNoMemory = ZELSettingStatus_NoMemory;

// Initial-exec: the library is linked at start-up, and a getter should not pay a TLS lookup call.
__attribute__((tls_model("initial-exec"))) thread_local int t_defaultDepth = 0;

// Every call passes here as it returns, for the observer of the test build; in the shipped
// libraries it is the status alone.
[[gnu::always_inline]] inline long Observed(const ZELSettingRepository* repository, RepositoryCall call,
                                            const char* key, char type, long count, long status) noexcept {
  zel::seams::ObserveCall(repository, call, key, type, count, status);
  return status;
}

// A report that needs memory: without it, the status alone tells what happened.
template <class Message>
void ReportIfPossible(Message&& message) noexcept {
  try {
    zel::settings::Report(message());
  } catch (const std::bad_alloc&) {
  }
}

// The letter of a value type for the observer: 'i' int, 's' short, 'd' double, 'S' string.
template <class T>
constexpr char TypeLetter() {
  if constexpr (std::is_same_v<T, int>) return 'i';
  if constexpr (std::is_same_v<T, short>) return 's';
  if constexpr (std::is_same_v<T, double>) return 'd';
  return 'S';
}

ZELSettingOrigin PublicOrigin(zel::settings::Origin origin) {
  switch (origin) {
    case zel::settings::Origin::User: return ZELSettingOrigin_User;
    case zel::settings::Origin::Admin: return ZELSettingOrigin_Admin;
    case zel::settings::Origin::Default: return ZELSettingOrigin_Default;
    case zel::settings::Origin::None: break;
  }
  return ZELSettingOrigin_None;
}

using zel::settings::ValidArray;

}  // namespace

ZELSettingRepository::ZELSettingRepository(ZELSettingRepositoryState* state) noexcept : state_(state) {}
ZELSettingRepository::~ZELSettingRepository() { delete state_; }

std::unique_ptr<ZELSettingRepository> zel::settings::OpenRepository(
    const std::string& name, const std::string& userFolder, const std::vector<AdminFolder>& adminFolders, io::Env& env,
    std::chrono::milliseconds lockWait, std::optional<std::vector<std::string>> declarationFolders) {
  auto owned = std::make_unique<ZELSettingRepositoryState>(env, lockWait);
  ZELSettingRepositoryState* state = owned.get();  // filled before the repository takes it
  state->name = name;
  state->declarationFolders = std::move(declarationFolders);
  state->userFolder = userFolder;
  state->userPath = zel::settings::SettingsFileIn(userFolder, name);
  for (const zel::settings::AdminFolder& folder : adminFolders) {
    state->adminPaths.push_back(zel::settings::SettingsFileIn(folder.path, name));
    state->adminLayers.emplace_back().kind = folder.kind;
  }
  zel::settings::LoadRepository(*state);
  auto repository = std::make_unique<ZELSettingRepository>(owned.get());
  (void)owned.release();  // the repository owns it now
  return repository;
}

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, ZELSettingRepository*, std::less<>> byName;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // repositories live for the whole process
  return *registry;
}

}  // namespace

ZELSettingRepository* ZELSettingRepository::GetRepository(const char* name, int, AccessType access,
                                                          ZELISysSettingController*) {
  try {
    std::string problem = name ? zel::settings::RepositoryNameProblem(name) : "no repository name given";
    if (!problem.empty()) {
      zel::settings::Report("cannot open the settings repository '" + zel::settings::Printable(name ? name : "") +
                            "': " + problem);
      return nullptr;
    }
    if (access != UserAccess) {
      zel::settings::Report("cannot open the settings repository '" + std::string(name) + "': unknown access type " +
                            std::to_string(static_cast<int>(access)));
      return nullptr;
    }
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.lock);
    auto found = registry.byName.find(name);
    if (found != registry.byName.end()) return found->second;
    // The system's own calls, the folders the environment names and the wait of every save.
    zel::io::Env& env = zel::io::PosixEnv();
    std::unique_ptr<ZELSettingRepository> repository = zel::settings::OpenRepository(
        name, zel::settings::UserSettingsFolder(env), zel::settings::AdminSettingsFolders(env), env,
        zel::seams::SaveLockWait(zel::settings::kLockWait));
    registry.byName.emplace(name, repository.get());
    return repository.release();
  } catch (const std::bad_alloc&) {
    ReportIfPossible([] { return std::string("cannot open the settings repository: out of memory"); });
    return nullptr;
  }
}

namespace {

// The memory lock held for a getter's or a setter's few instructions, taken and released inline.
// Not std::lock_guard, whose constructor the compiler may leave out of line: a guard whose address
// a call takes costs the stack protector's canary on every call.
class MemoryHold {
 public:
  [[gnu::always_inline]] explicit MemoryHold(zel::ShortLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  [[gnu::always_inline]] ~MemoryHold() { lock_.unlock(); }
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;

 private:
  zel::ShortLock& lock_;
};

template <class T>
[[gnu::always_inline]] inline long ReadNumbers(ZELSettingRepositoryState& s, const ZELSettingKey& key, T* values,
                                               long count) {
  if (!ValidArray(values, count)) return kBadArgument;
  MemoryHold hold(s.memory);
  KeyId id = s.store.Find(key.View(), key.Hash());
  if (id == kNoKey) return kNoValue;
  const Value* value = s.store.Resolve(id);
  if (!value) return kNoValue;
  auto n = static_cast<std::uint32_t>(std::min<long>(count, value->count()));
  if (n == 1) {  // the common case: one value, read by every getter
    T converted;
    if (!ConvertElement(*value, 0, converted)) return kNotConvertible;
    values[0] = converted;
    return kOk;
  }
  // Convert everything first: a value that does not convert leaves the caller's array untouched.
  for (std::uint32_t i = 0; i < n; ++i) {
    T converted;
    if (!ConvertElement(*value, i, converted)) return kNotConvertible;
  }
  for (std::uint32_t i = 0; i < n; ++i) ConvertElement(*value, i, values[i]);
  return kOk;
}

long ReadStrings(ZELSettingRepositoryState& s, const ZELSettingKey& key, ZELUnicodeString** values, long count) {
  if (!ValidArray(values, count)) return kBadArgument;
  try {
    std::lock_guard<zel::ShortLock> lock(s.memory);
    KeyId id = s.store.Find(key.View(), key.Hash());
    const Value* value = id == kNoKey ? nullptr : s.store.Resolve(id);
    if (!value) return kNoValue;
    if (value->type() != ValueType::String)
      return count > 0 && !ReadableAs(*value, ValueType::String) ? kNotConvertible : kOk;
    std::uint32_t i = 0;
    bool copied = true;
    value->ForEachString([&](std::string_view string) {
      if (i < static_cast<std::uint64_t>(count) && values[i])
        copied &= ZELUnicodeStringAccess::Assign(*values[i], string.data(), string.size());
      ++i;
    });
    return copied ? kOk : kNoMemory;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

using zel::settings::Status;

// The one rule of what a write may change, for every write (single, batch, restore) and for
// CheckWrite: under the memory lock, the key's id (made when the store does not know the key yet;
// an invalid key is refused) and the admin entry that locks it, if any. ok, or the refusal of an
// invalid key.
// add: a key the store does not know yet is added (a write), else left unknown (a question).
Status FindWritable(ZELSettingRepositoryState& s, std::string_view key, std::uint64_t hash, KeyId& id,
                    const zel::settings::AdminEntry*& locking, bool add = true) {
  locking = nullptr;
  id = s.store.Find(key, hash);
  if (id == kNoKey) {
    if (!zel::settings::IsValidKey(key))
      return {kBadArgument, zel::settings::InvalidKeyMessage(std::string(key).c_str())};
    if (!add) return {};
    id = s.store.FindOrAdd(key);
  }
  locking = s.store.LockingEntry(id);
  return {};
}

// "KEY is locked by FILE:LINE".
std::string LockedBy(const ZELSettingRepositoryState& s, std::string_view key,
                     const zel::settings::AdminEntry& locking) {
  return std::string(key) + " is locked by " + s.adminPaths[static_cast<std::size_t>(locking.layer)] + ":" +
         std::to_string(locking.line);
}

// The refusal of a write that a lock holds: reported, except for the locked value itself, whose
// write changes nothing and needs no message (its reason is kept all the same).
Status LockedRefusal(const ZELSettingRepositoryState& s, std::string_view key, const zel::settings::AdminEntry& locking,
                     bool sameValue) {
  return Status::Because(
      kRefused, [&] { return LockedBy(s, key, locking) + "; the value was not changed"; },
      sameValue ? Status::Telling::Quiet : Status::Telling::Report);
}

// The entry of s.rules of a key not looked up yet.
const ZELSettingDeclaration* const kUnjudged = reinterpret_cast<const ZELSettingDeclaration*>(&kUnjudged);

// The declaration that judges writes of key id (null: none), looked up once per id. Under the
// memory lock, declared being the repository's declarations.
const ZELSettingDeclaration* RuleOf(ZELSettingRepositoryState& s, KeyId id, std::string_view key,
                                    const zel::settings::RepositoryDeclarations& declared) {
  if (id >= s.rules.size()) s.rules.resize(std::max<std::size_t>(id + 1, s.store.KeyCount()), kUnjudged);
  const ZELSettingDeclaration*& rule = s.rules[id];
  if (rule == kUnjudged) rule = declared.Find(key);
  return rule;
}

// Whether value keeps to rule (null: no declaration), as a write must: ok, or the refusal naming
// the key, the declaration's place and what it does not keep to, then unchanged.
Status Judge(const ZELSettingDeclaration* rule, const Value& value, const std::string& unchanged) {
  if (!rule) return {};
  std::string problem = zel::settings::ValueProblem(zel::settings::RulesOf(*rule), value);
  if (problem.empty()) return {};
  return {ZELSettingStatus_NotAsDeclared,
          problem + " (declared by " + zel::settings::PlaceOf(*rule) + "); " + unchanged};
}

// Stores value under a key this store may not know yet, one that may be locked or one whose
// declaration may refuse it: a new key is checked first, a refusal is explained. The status is
// published after the memory lock is released.
[[gnu::noinline]] long WriteNewOrLocked(ZELSettingRepositoryState& s, const ZELSettingKey& key,
                                        Value&& value) noexcept {
  Status status;
  try {
    const zel::settings::RepositoryDeclarations& declared = zel::settings::DeclarationsOf(s);
    std::lock_guard<zel::ShortLock> lock(s.memory);
    KeyId id;
    const zel::settings::AdminEntry* locking;
    status = FindWritable(s, key.View(), key.Hash(), id, locking);
    if (status.ok() && locking) status = LockedRefusal(s, key.View(), *locking, locking->value == value);
    if (status.ok()) status = Judge(RuleOf(s, id, key.View(), declared), value, "the value was not changed");
    if (status.ok()) s.store.Write(id, std::move(value), t_defaultDepth > 0);
  } catch (const std::bad_alloc&) {
    status = zel::settings::NoMemoryFor(key.Name());
  }
  return zel::settings::Publish(std::move(status));
}

[[gnu::noinline]] long NoMemoryWriting(const char* key) noexcept {
  return zel::settings::Publish(zel::settings::NoMemoryFor(key));
}

// Whether a declared key's value keeps to its limits, without a word of why.
[[gnu::noinline]] bool KeepsLimits(const ZELSettingDeclaration& rule, const Value& value) noexcept {
  try {
    return zel::settings::ValueProblem(zel::settings::RulesOf(rule), value).empty();
  } catch (const std::bad_alloc&) {
    return false;  // the slow path says why
  }
}

// Whether a declared key's value keeps to its declaration: its type and count inline (all that a
// catalogue key's declaration holds), its limits out of line.
[[gnu::always_inline]] inline bool Keeps(const ZELSettingDeclaration& rule, const Value& value) noexcept {
  const zel::settings::KeyDeclaration& d = zel::settings::RulesOf(rule);
  if (value.type() != d.type || (d.count != 0 && value.count() != d.count)) return false;
  return (!d.hasMin && !d.hasMax && d.choices.empty()) || KeepsLimits(rule, value);
}

// A key the store knows, that no lock holds and whose declaration was looked up, the setters'
// usual case, costs one lookup (and, for a declared key, the test of its declaration).
[[gnu::always_inline]] inline long WriteValue(ZELSettingRepositoryState& s, const ZELSettingKey& key,
                                              Value&& value) noexcept {
  try {
    MemoryHold hold(s.memory);
    KeyId id = s.store.Find(key.View(), key.Hash());
    if (id != kNoKey && id < s.rules.size() && !s.store.LockingEntry(id)) {
      const ZELSettingDeclaration* rule = s.rules[id];
      if (!rule || (rule != kUnjudged && Keeps(*rule, value))) {
        s.store.Write(id, std::move(value), t_defaultDepth > 0);
        return kOk;
      }
    }
  } catch (const std::bad_alloc&) {  // the records of the change and of the rollback point
    return NoMemoryWriting(key.Name());
  }
  return WriteNewOrLocked(s, key, std::move(value));
}

// A write of anything but one number: the value is made (and judged) first.
template <class Prepare>
[[gnu::noinline]] long WriteMade(ZELSettingRepositoryState& s, const ZELSettingKey& key, Prepare&& prepare) noexcept {
  Value value;
  if (Status problem = prepare(value); !problem.ok()) return zel::settings::Publish(std::move(problem));
  return WriteValue(s, key, std::move(value));
}

// Every allocation of a write (a new key, the records of the change and of the rollback point,
// a list's block, a message) may fail: the write then stores nothing and says so.
template <class T>
[[gnu::always_inline]] inline long WriteNumbers(ZELSettingRepositoryState& s, const ZELSettingKey& key, const T* values,
                                                long count) noexcept {
  if (count == 1 && values) [[likely]]  // every setter's case: nothing to judge or allocate
    return WriteValue(s, key, zel::settings::OneNumber(values[0]));
  return WriteMade(s, key,
                   [&](Value& value) { return zel::settings::PrepareNumbers(key.Name(), values, count, value); });
}

long WriteStrings(ZELSettingRepositoryState& s, const ZELSettingKey& key, const ZELUnicodeString* const* values,
                  long count) noexcept {
  return WriteMade(s, key,
                   [&](Value& value) { return zel::settings::PrepareStrings(key.Name(), values, count, value); });
}

using BatchWrites = std::vector<ZELSettingBatch::Entries::Write>;

// A locked key of a batch that a restore keeps in the user's layer, with the place that locks it.
struct ShadowedKey {
  std::string key;
  std::string file;
  int line;
};

// "A, B and C".
std::string KeyList(const BatchWrites& writes) {
  std::string keys;
  for (std::size_t i = 0; i < writes.size(); ++i)
    keys += (i == 0 ? "" : i + 1 == writes.size() ? " and " : ", ") + writes[i].key;
  return keys;
}

// Writes a batch as one: every key is found (or refused) and judged under one hold of the memory
// lock before any is stored. restore: a locked key's value is kept in the user's layer under the
// lock (shadowed) instead of refusing the batch. The caller publishes the status, after the lock
// is released.
Status WriteBatch(ZELSettingRepositoryState& s, const ZELSettingBatch& batch, bool restore,
                  std::vector<ShadowedKey>* shadowed) {
  if (batch.Status() != kOk) {
    // Refused when a write was added, and reported then.
    std::string why;
    if (batch.Writes()) try {
        why = batch.Writes()->refusal;
      } catch (const std::bad_alloc&) {
      }
    const Status::Telling telling = why.empty() ? Status::Telling::Quiet : Status::Telling::AlreadyReported;
    return {batch.Status(), std::move(why), telling};
  }
  const BatchWrites& writes = batch.Writes()->writes;
  try {
    const zel::settings::RepositoryDeclarations& declared = zel::settings::DeclarationsOf(s);
    std::lock_guard<zel::ShortLock> lock(s.memory);
    std::vector<KeyId> ids(writes.size());
    std::vector<const zel::settings::AdminEntry*> locks(writes.size());
    std::string locked;  // why a write is refused: the locks on the keys that would change
    std::string same;    // the locks on keys given their locked values
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (Status problem = FindWritable(s, writes[i].key, writes[i].hash, ids[i], locks[i]); !problem.ok())
        return problem;
      // A restore puts back what the user's layer held, as it was: stored values outside their
      // declaration are kept.
      if (restore) continue;
      const ZELSettingDeclaration* rule = RuleOf(s, ids[i], writes[i].key, declared);
      if (rule && !Keeps(*rule, writes[i].value))
        return Judge(rule, writes[i].value,
                     writes.size() == 1 ? "the value was not changed" : "none of " + KeyList(writes) + " was changed");
      if (!locks[i]) continue;
      std::string& into = locks[i]->value != writes[i].value ? locked : same;
      into += (into.empty() ? "" : "; ") + LockedBy(s, writes[i].key, *locks[i]);
    }
    if (!restore && !(locked.empty() && same.empty())) {
      // Reported when a value would change; a batch of locked values only needs no message.
      const bool quiet = locked.empty();
      return {kRefused,
              (quiet ? same : locked) + (writes.size() == 1 ? "; the value was not changed"
                                                            : "; none of " + KeyList(writes) + " was changed"),
              quiet ? Status::Telling::Quiet : Status::Telling::Report};
    }
    // Everything that allocates first (the copies of the values, the names of the locks), then
    // the store's writes, which store all of them or, out of memory, none.
    using Mode = zel::settings::SettingsStore::WriteMode;
    const Mode unlocked = !restore && t_defaultDepth > 0 ? Mode::Default : Mode::User;
    std::vector<zel::settings::SettingsStore::PendingWrite> pending;
    pending.reserve(writes.size());
    std::vector<ShadowedKey> kept;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      pending.push_back({ids[i], locks[i] ? Mode::UnderLock : unlocked, writes[i].value});
      if (locks[i])
        kept.push_back({writes[i].key, s.adminPaths[static_cast<std::size_t>(locks[i]->layer)], locks[i]->line});
    }
    s.store.WriteTogether(pending);
    if (shadowed) *shadowed = std::move(kept);
    return {};
  } catch (const std::bad_alloc&) {
    return Status::Because(kNoMemory, [&] {
      return "cannot write " + std::to_string(writes.size()) + " settings together: out of memory";
    });
  }
}

// The one shape of every read and write: by prepared key or by name (a null name refused), each
// call observed as it returns.
template <class T>
[[gnu::always_inline]] inline long ReadAny(ZELSettingRepositoryState& s, const ZELSettingKey& key, T* values,
                                           long count) {
  if constexpr (std::is_same_v<T, ZELUnicodeString*>)
    return ReadStrings(s, key, values, count);
  else
    return ReadNumbers(s, key, values, count);
}

template <class T>
[[gnu::always_inline]] inline long WriteAny(ZELSettingRepositoryState& s, const ZELSettingKey& key, const T* values,
                                            long count) noexcept {
  if constexpr (std::is_same_v<T, const ZELUnicodeString*>)
    return WriteStrings(s, key, values, count);
  else
    return WriteNumbers(s, key, values, count);
}

[[gnu::noinline]] long NullKeyWrite() noexcept {
  return zel::settings::Publish(Status::Because(kBadArgument, [] { return zel::settings::InvalidKeyMessage(""); }));
}

template <class T>
[[gnu::always_inline]] inline long Read(const ZELSettingRepository* r, ZELSettingRepositoryState& s,
                                        const ZELSettingKey& key, T* values, long count) {
  return Observed(r, RepositoryCall::Read, key.Name(), TypeLetter<T>(), count, ReadAny(s, key, values, count));
}
template <class T>
[[gnu::always_inline]] inline long Read(const ZELSettingRepository* r, ZELSettingRepositoryState& s, const char* key,
                                        T* values, long count) {
  const long status = key ? ReadAny(s, ZELSettingKey(key), values, count) : kBadArgument;
  return Observed(r, RepositoryCall::Read, key, TypeLetter<T>(), count, status);
}
template <class T>
[[gnu::always_inline]] inline long Write(const ZELSettingRepository* r, ZELSettingRepositoryState& s,
                                         const ZELSettingKey& key, const T* values, long count) noexcept {
  return Observed(r, RepositoryCall::Write, key.Name(), TypeLetter<T>(), count, WriteAny(s, key, values, count));
}
template <class T>
[[gnu::always_inline]] inline long Write(const ZELSettingRepository* r, ZELSettingRepositoryState& s, const char* key,
                                         const T* values, long count) noexcept {
  const long status = key ? WriteAny(s, ZELSettingKey(key), values, count) : NullKeyWrite();
  return Observed(r, RepositoryCall::Write, key, TypeLetter<T>(), count, status);
}

}  // namespace

long ZELSettingRepository::ReadSetting(const ZELSettingKey& key, int* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const ZELSettingKey& key, short* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const ZELSettingKey& key, double* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const ZELSettingKey& key, ZELUnicodeString** values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const char* key, int* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const char* key, short* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const char* key, double* values, long count) {
  return Read(this, *state_, key, values, count);
}
long ZELSettingRepository::ReadSetting(const char* key, ZELUnicodeString** values, long count) {
  return Read(this, *state_, key, values, count);
}

long ZELSettingRepository::WriteSetting(const ZELSettingKey& key, const int* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const ZELSettingKey& key, const short* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const ZELSettingKey& key, const double* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const ZELSettingKey& key, const ZELUnicodeString* const* values, long count,
                                        int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const char* key, const int* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const char* key, const short* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const char* key, const double* values, long count, int) {
  return Write(this, *state_, key, values, count);
}
long ZELSettingRepository::WriteSetting(const char* key, const ZELUnicodeString* const* values, long count, int) {
  return Write(this, *state_, key, values, count);
}

namespace {

void ObserveBatch(const ZELSettingRepository* repository, const ZELSettingBatch& batch, long status) {
  if (!batch.Writes()) return;
  for (const ZELSettingBatch::Entries::Write& write : batch.Writes()->writes)
    Observed(repository, RepositoryCall::Write, write.key.c_str(), write.type, write.count, status);
}

}  // namespace

long ZELSettingRepository::WriteSettings(const ZELSettingBatch& batch) {
  long status = zel::settings::Publish(WriteBatch(*state_, batch, false, nullptr));
  ObserveBatch(this, batch, status);
  return status;
}

long ZELSettingRepository::RestoreUserValues(const ZELSettingBatch& batch, ZELShadowedKeyVisitor shadowed,
                                             void* context) {
  std::vector<ShadowedKey> kept;
  long status = zel::settings::Publish(WriteBatch(*state_, batch, true, &kept));
  ObserveBatch(this, batch, status);
  if (shadowed)
    for (const ShadowedKey& key : kept) shadowed(key.key.c_str(), key.file.c_str(), key.line, context);
  return status;
}

long ZELSettingRepository::CheckWrite(const char* key, ZELUnicodeString* reason) {
  Status status;
  try {
    if (!key) {
      status = Status(kBadArgument, zel::settings::InvalidKeyMessage(""));
    } else {
      std::lock_guard<zel::ShortLock> lock(state_->memory);
      KeyId id;
      const zel::settings::AdminEntry* locking;
      status = FindWritable(*state_, key, zel::settings::HashKey(key), id, locking, false);
      if (status.ok() && locking) status = Status(kRefused, LockedBy(*state_, key, *locking));
    }
    if (reason) *reason = status.reason().c_str();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return status.code();  // an answer, not a failure: nothing is reported
}

long ZELSettingRepository::GetLastFailure(ZELUnicodeString* reason, int* reported) {
  try {
    std::string why;
    bool said = false;
    long status = zel::settings::LastFailure(&why, &said);
    if (reason && !ZELUnicodeStringAccess::Assign(*reason, why.data(), why.size())) return kNoMemory;
    if (reported) *reported = said ? 1 : 0;
    return status;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

void ZELSettingRepository::ClearLastFailure() noexcept { zel::settings::ClearLastFailure(); }

namespace {

static_assert(ZELSettingRepository::ZEL_USER_LAYER == zel::settings::kUserLayer &&
              ZELSettingRepository::ZEL_NO_LAYER == zel::settings::kNoLayer &&
              ZELSettingProvenance().layer == zel::settings::kNoLayer);

ZELSettingProvenance PublicProvenance(const Provenance& p) {
  ZELSettingProvenance out;
  out.origin = PublicOrigin(p.origin);
  out.locked = p.locked ? 1 : 0;
  out.layer = p.layer;
  out.line = static_cast<int>(p.line);
  out.count = p.value ? static_cast<long>(p.value->count()) : 0;
  return out;
}

}  // namespace

long ZELSettingRepository::GetProvenance(const ZELSettingKey& key, ZELSettingProvenance* provenance,
                                         ZELUnicodeString* value) {
  if (!provenance) return kBadArgument;
  ZELSettingProvenance found;
  long status = kOk;
  std::string text;
  try {
    std::lock_guard<zel::ShortLock> lock(state_->memory);
    KeyId id = state_->store.Find(key.View(), key.Hash());
    if (id == kNoKey) {
      status = zel::settings::IsValidKey(key.View()) ? kNoValue : kBadArgument;
    } else {
      Provenance p = state_->store.ProvenanceOf(id);
      found = PublicProvenance(p);
      if (!p.value)
        status = kNoValue;
      else if (value)
        zel::settings::AppendValueText(text, *p.value);
    }
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  if (value && status == kOk && !ZELUnicodeStringAccess::Assign(*value, text.data(), text.size())) return kNoMemory;
  *provenance = found;
  return status;
}

void ZELSettingRepository::ObserveOnly() noexcept { state_->observer = true; }

long ZELSettingRepository::RemoveUserValue(const char* key) {
  Status status;
  if (!key || !zel::settings::IsValidKey(key)) {
    status = Status::Because(
        kBadArgument, [&] { return zel::settings::InvalidKeyMessage(key); }, Status::Telling::Quiet);
  } else {
    try {
      std::lock_guard<zel::ShortLock> lock(state_->memory);
      KeyId id = state_->store.Find(key);
      if (id != kNoKey) state_->store.RemoveUser(id);
    } catch (const std::bad_alloc&) {
      status = Status(kNoMemory);  // the value stays
    }
  }
  return Observed(this, RepositoryCall::Write, key, 0, 0, zel::settings::Publish(std::move(status)));
}

long ZELSettingRepository::Commit(int) {
  {
    std::lock_guard<zel::ShortLock> lock(state_->memory);
    state_->store.Commit();
  }
  return Observed(this, RepositoryCall::Commit, nullptr, 0, 0, kOk);
}

long ZELSettingRepository::Rollback() {
  long status = kOk;
  try {
    std::lock_guard<zel::ShortLock> lock(state_->memory);
    state_->store.Rollback();
  } catch (const std::bad_alloc&) {
    status = zel::settings::Publish(Status(kNoMemory));  // nothing was rolled back
  }
  return Observed(this, RepositoryCall::Rollback, nullptr, 0, 0, status);
}

long ZELSettingRepository::ResetToAdminValues() {
  long status = kOk;
  try {
    std::lock_guard<zel::ShortLock> lock(state_->memory);
    state_->store.ResetToAdminValues();
  } catch (const std::bad_alloc&) {
    status = zel::settings::Publish(Status(kNoMemory));
  }
  return Observed(this, RepositoryCall::ResetToAdminValues, nullptr, 0, 0, status);
}

long ZELSettingRepository::GetInfo(const char* key, ZELSettingInfo* info, int) {
  long status = kOk;
  try {
    if (!key || !info || !zel::settings::IsValidKey(key)) {
      status = kBadArgument;
    } else {
      ZELSettingInfo filled;
      std::lock_guard<zel::ShortLock> lock(state_->memory);
      KeyId id = state_->store.Find(key);
      if (id != kNoKey) {
        const Provenance provenance = state_->store.ProvenanceOf(id);
        filled.origin_ = PublicOrigin(provenance.origin);
        if (const zel::settings::AdminEntry* admin = provenance.admin) {
          filled.lock_ = admin->locked ? 'L' : 'V';
          filled.hasAdmin_ = true;
          filled.adminLine_ = admin->line;
          std::string text;
          zel::settings::AppendValueText(text, admin->value);
          const std::string& path = state_->adminPaths[static_cast<std::size_t>(admin->layer)];
          if (!ZELUnicodeStringAccess::Assign(filled.adminValue_, text.data(), text.size()) ||
              !ZELUnicodeStringAccess::Assign(filled.adminFile_, path.data(), path.size()))
            throw std::bad_alloc();
        }
      }
      *info = std::move(filled);
    }
  } catch (const std::bad_alloc&) {
    status = kNoMemory;
  }
  return Observed(this, RepositoryCall::GetInfo, key, 0, 0, status);
}

long ZELSettingRepository::SaveRepository(const char* name) {
  Status status;
  if (name) {
    status = Status::Because(kRefused,
                             [&] { return "cannot save " + state_->userPath + " under another name: not supported"; });
  } else if (state_->observer) {
    status = Status::Because(
        kRefused, [&] { return "cannot save " + state_->userPath + ": this process only watches the settings files"; });
  } else {
    try {
      status = zel::settings::SaveUserLayer(*state_);
    } catch (const std::bad_alloc&) {
      status = Status::Because(
          kNoMemory, [&] { return "cannot save " + state_->userPath + ": out of memory; the changes are kept"; });
    }
  }
  return Observed(this, RepositoryCall::Save, nullptr, 0, 0, zel::settings::Publish(std::move(status)));
}

int ZELSettingRepository::GetChangeDescriptor() {
  try {
    return zel::settings::ChangeDescriptor(*state_);
  } catch (const std::bad_alloc&) {
    ReportIfPossible([&] { return "cannot watch the settings files of " + state_->name + ": out of memory"; });
    return -1;
  }
}

long ZELSettingRepository::Refresh(ZELSettingChangeVisitor visit, void* context) {
  std::vector<zel::settings::RefreshedKey> changes;
  Status refreshed;
  try {
    refreshed = zel::settings::RefreshLayers(*state_, changes);
  } catch (const std::bad_alloc&) {
    refreshed = Status::Because(
        kNoMemory, [&] { return "cannot read the settings files of " + state_->name + " again: out of memory"; });
  }
  const long status = zel::settings::Publish(std::move(refreshed));
  if (status == kNoMemory) return status;
  if (!visit) return status;
  for (const zel::settings::RefreshedKey& c : changes) {
    ZELSettingChange change{};
    change.key = c.key.c_str();
    change.value = c.hasValue ? c.value.c_str() : nullptr;
    change.origin = PublicOrigin(c.origin);
    change.locked = c.locked;
    change.file = c.file.empty() ? nullptr : c.file.c_str();
    change.line = c.line;
    change.changedFile = c.changedFile.c_str();
    change.conflict = c.conflict;
    change.fileValue = c.conflict ? c.fileValue.c_str() : nullptr;
    change.layer = c.layer;
    visit(change, context);
  }
  return status;
}

const char* ZELSettingRepository::GetName() const noexcept { return state_->name.c_str(); }

namespace {

// The repository's declarations; null when memory runs out reading them.
const zel::settings::RepositoryDeclarations* DeclarationsOrNull(ZELSettingRepositoryState& s) noexcept {
  try {
    return &zel::settings::DeclarationsOf(s);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

const ZELSettingDeclaration* ZELSettingRepository::GetDeclaration(const char* key) noexcept {
  const zel::settings::RepositoryDeclarations* declared = key ? DeclarationsOrNull(*state_) : nullptr;
  return declared ? declared->Find(key) : nullptr;
}

long ZELSettingRepository::GetDeclarationCount() noexcept {
  const zel::settings::RepositoryDeclarations* declared = DeclarationsOrNull(*state_);
  return declared ? static_cast<long>(declared->sorted.size()) : 0;
}

const ZELSettingDeclaration* ZELSettingRepository::GetDeclarationAt(long index) noexcept {
  const zel::settings::RepositoryDeclarations* declared = DeclarationsOrNull(*state_);
  if (!declared || index < 0 || static_cast<std::size_t>(index) >= declared->sorted.size()) return nullptr;
  return declared->sorted[static_cast<std::size_t>(index)];
}

int ZELSettingRepository::AreDeclarationsComplete() noexcept {
  const zel::settings::RepositoryDeclarations* declared = DeclarationsOrNull(*state_);
  return declared && declared->complete ? 1 : 0;
}
const char* ZELSettingRepository::GetUserFilePath() const noexcept { return state_->userPath.c_str(); }

void ZELSettingRepository::BeginDefaultValues() noexcept { ++t_defaultDepth; }
void ZELSettingRepository::EndDefaultValues() noexcept {
  if (t_defaultDepth > 0) --t_defaultDepth;
}

int ZELSettingRepository::GetAdminLayerCount() const noexcept { return static_cast<int>(state_->adminPaths.size()); }

const char* ZELSettingRepository::GetAdminFilePath(int layer) const noexcept {
  if (layer < 0 || layer >= GetAdminLayerCount()) return nullptr;
  return state_->adminPaths[static_cast<std::size_t>(layer)].c_str();
}

namespace {

// The layer's report: an admin layer or ZEL_USER_LAYER; null for any other number.
const zel::settings::LayerReport* LayerOf(const ZELSettingRepositoryState& state, int layer) {
  if (layer == ZELSettingRepository::ZEL_USER_LAYER) return &state.userLayer;
  if (layer < 0 || static_cast<std::size_t>(layer) >= state.adminLayers.size()) return nullptr;
  return &state.adminLayers[static_cast<std::size_t>(layer)];
}

}  // namespace

int ZELSettingRepository::GetAdminLayerKind(int layer) const noexcept {
  if (layer < 0 || layer >= GetAdminLayerCount()) return -1;
  switch (state_->adminLayers[static_cast<std::size_t>(layer)].kind) {
    case zel::settings::AdminLayerKind::Mandatory: return MandatoryAdminLayer;
    case zel::settings::AdminLayerKind::Named: return NamedAdminLayer;
    case zel::settings::AdminLayerKind::BuiltIn: return BuiltInAdminLayer;
  }
  return -1;
}

long ZELSettingRepository::DescribeLayer(int layer, int* fileState, ZELUnicodeString* reason,
                                         ZELUnicodeString* unsafe) const {
  const zel::settings::LayerReport* report = LayerOf(*state_, layer);
  if (!report) return kBadArgument;
  if (fileState)
    *fileState = report->state == zel::settings::LayerFileState::Read         ? LayerFileRead
                 : report->state == zel::settings::LayerFileState::Unreadable ? LayerFileUnreadable
                                                                              : LayerFileMissing;
  if (reason) *reason = report->reason.c_str();
  if (unsafe) *unsafe = report->unsafe.c_str();
  return kOk;
}

long ZELSettingRepository::ListSkippedLines(int layer,
                                            void (*visit)(int line, const char* key, const char* reason, void* context),
                                            void* context) const {
  const zel::settings::LayerReport* report = LayerOf(*state_, layer);
  if (!report || !visit) return kBadArgument;
  for (const zel::settings::SkippedLine& skipped : report->skipped)
    visit(skipped.line, skipped.key.c_str(), skipped.reason.c_str(), context);
  return kOk;
}

int ZELSettingRepository::HasUnsavedChanges() const noexcept {
  std::lock_guard<zel::ShortLock> lock(state_->memory);
  return state_->store.HasChanges() ? 1 : 0;
}

long ZELSettingRepository::ListKeys(void (*visit)(const char*, void*), void* context) {
  if (!visit) return kBadArgument;
  try {
    std::vector<std::string> keys;
    {
      std::lock_guard<zel::ShortLock> lock(state_->memory);
      for (KeyId id : state_->store.SortedKeys()) {
        // Keys that no layer holds any more (the user's value removed) are not listed.
        if (state_->store.Resolve(id)) keys.emplace_back(state_->store.KeyOf(id));
      }
    }
    for (const std::string& key : keys) visit(key.c_str(), context);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

long ZELSettingRepository::DescribeEntry(const char* key, int layer, ZELUnicodeString& value, int* line, int* locked) {
  if (!key) return kBadArgument;
  try {
    std::string text;
    int entryLine = 0;
    bool entryLocked = false;
    {
      std::lock_guard<zel::ShortLock> lock(state_->memory);
      KeyId id = state_->store.Find(key);
      if (id == kNoKey) return kNoValue;
      const Value* found = nullptr;
      if (layer == ZEL_CURRENT_VALUE) {
        const Provenance provenance = state_->store.ProvenanceOf(id);
        found = provenance.value;
        entryLine = static_cast<int>(provenance.line);
        entryLocked = provenance.locked;
      } else if (layer == ZEL_USER_LAYER) {
        found = state_->store.UserValue(id);
        entryLine = static_cast<int>(state_->store.UserLine(id));
      } else if (const auto* entries = state_->store.AdminEntries(id)) {
        for (const auto& entry : *entries) {
          if (entry.layer != layer) continue;
          found = &entry.value;
          entryLine = entry.line;
          entryLocked = entry.locked;
        }
      }
      if (!found) return kNoValue;
      zel::settings::AppendValueText(text, *found);
    }
    value = text.c_str();
    if (line) *line = entryLine;
    if (locked) *locked = entryLocked;
    return kOk;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

// The interposer's wrappers: each one decides whether its call is counted (it touches the root),
// traces it, fails it or cuts it short when it is the k-th, and otherwise calls the next
// definition of the same name (the C library's, or a sanitizer's interceptor in between).
// It allocates nothing and keeps errno as the real call leaves it.
#include "fault_interposer.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Entry points of the C library that its headers declare only under _FORTIFY_SOURCE.
extern "C" {
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);
ssize_t __read_chk(int fd, void* buffer, size_t size, size_t capacity);
ssize_t __pread_chk(int fd, void* buffer, size_t size, off_t offset, size_t capacity);
ssize_t __pread64_chk(int fd, void* buffer, size_t size, off64_t offset, size_t capacity);
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t capacity) noexcept;
ssize_t __readlinkat_chk(int dirfd, const char* path, char* buffer, size_t size, size_t capacity) noexcept;
}

namespace {

// Every fault the interposer can inject, named as the trace and ZEL_FAULT_WITH name them.
#define ZEL_FAULT_KINDS(X)  \
  X(short, 0)               \
  X(EINTR, EINTR)           \
  X(ENOENT, ENOENT)         \
  X(EACCES, EACCES)         \
  X(EPERM, EPERM)           \
  X(EIO, EIO)               \
  X(ENOSPC, ENOSPC)         \
  X(EDQUOT, EDQUOT)         \
  X(EROFS, EROFS)           \
  X(EEXIST, EEXIST)         \
  X(EMFILE, EMFILE)         \
  X(ENFILE, ENFILE)         \
  X(ENOMEM, ENOMEM)         \
  X(ENOTDIR, ENOTDIR)       \
  X(EISDIR, EISDIR)         \
  X(ELOOP, ELOOP)           \
  X(EBUSY, EBUSY)           \
  X(EXDEV, EXDEV)           \
  X(EMLINK, EMLINK)         \
  X(EINVAL, EINVAL)         \
  X(EOPNOTSUPP, EOPNOTSUPP) \
  X(EOVERFLOW, EOVERFLOW)   \
  X(EAGAIN, EAGAIN)         \
  X(ENOLCK, ENOLCK)         \
  X(EDEADLK, EDEADLK)       \
  X(EFBIG, EFBIG)           \
  X(ENOSYS, ENOSYS)

// Values run from 0 in list order, so k_short is 0, k_EINTR is 1 and kFaultKinds ends up as the
// number of kinds, 27. The same value is the bit position in a Mask and the row in kFaults.
// Pasting with ## keeps the errno names from being expanded to numbers first.
enum Fault : unsigned {
#define ZEL_FAULT_ENUM(name, error) k_##name,
  ZEL_FAULT_KINDS(ZEL_FAULT_ENUM)
#undef ZEL_FAULT_ENUM
      kFaultKinds
};

// The name is the text matched against ZEL_FAULT_WITH and written to the trace; the error is the
// errno value Inject sets. The row for short holds 0, since a cut call does not fail.
struct FaultKind {
  const char* name;
  int error;
};
// Built from the same list as Fault, so kFaults[k_EIO] is the row for EIO. A kind added to the
// list gets its enumerator and its row together.
constexpr FaultKind kFaults[] = {
#define ZEL_FAULT_ROW(name, error) {#name, error},
    ZEL_FAULT_KINDS(ZEL_FAULT_ROW)
#undef ZEL_FAULT_ROW
};

using Mask = unsigned long long;
// Sets one bit for each fault: Of({k_short, k_EIO}) is 1 + 32 = 33, as k_EIO is 5. The 1ull is
// needed for shifts past 31, and the 64 bits of a Mask bound how many kinds the list can hold.
constexpr Mask Of(std::initializer_list<Fault> faults) {
  Mask mask = 0;
  for (Fault fault : faults) mask |= 1ull << fault;
  return mask;
}

// What each kind of call can really return, beyond the errors of a bad argument (EBADF, EFAULT).
constexpr Mask kReadFaults = Of({k_EINTR, k_EIO});
// These masks reach only the trace, as the list of faults that could be tried on a call. Inject
// does not compare the chosen fault with them, so whoever sets ZEL_FAULT_WITH has to pick from the
// traced list.
constexpr Mask kWriteFaults = Of({k_EINTR, k_EIO, k_ENOSPC, k_EDQUOT, k_EFBIG});
constexpr Mask kSyncFaults = Of({k_EINTR, k_EIO, k_ENOSPC, k_EDQUOT, k_EROFS, k_EINVAL});
constexpr Mask kRangeFaults = Of({k_EIO, k_ENOSPC, k_ENOMEM, k_EINVAL});
constexpr Mask kRenameFaults = Of({k_ENOENT, k_EACCES, k_EPERM, k_EBUSY, k_EIO, k_ENOSPC, k_EDQUOT, k_EROFS, k_EXDEV});
constexpr Mask kLinkFaults =
    Of({k_ENOENT, k_EEXIST, k_EACCES, k_EPERM, k_EMLINK, k_EIO, k_ENOSPC, k_EDQUOT, k_EROFS, k_EXDEV});
constexpr Mask kUnlinkFaults = Of({k_ENOENT, k_EACCES, k_EPERM, k_EBUSY, k_EIO, k_EROFS});
constexpr Mask kPathStatFaults = Of({k_ENOENT, k_EACCES, k_ENOTDIR, k_EIO, k_ENOMEM, k_EOVERFLOW});
constexpr Mask kFdStatFaults = Of({k_EIO, k_ENOMEM, k_EOVERFLOW});
constexpr Mask kCloseFaults = Of({k_EINTR, k_EIO, k_ENOSPC, k_EDQUOT});
constexpr Mask kMkdirFaults = Of({k_EACCES, k_EEXIST, k_ENOENT, k_ENOSPC, k_EDQUOT, k_EROFS, k_EPERM, k_ENOTDIR});
constexpr Mask kOpendirFaults = Of({k_EACCES, k_EMFILE, k_ENFILE, k_ENOENT, k_ENOMEM, k_ENOTDIR});
constexpr Mask kReaddirFaults = Of({k_EIO, k_ENOENT});
constexpr Mask kReadlinkFaults = Of({k_EACCES, k_EIO, k_ENOENT, k_ENOMEM, k_ENOTDIR, k_EINVAL, k_ELOOP});
constexpr Mask kRandomFaults = Of({k_EINTR, k_EAGAIN, k_ENOSYS});
constexpr Mask kModeFaults = Of({k_EPERM, k_EROFS, k_EIO});
constexpr Mask kTruncateFaults = Of({k_EINTR, k_EIO, k_EFBIG, k_EPERM, k_EROFS});

// Starts from the errors an open can give with whatever flags and adds those the flags make
// possible. For O_WRONLY | O_CREAT | O_EXCL the seven base errors gain ENOSPC, EDQUOT, EROFS and
// EEXIST.
Mask OpenFaults(int flags) {
  Mask mask = Of({k_EINTR, k_ENOENT, k_EACCES, k_EIO, k_EMFILE, k_ENFILE, k_ENOMEM});
  // O_TMPFILE contains the O_DIRECTORY bit, so all of its bits must match; testing for a non-zero
  // result would take a plain O_DIRECTORY open for an unnamed file.
  bool temporary = (flags & O_TMPFILE) == O_TMPFILE;
  if ((flags & O_CREAT) || temporary) mask |= Of({k_ENOSPC, k_EDQUOT, k_EROFS});
  if ((flags & O_ACCMODE) != O_RDONLY) mask |= Of({k_EROFS});
  // EEXIST needs both flags: O_CREAT alone opens a file that is already there.
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) mask |= Of({k_EEXIST});
  if (temporary) mask |= Of({k_EOPNOTSUPP, k_EISDIR});  // no unnamed files here, or an older kernel
  if (flags & O_DIRECTORY) mask |= Of({k_ENOTDIR});
  if (flags & O_NOFOLLOW) mask |= Of({k_ELOOP});
  return mask;
}

// The commands that do not wait report a held lock as EAGAIN or EACCES, while the waiting ones can
// be interrupted or find a deadlock, hence the separate sets.
Mask FcntlFaults(int command) {
  switch (command) {
    case F_SETLK:
    case F_OFD_SETLK: return Of({k_EAGAIN, k_EACCES, k_ENOLCK, k_EINVAL});
    case F_SETLKW:
    case F_OFD_SETLKW: return Of({k_EINTR, k_EDEADLK, k_ENOLCK, k_EINVAL});
    case F_GETLK:
    case F_OFD_GETLK: return Of({k_ENOLCK, k_EINVAL});
    case F_DUPFD:
    case F_DUPFD_CLOEXEC: return Of({k_EMFILE, k_EINVAL});
    default: return 0;  // flags and descriptor flags: only a bad descriptor fails them
  }
}

// Reads and writes of fewer than two bytes cannot come back shorter yet non-empty.
Mask WithShort(Mask mask, size_t size) { return size >= 2 ? mask | Of({k_short}) : mask; }

// ---- Configuration (read once from the environment) and state ----

constexpr int kTrackedFds = 1024;
// Size of a displayed path with its terminator. Place::shown and each row of g_trackedPath must
// share it, because Track copies whole arrays between them.
constexpr size_t kShownPath = 200;

// Absolute and without trailing slashes once Configure has run. While g_rootLength is 0, OfPath
// reports no path as touching the root, so no descriptor gets tracked and nothing is counted.
char g_root[4096];
size_t g_rootLength = 0;
// Number of the call to hit, counting from 1; at 0 calls are only counted and traced.
long g_at = 0;
// Row in kFaults of the fault to inject, or -1 when none was named. Configure makes sure it is set
// whenever g_at is positive.
int g_with = -1;
// Descriptor of the trace file, or -1 for no trace, which is also what a failed open leaves.
int g_trace = -1;
std::atomic<bool> g_armed{false};
std::atomic<long> g_counted{0};
// Says whether a descriptor number currently stands for something under the root. The path beside
// it has meaning only while this flag is true.
std::atomic<bool> g_tracked[kTrackedFds];
char g_trackedPath[kTrackedFds][kShownPath];

// Threads that meet an empty slot together may each do the lookup, but they store the same
// address, so no lock is needed.
template <class F>
F Next(std::atomic<void*>& slot, const char* name) {
  void* found = slot.load(std::memory_order_acquire);
  if (!found) {
    // RTLD_NEXT searches the objects after this one, so the lookup does not find the wrapper
    // itself, which would then call itself without end.
    found = dlsym(RTLD_NEXT, name);
    slot.store(found, std::memory_order_release);
  }
  return reinterpret_cast<F>(found);
}
// The next definition of a function declared by the system headers, looked up once.
#define NEXT(fn)                             \
  ([] {                                      \
    static std::atomic<void*> slot{nullptr}; \
    return Next<decltype(&::fn)>(slot, #fn); \
  }())

// Runs when the object is loaded. Without a usable root it returns before reading the other
// settings, which leaves the wrappers passing calls through with no trace and no fault.
__attribute__((constructor)) void Configure() {
  const char* root = std::getenv(ZEL_FAULT_ROOT);
  // The root must be absolute because OfAbsolute compares it as text with absolute paths, and it
  // must leave room in g_root for its terminator.
  if (!root || root[0] != '/' || std::strlen(root) >= sizeof g_root) return;
  std::strcpy(g_root, root);
  // Trailing slashes go, so "/tmp/x//" becomes "/tmp/x"; OfAbsolute expects the character after
  // the prefix to be the separator.
  g_rootLength = std::strlen(g_root);
  while (g_rootLength > 1 && g_root[g_rootLength - 1] == '/') g_root[--g_rootLength] = 0;
  // Text that is not a number gives 0 and so no injection.
  if (const char* at = std::getenv(ZEL_FAULT_AT)) g_at = std::strtol(at, nullptr, 10);
  if (const char* with = std::getenv(ZEL_FAULT_WITH))
    for (unsigned i = 0; i < kFaultKinds; ++i)
      if (std::strcmp(with, kFaults[i].name) == 0) g_with = static_cast<int>(i);
  // Inject uses g_with as an index at the k-th call, so a positive position without a known fault
  // name ends the process here instead of reading before kFaults.
  if (g_at > 0 && g_with < 0) {
    std::fprintf(stderr, "fault interposer: unknown fault '%s'\n", std::getenv(ZEL_FAULT_WITH));
    std::_Exit(97);
  }
  // Opened through NEXT, so that the trace file does not pass through the wrapper. O_APPEND puts
  // each line at the end even if several processes write to the same file.
  if (const char* trace = std::getenv(ZEL_FAULT_TRACE))
    g_trace = NEXT(open)(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Only the exact value "1" starts the counting at load; otherwise it waits for zel_fault_arm.
  const char* armed = std::getenv(ZEL_FAULT_ARMED);
  g_armed.store(armed && std::strcmp(armed, "1") == 0);
}

// ---- Where a call goes ----

struct Place {
  // Whether the call concerns the root. Inject neither numbers nor traces a call for which this is
  // false.
  bool touches = false;
  char shown[kShownPath] = "";  // relative to the root
};

// Joins the two parts with a slash, or copies the first alone. Longer text is cut to 199
// characters, which affects the trace but not the decision.
void Show(Place& place, const char* first, const char* second = nullptr) {
  std::snprintf(place.shown, sizeof place.shown, "%s%s%s", first, second ? "/" : "", second ? second : "");
}

bool Tracked(int fd) { return fd >= 0 && fd < kTrackedFds && g_tracked[fd].load(std::memory_order_acquire); }

// An untracked descriptor, a negative one or one past the table gives an empty Place, so calls on
// it go straight through.
Place OfFd(int fd) {
  Place place;
  if (Tracked(fd)) {
    place.touches = true;
    Show(place, g_trackedPath[fd]);
  }
  return place;
}

// The path is written before the flag is released, so a thread that sees the flag through Tracked
// also sees the path. Descriptors from 1024 up are not recorded, and calls on them are not
// counted.
void Track(int fd, const Place& place) {
  if (fd < 0 || fd >= kTrackedFds) return;
  std::memcpy(g_trackedPath[fd], place.shown, sizeof place.shown);
  g_tracked[fd].store(place.touches, std::memory_order_release);
}

void Untrack(int fd) {
  if (fd >= 0 && fd < kTrackedFds) g_tracked[fd].store(false, std::memory_order_release);
}

// An absolute path: under the root, or a descriptor's name in /proc/self/fd.
Place OfAbsolute(const char* path) {
  Place place;
  static const char kFds[] = "/proc/self/fd/";
  // "/proc/self/fd/7" is looked up as descriptor 7, so the call counts if that descriptor is
  // tracked.
  if (std::strncmp(path, kFds, sizeof kFds - 1) == 0) return OfFd(std::atoi(path + sizeof kFds - 1));
  // The character after the prefix must be a slash or the end: with the root "/t/a", "/t/a/b" is
  // shown as "b" and "/t/a" as ".", while "/t/ab" does not match. The comparison is on text and
  // resolves neither links nor "..".
  if (std::strncmp(path, g_root, g_rootLength) == 0 && (path[g_rootLength] == '/' || path[g_rootLength] == 0)) {
    place.touches = true;
    Show(place, path[g_rootLength] ? path + g_rootLength + 1 : ".");
  }
  return place;
}

// The C library declares most paths non-null, so a null test inlined into an interposed function
// would be dropped; yet a caller may pass null (the kernel answers EFAULT, or takes the descriptor
// of AT_EMPTY_PATH). The pointer goes through an empty asm, past which the compiler knows nothing.
const char* MayBeNull(const char* path) {
  __asm__("" : "+r"(path));
  return path;
}

// Finds the place of a path as the system call would read it: an absolute path ignores dirfd, a
// relative one starts at dirfd or, for AT_FDCWD, at the current folder. A null path gives an empty
// Place and is left to the real call.
Place OfPath(int dirfd, const char* given) {
  const char* path = MayBeNull(given);
  if (g_rootLength == 0 || !path) return {};
  if (path[0] == '/') return OfAbsolute(path);
  if (dirfd != AT_FDCWD) {
    Place place = OfFd(dirfd);
    // The name is appended to the folder's tracked path: "b" in a folder tracked as "a" shows as
    // "a/b". An empty path means the descriptor itself and keeps its path as it is.
    if (place.touches && path[0]) Show(place, g_trackedPath[dirfd], path);
    return place;
  }
  // Built on the stack, because the wrappers must not allocate. The 2 in the length check covers
  // the joining slash and the terminator; if the path does not fit or getcwd fails, the call is
  // not counted.
  char full[4096];
  if (!getcwd(full, sizeof full) || std::strlen(full) + std::strlen(path) + 2 > sizeof full) return {};
  std::strcat(full, "/");
  std::strcat(full, path);
  return OfAbsolute(full);
}

// Lets a call with two names count once. The callers pass the destination first, so the trace
// shows it when both names are under the root.
Place Either(const Place& first, const Place& second) { return first.touches ? first : second; }

// ---- The decision ----

void Trace(long k, const char* call, Mask faults, bool retry, const char* shown, const char* injected) {
  // A line holds, between tabs, the number, the call, its faults, "retry" or "-", and the path,
  // then the injected fault if there is one. A write hit by EIO as the third call gives: 3, write,
  // short,EINTR,EIO,ENOSPC,EDQUOT,EFBIG, retry, a.txt, INJECTED EIO.
  if (g_trace < 0) return;
  char line[1024];
  int n = std::snprintf(line, sizeof line, "%ld\t%s\t", k, call);
  bool first = true;
  for (unsigned i = 0; i < kFaultKinds && n < static_cast<int>(sizeof line); ++i)
    if (faults & (1ull << i)) {
      // snprintf returns the length it wanted, not what it wrote, so n can pass the end of the
      // buffer. The tests of n in the loop and before the last part keep the remaining size from
      // wrapping around to a huge value.
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s%s", first ? "" : ",", kFaults[i].name);
      first = false;
    }
  if (n < static_cast<int>(sizeof line))
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s\t%s\t%s%s%s\n", first ? "-" : "",
                       retry ? "retry" : "-", shown, injected ? "\tINJECTED " : "", injected ? injected : "");
  if (n > static_cast<int>(sizeof line)) n = sizeof line;
  // Goes out through NEXT, so the line does not enter the counting, and in one write, so it stays
  // whole beside the lines of other threads.
  ssize_t ignored = NEXT(write)(g_trace, line, static_cast<size_t>(n));
  (void)ignored;
}

// A counted call: true when it must fail now (errno set); cut is set when it must come back short.
bool Inject(const char* call, const Place& place, Mask faults, bool retry, bool* cut = nullptr) {
  // Set before the early return, since callers pass an uninitialized variable and read it whenever
  // the call may go on.
  if (cut) *cut = false;
  if (!place.touches || !g_armed.load(std::memory_order_acquire)) return false;
  // Looking up and writing in Trace can change errno, and a call that is not hit must leave it as
  // it found it; readdir callers, for one, rely on that.
  int saved = errno;
  // fetch_add returns the old count, so the first call is number 1, and calls from several threads
  // each get their own number.
  long k = g_counted.fetch_add(1) + 1;
  // Exactly one call is hit. With g_at at 3, calls 1 and 2 go through, the third gets the fault,
  // and a retry of it is call 4 and goes through.
  bool hit = g_at > 0 && k == g_at;
  Trace(k, call, faults, retry, place.shown, hit ? kFaults[g_with].name : nullptr);
  errno = saved;
  if (!hit) return false;
  // A short call still has to be made, so the answer is false and the caller shrinks the size. A
  // caller that passed no cut pointer goes ahead unchanged.
  if (g_with == k_short) {
    if (cut) *cut = true;
    return false;
  }
  errno = kFaults[g_with].error;
  return true;
}

// The mode argument exists only when a file may be created, and reading one that was not passed is
// undefined. With other flags the wrappers pass 0, which the real open ignores.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

// Shared by the open and creat wrappers. An injected failure returns before the real call, so no
// file is created or truncated.
template <class Real>
int Opened(const char* call, int dirfd, const char* path, int flags, Real real) {
  Place place = OfPath(dirfd, path);
  if (Inject(call, place, OpenFaults(flags), true)) return -1;
  int fd = real();
  // Tracking does not depend on g_armed: a file opened before zel_fault_arm is known, and later
  // reads, writes or closes of it are counted.
  if (fd >= 0 && place.touches) Track(fd, place);
  return fd;
}

// A cut call really moves the smaller amount: 100 bytes become 50, and the return value and file
// offset agree with the data. An injected error moves nothing.
template <class Real>
ssize_t Transfer(const char* call, int fd, size_t size, Mask faults, Real real) {
  bool cut;
  if (Inject(call, OfFd(fd), WithShort(faults, size), true, &cut)) return -1;
  return real(cut ? size / 2 : size);
}

// For calls that either happen or do not: an injected failure leaves the file system untouched.
template <class Real>
int Simple(const char* call, const Place& place, Mask faults, Real real) {
  if (Inject(call, place, faults, false)) return -1;
  return real();
}

// Whether a call names the descriptor itself (AT_EMPTY_PATH with "").
bool NamesTheDescriptor(int flags, const char* given) {
  const char* path = MayBeNull(given);
  return (flags & AT_EMPTY_PATH) && path && !path[0];
}

}  // namespace

extern "C" {

// The count is cleared before the flag is set, so the first call counted after arming is number 1
// again.
void zel_fault_arm(void) {
  g_counted.store(0);
  g_armed.store(true);
}

// Returns how many calls were counted, which is also the highest position at which a fault could
// have struck. The count stays until the next arming.
int zel_fault_disarm(void) {
  g_armed.store(false);
  return static_cast<int>(g_counted.load());
}

// ---- open ----

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Opened("open", AT_FDCWD, path, flags, [&] { return NEXT(open)(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Opened("open64", AT_FDCWD, path, flags, [&] { return NEXT(open64)(path, flags, mode); });
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Opened("openat", dirfd, path, flags, [&] { return NEXT(openat)(dirfd, path, flags, mode); });
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Opened("openat64", dirfd, path, flags, [&] { return NEXT(openat64)(dirfd, path, flags, mode); });
}

// Reported as "open", so the trace reads the same whether or not the caller was built with
// _FORTIFY_SOURCE. This entry point carries no mode.
int __open_2(const char* path, int flags) {
  return Opened("open", AT_FDCWD, path, flags, [&] { return NEXT(__open_2)(path, flags); });
}
int __open64_2(const char* path, int flags) {
  return Opened("open64", AT_FDCWD, path, flags, [&] { return NEXT(__open64_2)(path, flags); });
}
int __openat_2(int dirfd, const char* path, int flags) {
  return Opened("openat", dirfd, path, flags, [&] { return NEXT(__openat_2)(dirfd, path, flags); });
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return Opened("openat64", dirfd, path, flags, [&] { return NEXT(__openat64_2)(dirfd, path, flags); });
}

// creat is an open with these three flags, so OpenFaults offers the errors of creating a file, but
// not EEXIST, which would need O_EXCL.
int creat(const char* path, mode_t mode) {
  return Opened("creat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return NEXT(creat)(path, mode); });
}
int creat64(const char* path, mode_t mode) {
  return Opened("creat64", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return NEXT(creat64)(path, mode); });
}

// ---- read and write ----

ssize_t read(int fd, void* buffer, size_t size) {
  return Transfer("read", fd, size, kReadFaults, [&](size_t n) { return NEXT(read)(fd, buffer, n); });
}
// Only the requested size is halved; the capacity goes on unchanged, so the library's bounds check
// still sees the real buffer.
ssize_t __read_chk(int fd, void* buffer, size_t size, size_t capacity) {
  return Transfer("read", fd, size, kReadFaults, [&](size_t n) { return NEXT(__read_chk)(fd, buffer, n, capacity); });
}
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return Transfer("pread", fd, size, kReadFaults, [&](size_t n) { return NEXT(pread)(fd, buffer, n, offset); });
}
ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  return Transfer("pread64", fd, size, kReadFaults, [&](size_t n) { return NEXT(pread64)(fd, buffer, n, offset); });
}
ssize_t __pread_chk(int fd, void* buffer, size_t size, off_t offset, size_t capacity) {
  return Transfer("pread", fd, size, kReadFaults,
                  [&](size_t n) { return NEXT(__pread_chk)(fd, buffer, n, offset, capacity); });
}
ssize_t __pread64_chk(int fd, void* buffer, size_t size, off64_t offset, size_t capacity) {
  return Transfer("pread64", fd, size, kReadFaults,
                  [&](size_t n) { return NEXT(__pread64_chk)(fd, buffer, n, offset, capacity); });
}

ssize_t write(int fd, const void* buffer, size_t size) {
  return Transfer("write", fd, size, kWriteFaults, [&](size_t n) { return NEXT(write)(fd, buffer, n); });
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return Transfer("pwrite", fd, size, kWriteFaults, [&](size_t n) { return NEXT(pwrite)(fd, buffer, n, offset); });
}
ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  return Transfer("pwrite64", fd, size, kWriteFaults, [&](size_t n) { return NEXT(pwrite64)(fd, buffer, n, offset); });
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  // The size of the whole call decides whether a short result is possible and what half of it is.
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += parts[i].iov_len;
  return Transfer("writev", fd, total, kWriteFaults, [&](size_t n) -> ssize_t {
    if (n == total) return NEXT(writev)(fd, parts, count);
    // Cut short: the first n bytes of the parts.
    struct iovec cut[64];
    // With parts of 10 and 30 bytes n is 20: the first is taken whole, the second is cut to 10 and
    // the loop ends. The caller's array is const, so the lengths are changed in a copy; at most 64
    // parts fit, and what is written is still a prefix.
    int used = 0;
    for (int i = 0; i < count && used < 64 && n > 0; ++i, ++used) {
      cut[used] = parts[i];
      if (cut[used].iov_len > n) cut[used].iov_len = n;
      n -= cut[used].iov_len;
    }
    return NEXT(writev)(fd, cut, used);
  });
}

// ---- flushing ----

int fsync(int fd) {
  return Simple("fsync", OfFd(fd), kSyncFaults, [&] { return NEXT(fsync)(fd); });
}
int fdatasync(int fd) {
  return Simple("fdatasync", OfFd(fd), kSyncFaults, [&] { return NEXT(fdatasync)(fd); });
}
int sync_file_range(int fd, off64_t offset, off64_t size, unsigned int flags) {
  return Simple("sync_file_range", OfFd(fd), kRangeFaults,
                [&] { return NEXT(sync_file_range)(fd, offset, size, flags); });
}

// ---- names ----

int rename(const char* from, const char* to) noexcept {
  return Simple("rename", Either(OfPath(AT_FDCWD, to), OfPath(AT_FDCWD, from)), kRenameFaults,
                [&] { return NEXT(rename)(from, to); });
}
int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
  return Simple("renameat", Either(OfPath(toDir, to), OfPath(fromDir, from)), kRenameFaults,
                [&] { return NEXT(renameat)(fromDir, from, toDir, to); });
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept {
  // EINVAL: a file system without exchange or no-replace renames.
  return Simple("renameat2", Either(OfPath(toDir, to), OfPath(fromDir, from)), kRenameFaults | Of({k_EEXIST, k_EINVAL}),
                [&] { return NEXT(renameat2)(fromDir, from, toDir, to, flags); });
}

int link(const char* from, const char* to) noexcept {
  return Simple("link", Either(OfPath(AT_FDCWD, to), OfPath(AT_FDCWD, from)), kLinkFaults,
                [&] { return NEXT(link)(from, to); });
}
// An unnamed file is linked by its descriptor (AT_EMPTY_PATH) or by its /proc/self/fd name.
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
  Place source = NamesTheDescriptor(flags, from) ? OfFd(fromDir) : OfPath(fromDir, from);
  // The destination comes first because the tracked path of an O_TMPFILE descriptor is that of the
  // folder it was opened in, which says less than the new name.
  return Simple("linkat", Either(OfPath(toDir, to), source), kLinkFaults,
                [&] { return NEXT(linkat)(fromDir, from, toDir, to, flags); });
}

int unlink(const char* path) noexcept {
  return Simple("unlink", OfPath(AT_FDCWD, path), kUnlinkFaults, [&] { return NEXT(unlink)(path); });
}
int unlinkat(int dirfd, const char* path, int flags) noexcept {
  // With AT_REMOVEDIR the call acts as rmdir, which can also find that the name is not a folder.
  return Simple("unlinkat", OfPath(dirfd, path), kUnlinkFaults | ((flags & AT_REMOVEDIR) ? Of({k_ENOTDIR}) : 0),
                [&] { return NEXT(unlinkat)(dirfd, path, flags); });
}

int mkdir(const char* path, mode_t mode) noexcept {
  return Simple("mkdir", OfPath(AT_FDCWD, path), kMkdirFaults, [&] { return NEXT(mkdir)(path, mode); });
}
int mkdirat(int dirfd, const char* path, mode_t mode) noexcept {
  return Simple("mkdirat", OfPath(dirfd, path), kMkdirFaults, [&] { return NEXT(mkdirat)(dirfd, path, mode); });
}

ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
  // Uses Inject directly because Simple returns int, and the length returned here is an ssize_t.
  Place place = OfPath(AT_FDCWD, path);
  if (Inject("readlink", place, kReadlinkFaults, false)) return -1;
  return NEXT(readlink)(path, buffer, size);
}
ssize_t readlinkat(int dirfd, const char* path, char* buffer, size_t size) noexcept {
  Place place = OfPath(dirfd, path);
  if (Inject("readlinkat", place, kReadlinkFaults, false)) return -1;
  return NEXT(readlinkat)(dirfd, path, buffer, size);
}
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t capacity) noexcept {
  Place place = OfPath(AT_FDCWD, path);
  if (Inject("readlink", place, kReadlinkFaults, false)) return -1;
  return NEXT(__readlink_chk)(path, buffer, size, capacity);
}
ssize_t __readlinkat_chk(int dirfd, const char* path, char* buffer, size_t size, size_t capacity) noexcept {
  Place place = OfPath(dirfd, path);
  if (Inject("readlinkat", place, kReadlinkFaults, false)) return -1;
  return NEXT(__readlinkat_chk)(dirfd, path, buffer, size, capacity);
}

// ---- status ----

int stat(const char* path, struct stat* info) noexcept {
  return Simple("stat", OfPath(AT_FDCWD, path), kPathStatFaults, [&] { return NEXT(stat)(path, info); });
}
int stat64(const char* path, struct stat64* info) noexcept {
  return Simple("stat64", OfPath(AT_FDCWD, path), kPathStatFaults, [&] { return NEXT(stat64)(path, info); });
}
int lstat(const char* path, struct stat* info) noexcept {
  return Simple("lstat", OfPath(AT_FDCWD, path), kPathStatFaults | Of({k_ELOOP}),
                [&] { return NEXT(lstat)(path, info); });
}
int lstat64(const char* path, struct stat64* info) noexcept {
  return Simple("lstat64", OfPath(AT_FDCWD, path), kPathStatFaults | Of({k_ELOOP}),
                [&] { return NEXT(lstat64)(path, info); });
}
int fstat(int fd, struct stat* info) noexcept {
  return Simple("fstat", OfFd(fd), kFdStatFaults, [&] { return NEXT(fstat)(fd, info); });
}
int fstat64(int fd, struct stat64* info) noexcept {
  return Simple("fstat64", OfFd(fd), kFdStatFaults, [&] { return NEXT(fstat64)(fd, info); });
}
int fstatat(int dirfd, const char* path, struct stat* info, int flags) noexcept {
  // When the descriptor itself is asked about, no path is looked up, so ENOENT, EACCES and ENOTDIR
  // drop out and the place comes from the descriptor table.
  bool byFd = NamesTheDescriptor(flags, path);
  return Simple("fstatat", byFd ? OfFd(dirfd) : OfPath(dirfd, path), byFd ? kFdStatFaults : kPathStatFaults,
                [&] { return NEXT(fstatat)(dirfd, path, info, flags); });
}
int fstatat64(int dirfd, const char* path, struct stat64* info, int flags) noexcept {
  bool byFd = NamesTheDescriptor(flags, path);
  return Simple("fstatat64", byFd ? OfFd(dirfd) : OfPath(dirfd, path), byFd ? kFdStatFaults : kPathStatFaults,
                [&] { return NEXT(fstatat64)(dirfd, path, info, flags); });
}
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* info) noexcept {
  bool byFd = NamesTheDescriptor(flags, path);
  return Simple("statx", byFd ? OfFd(dirfd) : OfPath(dirfd, path), byFd ? kFdStatFaults : kPathStatFaults,
                [&] { return NEXT(statx)(dirfd, path, flags, mask, info); });
}

int fchmod(int fd, mode_t mode) noexcept {
  return Simple("fchmod", OfFd(fd), kModeFaults, [&] { return NEXT(fchmod)(fd, mode); });
}
int fchown(int fd, uid_t owner, gid_t group) noexcept {
  return Simple("fchown", OfFd(fd), kModeFaults | Of({k_EINVAL}), [&] { return NEXT(fchown)(fd, owner, group); });
}
int ftruncate(int fd, off_t size) noexcept {
  return Simple("ftruncate", OfFd(fd), kTruncateFaults, [&] { return NEXT(ftruncate)(fd, size); });
}

// ---- descriptors ----

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);  // an int or a pointer: passed on as it came
  va_end(arguments);
  // Only the waiting lock commands are marked in the trace as calls to be retried, matching the
  // EINTR that FcntlFaults offers for them.
  bool retry = command == F_SETLKW || command == F_OFD_SETLKW;
  if (Inject("fcntl", OfFd(fd), FcntlFaults(command), retry)) return -1;
  return NEXT(fcntl)(fd, command, argument);
}
int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  bool retry = command == F_SETLKW || command == F_OFD_SETLKW;
  if (Inject("fcntl64", OfFd(fd), FcntlFaults(command), retry)) return -1;
  return NEXT(fcntl64)(fd, command, argument);
}

// The descriptor is released even when close reports an error, as the kernel does.
int close(int fd) {
  // Decided while the descriptor is still tracked, since OfFd would find nothing after Untrack.
  bool fail = Inject("close", OfFd(fd), kCloseFaults, false);
  // The real close below can change errno, so the injected value is kept and put back at the end.
  int injected = errno;
  // Must come before the real close: once that returns, another thread may be given the same
  // number and track it, and a later Untrack would erase the new mark.
  Untrack(fd);
  int result = NEXT(close)(fd);
  if (fail) {
    errno = injected;
    return -1;
  }
  return result;
}

// ---- folders ----

DIR* opendir(const char* path) {
  Place place = OfPath(AT_FDCWD, path);
  if (Inject("opendir", place, kOpendirFaults, false)) return nullptr;
  DIR* folder = NEXT(opendir)(path);
  // Tracks the descriptor behind the stream, so that readdir on it and openat relative to it are
  // counted too.
  if (folder && place.touches) Track(dirfd(folder), place);
  return folder;
}
DIR* fdopendir(int fd) {
  // The stream takes over a descriptor that already has its mark if it was opened under the root,
  // so there is nothing to track here.
  if (Inject("fdopendir", OfFd(fd), Of({k_ENOMEM, k_ENOTDIR}), false)) return nullptr;
  return NEXT(fdopendir)(fd);
}
struct dirent* readdir(DIR* folder) {
  // A null result with errno set means an error, and with errno unchanged the end of the folder.
  // Inject sets errno only on a hit, so callers can still tell the two apart.
  if (Inject("readdir", OfFd(dirfd(folder)), kReaddirFaults, false)) return nullptr;
  return NEXT(readdir)(folder);
}
struct dirent64* readdir64(DIR* folder) {
  if (Inject("readdir64", OfFd(dirfd(folder)), kReaddirFaults, false)) return nullptr;
  return NEXT(readdir64)(folder);
}
int closedir(DIR* folder) {
  // The descriptor has to be read before closedir frees the stream, and its mark removed before
  // the number can be given out again.
  Untrack(dirfd(folder));
  return NEXT(closedir)(folder);
}

// ---- randomness: counted wherever it goes ----

ssize_t getrandom(void* buffer, size_t size, unsigned int flags) {
  Place place;
  // There is no path to test, so the place is filled in by hand, and counting depends only on a
  // root being configured.
  place.touches = g_rootLength > 0;
  Show(place, "(random)");
  bool cut;
  if (Inject("getrandom", place, WithShort(kRandomFaults, size), false, &cut)) return -1;
  // A cut request for 32 bytes asks for 16, so the caller sees a genuine partial result and must
  // fetch the rest itself.
  return NEXT(getrandom)(buffer, cut ? size / 2 : size, flags);
}

}  // extern "C"

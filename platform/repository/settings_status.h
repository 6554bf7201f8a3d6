// A call's outcome inside the library: its status (ZELSettingStatus.h) and, when it did not
// succeed, why. The pieces of a write, a batch, a save or a refresh return it up instead of
// reporting; the public call that made them publishes it once, as it returns: the reason goes to
// the diagnostic sink (unless it needs no message, or was reported already) and stays the calling
// thread's last failure, which ZELSettingRepository::GetLastFailure hands out.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "ZELSettingStatus.h"

namespace zel::settings {

class Status {
 public:
  // How the reason reaches the diagnostic sink when the status is published.
  enum class Telling : std::uint8_t {
    Report,           // it is reported then
    Quiet,            // never: the refusal needs no message (a locked key given its locked value)
    AlreadyReported,  // it was, as it happened (a batch's refusal when the write was added, a
                      // file a refresh cannot read when its reads started to fail)
  };
  Status() noexcept = default;
  explicit Status(long code) noexcept : code_(code) {}
  Status(long code, std::string reason, Telling telling = Telling::Report) noexcept
      : code_(code), reason_(std::move(reason)), telling_(telling) {}
  // With the reason words() makes when there is memory for it: without, the code alone tells.
  template <class Words>
  static Status Because(long code, Words&& words, Telling telling = Telling::Report) noexcept {
    try {
      return Status(code, words(), telling);
    } catch (const std::bad_alloc&) {
      return Status(code);
    }
  }

  bool ok() const noexcept { return code_ == ZELSettingStatus_Ok; }
  long code() const noexcept { return code_; }
  const std::string& reason() const noexcept { return reason_; }
  Telling telling() const noexcept { return telling_; }
  std::string TakeReason() noexcept { return std::move(reason_); }

 private:
  long code_ = ZELSettingStatus_Ok;
  std::string reason_;
  Telling telling_ = Telling::Report;
};

// Publishes status (see above) and returns its code. A success leaves the last failure as it was.
long Publish(Status&& status) noexcept;

// The calling thread's last failure, published since ClearLastFailure: its code (0: none), its
// reason and whether the diagnostic sink had it.
long LastFailure(std::string* reason, bool* reported);
void ClearLastFailure() noexcept;

}  // namespace zel::settings

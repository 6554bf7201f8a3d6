/*
 * Keeps one failure record per thread. Publishing a failed status first sends its reason to the
 * diagnostic sink if that is asked for, then overwrites the record that the other two functions
 * read and reset.
 */
#include "settings_status.h"

#include "ZELSettingDiagnostics.h"

namespace zel::settings {

namespace {

struct Failure {
  long code = ZELSettingStatus_Ok;
  std::string reason;
  bool reported = false;
};

thread_local Failure t_lastFailure;

}  // namespace

long Publish(Status&& status) noexcept {
  if (status.ok()) return ZELSettingStatus_Ok;
  const long code = status.code();
  bool reported = status.telling() == Status::Telling::AlreadyReported;
  if (status.telling() == Status::Telling::Report && !status.reason().empty()) {
    ZELReportDiagnostic(status.reason().c_str());
    reported = true;
  }
  // Comes after the report: TakeReason moves the string out, and the sink still needs it above.
  Failure& last = t_lastFailure;
  last.code = code;
  last.reason = status.TakeReason();  // a move: no allocation
  last.reported = reported;
  return code;
}

long LastFailure(std::string* reason, bool* reported) {
  const Failure& last = t_lastFailure;
  // A copy, so asking twice gives the same answer.
  if (reason) *reason = last.reason;
  if (reported) *reported = last.reported;
  return last.code;
}

void ClearLastFailure() noexcept {
  Failure& last = t_lastFailure;
  last.code = ZELSettingStatus_Ok;
  last.reason.clear();
  last.reported = false;
}

}  // namespace zel::settings

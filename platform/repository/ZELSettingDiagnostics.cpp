#include "ZELSettingDiagnostics.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace {

void DefaultHandler(const char* message, void*) {
  // One write per message so that lines of concurrent reports do not interleave.
  std::fprintf(stderr, "zel-settings: %s\n", message ? message : "");
}

struct Sink {
  std::mutex lock;
  ZELDiagnosticHandler handler = &DefaultHandler;
  void* context = nullptr;
};

Sink& TheSink() noexcept {
  // Never destroyed, since reports may come from static destructors, and made in place: a report
  // of memory running out must not need memory for its sink.
  alignas(Sink) static unsigned char storage[sizeof(Sink)];
  static Sink* sink = new (storage) Sink;
  return *sink;
}

}  // namespace

ZELDiagnosticHandler ZELSetDiagnosticHandler(ZELDiagnosticHandler handler, void* context) noexcept {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.lock);
  ZELDiagnosticHandler previous = sink.handler == &DefaultHandler ? nullptr : sink.handler;
  sink.handler = handler ? handler : &DefaultHandler;
  sink.context = handler ? context : nullptr;
  return previous;
}

void ZELReportDiagnostic(const char* message) noexcept {
  Sink& sink = TheSink();
  std::lock_guard<std::mutex> lock(sink.lock);
  sink.handler(message, sink.context);
}

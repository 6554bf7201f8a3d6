#include "ZELSettingDiagnostics.h"

#include <cstdio>
#include <mutex>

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

Sink& TheSink() {
  static Sink* sink = new Sink;  // never destroyed: reports may come from static destructors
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

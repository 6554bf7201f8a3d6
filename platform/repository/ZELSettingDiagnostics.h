// The one sink for the settings platform's diagnostics: bad lines, refused writes, failed saves.
// By default each message is one line on stderr starting "zel-settings: "; a host application
// installs its own handler. Messages about a place in a file start "path:line: ".
// Handlers may be called from several threads, must not call back into the repository, and
// must not throw (reports are made where memory may have run out).
#pragma once

#include "ZELSystemExport.h"

typedef void (*ZELDiagnosticHandler)(const char* message, void* context);

// Installs handler (null restores the default) and returns the previous one.
ZEL_SYSTEM_API ZELDiagnosticHandler ZELSetDiagnosticHandler(ZELDiagnosticHandler handler, void* context) noexcept;

// Sends one message (without the "zel-settings: " prefix) to the installed sink.
ZEL_SYSTEM_API void ZELReportDiagnostic(const char* message) noexcept;

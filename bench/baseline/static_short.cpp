// The cheapest call that answers a short from a shared library: the baseline a switch of
// ZELSurfacicResourcesInit is compared with, reached through the same kind of call.
__attribute__((visibility("default"))) short ZELBenchStaticShort();

namespace {
short g_answer = 1;
}

short ZELBenchStaticShort() { return g_answer; }

// The fault interposer: a library preloaded (LD_PRELOAD) into a process of the settings code that
// fails one file operation from outside, the k-th one that touches a given folder. It sees every
// call the process makes through the C library's exported names (open, read, write, fsync, rename,
// link, unlink, stat, fcntl, close, mkdir, opendir, readdir, readlink, getrandom and their *at and
// 64-bit forms) and counts those on paths under the root, on descriptors opened there, and every
// getrandom. The k-th counted call fails with the configured errno, or is cut short (reads and
// writes of at least two bytes, getrandom). Only the harness configures it, through the
// environment below; the settings library knows nothing of it.
//
// Each counted call is appended to the trace file as one line:
//   k <TAB> call <TAB> faults it can really suffer, ','-separated <TAB> retry|- <TAB> path [<TAB> INJECTED fault]
// "retry" marks a call whose EINTR the caller is expected to retry (reads, writes, opens).
#pragma once

// Environment of the harness, read by the interposer once when it is loaded.
#define ZEL_FAULT_ROOT "ZEL_FAULT_ROOT"    // absolute folder whose file operations are counted
#define ZEL_FAULT_AT "ZEL_FAULT_AT"        // k: the counted call that fails (unset or 0: none)
#define ZEL_FAULT_WITH "ZEL_FAULT_WITH"    // the fault: an errno name from the trace, or "short"
#define ZEL_FAULT_TRACE "ZEL_FAULT_TRACE"  // the trace file (outside the root)
#define ZEL_FAULT_ARMED "ZEL_FAULT_ARMED"  // "1": count from the start (a whole run of the tool)

extern "C" {
// Starts counting from zero (the next counted call is k = 1), for a process that arms the
// interposer around one operation; found with dlsym, so that the same program runs without it.
void zel_fault_arm(void);
// Stops counting; returns the number of calls counted since the arming.
int zel_fault_disarm(void);
}

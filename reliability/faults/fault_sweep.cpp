// The sweep: a reference run of each scenario traces its counted calls and records what a run
// without fault leaves; then each call is failed in turn, with each fault the trace says it can
// suffer, in a fresh copy of the scenario's folders.
#include <cstdio>
#include <sstream>

#include "fault_interposer.h"
#include "fault_outcome.h"
#include "fault_scenarios.h"
#include "fault_sweep.h"

namespace zel::faults {

namespace {

// One line of the trace. k counts from 1, and Sweep finds call k at index k - 1, so the lines must
// stay in order and without gaps.
struct TracedCall {
  long k = 0;
  std::string call;
  std::vector<std::string> faults;
  bool retry = false;  // its EINTR must be retried, not taken as a failure
  std::string path;
  std::string injected;
};

// Splits each line at its tabs into number, call, comma-separated faults, retry mark, path and an
// optional injection mark. A missing trace file gives an empty list, which UnseenKinds then
// reports as missing calls.
std::vector<TracedCall> ReadTrace(const std::string& path) {
  std::vector<TracedCall> calls;
  std::istringstream lines(ReadBytes(path).value_or(""));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 5) continue;
    TracedCall call;
    call.k = std::stol(fields[0]);
    call.call = fields[1];
    // "EIO,ENOSPC" gives two faults. "-" gives none, so CasesOf makes no case of the call, yet the
    // call stays in the list and keeps the later indexes right.
    std::istringstream faults(fields[2]);
    for (std::string fault; std::getline(faults, fault, ',');)
      if (fault != "-") call.faults.push_back(fault);
    call.retry = fields[3] == "retry";
    call.path = fields[4];
    // The nine characters of the mark are cut off, so "INJECTED EIO" leaves "EIO". An empty string
    // means that no fault hit this call.
    if (fields.size() > 5 && fields[5].rfind("INJECTED ", 0) == 0) call.injected = fields[5].substr(9);
    calls.push_back(call);
  }
  return calls;
}

struct Case {
  long k = 0;
  std::string fault;
};

// Paths shared by every run of the sweep. The reference run of a scenario writes the reference
// file and its fault runs read it, so that run must come first. The other files lie beside root,
// not in it, so the check of root for leftovers does not meet them.
struct Workspace {
  std::string root, trace, result, reference, log;
  explicit Workspace(const std::string& base)
      : root(base + "/root"),
        trace(base + "/trace"),
        result(base + "/result"),
        reference(base + "/reference"),
        log(base + "/log") {}
};

// A nullopt removes the variable from the child, so a fault setting inherited from the harness's
// own environment cannot reach the reference run.
Environment FaultEnvironment(const Scenario& scenario, const Workspace& work, const Case* fault) {
  Environment environment = SettingsEnvironment(scenario, work.root);
  environment["LD_PRELOAD"] = PreloadOf(ZEL_FAULT_INTERPOSER_PATH);
  environment[ZEL_FAULT_ROOT] = work.root;
  environment[ZEL_FAULT_TRACE] = work.trace;
  environment[ZEL_FAULT_AT] = fault ? std::optional<std::string>(std::to_string(fault->k)) : std::nullopt;
  environment[ZEL_FAULT_WITH] = fault ? std::optional<std::string>(fault->fault) : std::nullopt;
  // The driver arms the interposer itself, just around the operation under test. The tool is a
  // separate program without such a call, so it is armed through its environment.
  environment[ZEL_FAULT_ARMED] = scenario.kind == StepKind::Tool ? std::optional<std::string>("1") : std::nullopt;
  return environment;
}

// Replaces the first "{root}" of each word, six characters long: with root "/tmp/w/root",
// "{root}/a" becomes "/tmp/w/root/a".
std::vector<std::string> ToolCommand(const Scenario& scenario, const std::string& root) {
  std::vector<std::string> argv{ZELSETTINGS_PATH};
  for (std::string word : scenario.toolArgs) {
    std::size_t at = word.find("{root}");
    if (at != std::string::npos) word.replace(at, 6, root);
    argv.push_back(word);
  }
  return argv;
}

// One run of the scenario: with fault (nullptr: the reference run, which records what it leaves).
Outcome RunCase(const Scenario& scenario, const Workspace& work, const Case* fault) {
  PrepareScenario(scenario, work.root);
  // A run that dies early writes no trace or result, and would otherwise be judged by those of the
  // run before. The log must go too, because Start appends to it.
  std::remove(work.trace.c_str());
  std::remove(work.result.c_str());
  std::remove(work.log.c_str());
  Environment environment = FaultEnvironment(scenario, work, fault);
  Outcome outcome;
  if (scenario.kind != StepKind::Tool) {
    // The order must match what Main reads for "step": scenario, root, result, reference, then the
    // optional flag.
    std::vector<std::string> argv{SelfPath(), "step", scenario.id, work.root, work.result, work.reference};
    if (!fault) argv.emplace_back("--reference");
    Exit exit = Run(argv, environment, work.log);
    // RunStep returns 0 even when a check failed, since its findings travel in the result file.
    // Another status means that the step did not get through, so there is no result to read.
    if (exit.status != 0) {
      outcome.crashed = 1;
      outcome.Problem("the driver " +
                      (exit.signal ? "died of signal " + std::to_string(exit.signal)
                                   : "exited with " + std::to_string(exit.status)) +
                      ": " + Tail(work.log, 3));
      return outcome;
    }
    return Outcome::Parse(ReadBytes(work.result).value_or("crashed=1 detail=no result"));
  }

  const std::string file = work.root + "/" + scenario.checkedFile;
  // Must be read after the folders are prepared and before the tool runs, as the state the file
  // had before the fault.
  const std::optional<std::string> old = ReadBytes(file);
  Exit exit = Run(ToolCommand(scenario, work.root), environment, work.log);
  outcome.stepFailed = exit.status != 0;
  // Statuses 0 and 1 both count as an orderly answer, 1 being a reported failure. Any other,
  // including the -1 of a signal, is a crash, but the file is still checked below.
  if (exit.status != 0 && exit.status != 1) {
    outcome.crashed = 1;
    outcome.Problem(
        "the tool " +
        (exit.signal ? "died of signal " + std::to_string(exit.signal) : "exited with " + std::to_string(exit.status)) +
        ": " + Tail(work.log, 3));
  }
  std::optional<std::string> now = ReadBytes(file);
  if (!fault) {
    WriteBytes(work.reference, now.value_or(""));
    return outcome;
  }
  const std::string expected = ReadBytes(work.reference).value_or("");
  // Must come before the clean run, which works on the same file. The exit status is passed on as
  // the tool's claim of success, to be held against what the file contains.
  CheckAfterFault(old, expected, now, exit.status == 0, outcome);
  // The clean run: the same command again, without the interposer.
  Environment clean = SettingsEnvironment(scenario, work.root);
  // Start hands on every inherited variable that the map does not name, so each one is named here
  // with nullopt to be dropped.
  for (const char* name :
       {"LD_PRELOAD", ZEL_FAULT_ROOT, ZEL_FAULT_TRACE, ZEL_FAULT_AT, ZEL_FAULT_WITH, ZEL_FAULT_ARMED})
    clean[name] = std::nullopt;
  if (Run(ToolCommand(scenario, work.root), clean, work.log).status != 0) {
    outcome.cleanFailed = 1;
    outcome.Problem("the clean run after the fault failed: " + Tail(work.log, 2));
  }
  CheckAfterClean(expected, ReadBytes(file), outcome);
  CheckLeftovers(work.root, KeptFiles(scenario), outcome);
  return outcome;
}

// Turns the reference trace into the runs to make, one for each pair of call and fault that passes
// the options. A full sweep or a named fault switches the sampling off; a chosen call alone does
// not.
std::vector<Case> CasesOf(const std::vector<TracedCall>& calls, const SweepOptions& options) {
  std::vector<Case> cases;
  for (const TracedCall& call : calls) {
    if (options.at && call.k != options.at) continue;
    for (std::size_t i = 0; i < call.faults.size(); ++i) {
      if (!options.with.empty() && call.faults[i] != options.with) continue;
      // The sample: one fault of each call, a different one from call to call, and every absence,
      // interruption and short transfer.
      const std::string& fault = call.faults[i];
      // With three faults, call 7 takes index 1 and call 8 index 2. A call without faults never
      // gets here, so the modulo cannot divide by zero.
      bool sampled = i == static_cast<std::size_t>(call.k) % call.faults.size() || fault == "ENOENT" ||
                     fault == "short" || (fault == "EINTR" && call.retry);
      if (!options.full && options.with.empty() && !sampled) continue;
      cases.push_back({call.k, call.faults[i]});
    }
  }
  return cases;
}

// The kinds of call every run of a scenario makes (every save writes, flushes and renames), that
// the trace lacks: a sign that the code moved to calls the interposer does not wrap.
std::string UnseenKinds(const std::vector<TracedCall>& calls, const Scenario& scenario) {
  // Each inner list holds alternatives, and one of them is enough. Loads and refreshes need only
  // the first three groups.
  std::vector<std::vector<std::string>> kinds = {{"open", "openat"}, {"read", "pread"}, {"close"}};
  if (scenario.kind == StepKind::Save || scenario.kind == StepKind::Tool) {
    kinds.push_back({"write", "pwrite", "writev"});
    kinds.push_back({"fsync", "fdatasync"});
    kinds.push_back({"rename", "renameat", "renameat2"});
  }
  std::string unseen;
  for (const auto& kind : kinds) {
    bool seen = false;
    // Names match by prefix, so a traced "open64" counts as "open".
    for (const TracedCall& call : calls)
      for (const std::string& name : kind) seen = seen || call.call.rfind(name, 0) == 0;
    if (!seen) unseen += (unseen.empty() ? "" : ", ") + kind.front();
  }
  return unseen;
}

// cases is injected plus unreached. A broken run counts once in broken, though its outcome may add
// to several figures of sum.
struct Totals {
  int cases = 0, injected = 0, unreached = 0, broken = 0, notRetried = 0;
  Outcome sum;
};

// Widths and order must match the heading that Sweep prints.
void PrintRow(const std::string& name, int calls, const Totals& t) {
  std::printf("%-14s %6d %7d %10d %9d %9d %8d %7d %8d %7d %7d\n", name.c_str(), calls, t.injected, t.sum.incomplete,
              t.sum.lostKeys, t.sum.leftovers, t.sum.falseSuccess, t.sum.cleanFailed, t.notRetried, t.sum.crashed,
              t.broken);
}

}  // namespace

int Sweep(const SweepOptions& options, const std::string& base) {
  Workspace work(base);
  int brokenRuns = 0;
  std::vector<std::pair<std::string, std::pair<int, Totals>>> rows;
  for (const Scenario& scenario : Scenarios()) {
    if (!options.scenario.empty() && options.scenario != scenario.id) continue;
    // Gives both the list of calls to fail and the reference file. The trace is read into calls at
    // once, because each fault run replaces it.
    Outcome reference = RunCase(scenario, work, nullptr);
    std::vector<TracedCall> calls = ReadTrace(work.trace);
    std::string unseen = UnseenKinds(calls, scenario);
    // Without a sound reference no fault run can be judged, so the scenario counts as one broken
    // run and gets no row in the table.
    if (reference.crashed || reference.stepFailed || !unseen.empty()) {
      std::printf("FAIL [%s] the run without fault %s\n", scenario.id,
                  unseen.empty() ? ("failed: " + reference.detail).c_str()
                                 : ("made no " + unseen + " call that the interposer saw").c_str());
      ++brokenRuns;
      continue;
    }
    Totals totals;
    int shown = 0;
    for (const Case& c : CasesOf(calls, options)) {
      Outcome outcome = RunCase(scenario, work, &c);
      std::vector<TracedCall> trace = ReadTrace(work.trace);
      const TracedCall& call = calls[static_cast<std::size_t>(c.k - 1)];
      // The fault counts as injected only if this run's own trace marks call k. A run that ended
      // after five calls never reached k = 9.
      bool injected =
          trace.size() >= static_cast<std::size_t>(c.k) && !trace[static_cast<std::size_t>(c.k - 1)].injected.empty();
      ++totals.cases;
      totals.injected += injected;
      totals.unreached += !injected;
      // With other faults a step may report failure as long as the invariants hold. Here the
      // failure itself is the breach, so it is also tested apart from Broken() below.
      if (injected && c.fault == "EINTR" && call.retry && outcome.stepFailed) {
        ++totals.notRetried;
        outcome.Problem("an EINTR was taken as a failure instead of being retried");
      }
      bool broken = outcome.Broken() || (injected && c.fault == "EINTR" && call.retry && outcome.stepFailed);
      totals.sum.Add(outcome);
      if (!broken) continue;
      ++totals.broken;
      ++brokenRuns;
      // shown keeps counting past the limit, so 45 broken runs with a limit of 40 end in "and 5
      // more".
      if (shown++ < options.maxFailuresShown)
        std::printf(
            "FAIL [%s] k=%ld %s(%s) %s: %s\n      reproduce: reliability/faults/sweep --scenario %s --at %ld "
            "--with %s\n",
            scenario.id, c.k, call.call.c_str(), call.path.c_str(), c.fault.c_str(), outcome.detail.c_str(),
            scenario.id, c.k, c.fault.c_str());
    }
    if (shown > options.maxFailuresShown)
      std::printf("FAIL [%s] ... and %d more\n", scenario.id, shown - options.maxFailuresShown);
    if (totals.unreached)
      std::printf("note [%s] %d faults were not reached (the run took another path before the k-th call)\n",
                  scenario.id, totals.unreached);
    rows.emplace_back(scenario.id, std::make_pair(static_cast<int>(calls.size()), totals));
    std::fflush(stdout);
  }
  std::printf(
      "\nfault sweep (%s): per scenario, the calls counted in a run without fault, the faults injected, "
      "and what broke\n",
      options.full ? "every fault of every call" : "sample: a fault of each call, and its ENOENT, EINTR, short");
  std::printf("%-14s %6s %7s %10s %9s %9s %8s %7s %8s %7s %7s\n", "scenario", "calls", "faults", "incomplete",
              "lost keys", "leftovers", "false ok", "clean", "no retry", "crashes", "broken");
  for (const auto& [name, row] : rows) PrintRow(name, row.first, row.second);
  for (const Scenario& scenario : Scenarios())
    if (options.scenario.empty() || options.scenario == scenario.id)
      std::printf("  %-12s %s\n", scenario.id, scenario.title);
  return brokenRuns;
}

}  // namespace zel::faults

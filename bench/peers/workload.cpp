#include "workload.h"

#include <algorithm>
#include <charconv>

namespace zel::bench {
namespace {

// The workbench's keys, as the settings controller names them.
constexpr const char* kBaseKeys[] = {
    "TMDeviation",
    "TMSmoothingType",
    "TMMergingDistance",
    "TMTolerantLayDownState",
    "AxisLineVisuOption",
    "WorkOnSupport3DLabelList",
    "WorkOnSupport3DPrimarySpacings",
    "WorkOnSupport3DLabelsUnit",
    "WorkOnSupport3DClippingFactor",
    "WorkOnSupport3DNbMaxLine",
    "WorkOnSupportFeaturizationMode",
    "WorkOnSupportHSpacing",
    "WorkOnSupportHGraduation",
    "WorkOnSupportVSpacing",
    "WorkOnSupportVGraduation",
    "WorkOnSupportDistortionsAutorisation",
    "SectionComponentsVisibility",
    "SectionSelectiveLoadingMode",
    "HVLTempAnalysisDefaultBehavior",
    "GroupInputOption",
    "SplitAutomaticExtrapolationMode",
    "RepeatLinePtPtMode",
    "UpdateErrorMS",
    "InterruptMode",
    "SnapMode",
    "HVLKeepMode",
};
constexpr std::size_t kBaseKeyCount = sizeof kBaseKeys / sizeof kBaseKeys[0];

Entry MakeEntry(std::size_t index) {
  Entry entry;
  entry.key = std::string(kBaseKeys[index % kBaseKeyCount]) + "_" + std::to_string(index / kBaseKeyCount);
  entry.kind = static_cast<ValueKind>(index % 3);
  // Tolerances and spacings as users type them; some products land on 17-digit forms.
  entry.number = 0.001 * static_cast<double>(index + 1);
  entry.integer = static_cast<int>(index * 7 % 1000) - 500;
  const std::string suffix = std::to_string(index);
  entry.strings = {"X" + suffix, "Y" + suffix, "Z" + suffix};
  return entry;
}

void AppendDouble(std::string& out, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

Workload MakeWorkload(std::size_t n) {
  Workload workload;
  workload.entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) workload.entries.push_back(MakeEntry(i));
  // The probe is a double under the controller's own base key, "TMDeviation_<k>", near the
  // middle: index % 3 == 0 makes a double, index % 26 == 0 the first base key.
  constexpr std::size_t kStride = 3 * kBaseKeyCount;
  std::size_t probe = n / 2 - (n / 2) % kStride;
  workload.probeKey = workload.entries[probe].key;
  workload.probeValue = workload.entries[probe].number;
  std::sort(workload.entries.begin(), workload.entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return workload;
}

std::string RepositoryFileText(const Workload& workload) {
  std::string text = "# zel-settings 1\n";
  for (const Entry& entry : workload.entries) {
    text += entry.key;
    switch (entry.kind) {
      case ValueKind::Double:
        text += " = double ";
        AppendDouble(text, entry.number);
        break;
      case ValueKind::Int:
        text += " = int ";
        text += std::to_string(entry.integer);
        break;
      case ValueKind::StringList:
        text += " = string";
        // The generated labels hold no byte that needs an escape.
        for (const std::string& s : entry.strings) text += " \"" + s + "\"";
        break;
    }
    text += '\n';
  }
  return text;
}

}  // namespace zel::bench

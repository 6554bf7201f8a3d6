// The single-valued and fixed-list settings: one line per accessor over the typed helpers, and
// the materialisation of the catalogue's defaults that every new controller runs.
#include "ZELHVLSettings.h"
#include "settings_access.h"

using namespace zel::settings;

// Scalar settings.
double ZELHVLSettings::GetTMDeviationValue() { return Get<double>(_Repository, "TMDeviation"); }
// Set gets no explicit type here, so the parameter's own type decides what is stored: double in
// this setter, int or short in others. Changing a parameter type without the getter's Get<T> would
// make the two disagree about the same key.
void ZELHVLSettings::SetTMDeviationValue(double value, int) { Set(_Repository, "TMDeviation", value); }
int ZELHVLSettings::GetTMSmoothingType() { return Get<int>(_Repository, "TMSmoothingType"); }
void ZELHVLSettings::SetTMSmoothingType(int value, int) { Set(_Repository, "TMSmoothingType", value); }
double ZELHVLSettings::GetTMMergingDistanceValue() { return Get<double>(_Repository, "TMMergingDistance"); }
void ZELHVLSettings::SetTMMergingDistanceValue(double value, int) { Set(_Repository, "TMMergingDistance", value); }
int ZELHVLSettings::GetTMTolerantLayDownState() { return Get<int>(_Repository, "TMTolerantLayDownState"); }
void ZELHVLSettings::SetTMTolerantLayDownState(int value, int) { Set(_Repository, "TMTolerantLayDownState", value); }
short ZELHVLSettings::GetAxisLineVisuOption() { return Get<short>(_Repository, "AxisLineVisuOption"); }
void ZELHVLSettings::SetAxisLineVisuOption(short value, int) { Set(_Repository, "AxisLineVisuOption", value); }
double ZELHVLSettings::GetWorkOnSupport3DLabelsUnit() { return Get<double>(_Repository, "WorkOnSupport3DLabelsUnit"); }
void ZELHVLSettings::SetWorkOnSupport3DLabelsUnit(double value, int) {
  Set(_Repository, "WorkOnSupport3DLabelsUnit", value);
}
double ZELHVLSettings::GetWorkOnSupport3DClippingFactor() {
  return Get<double>(_Repository, "WorkOnSupport3DClippingFactor");
}
void ZELHVLSettings::SetWorkOnSupport3DClippingFactor(double value, int) {
  Set(_Repository, "WorkOnSupport3DClippingFactor", value);
}
// The value is a double, so a fraction such as 70.5 comes back as it was set and is not rounded.
double ZELHVLSettings::GetWorkOnSupport3DNbMaxLine() { return Get<double>(_Repository, "WorkOnSupport3DNbMaxLine"); }
void ZELHVLSettings::SetWorkOnSupport3DNbMaxLine(double value, int) {
  Set(_Repository, "WorkOnSupport3DNbMaxLine", value);
}
int ZELHVLSettings::GetWorkOnSupportFeaturizationMode() {
  return Get<int>(_Repository, "WorkOnSupportFeaturizationMode");
}
void ZELHVLSettings::SetWorkOnSupportFeaturizationMode(int value, int) {
  Set(_Repository, "WorkOnSupportFeaturizationMode", value);
}
double ZELHVLSettings::GetWorkOnSupportHSpacing() { return Get<double>(_Repository, "WorkOnSupportHSpacing"); }
void ZELHVLSettings::SetWorkOnSupportHSpacing(double value, int) { Set(_Repository, "WorkOnSupportHSpacing", value); }
int ZELHVLSettings::GetWorkOnSupportHGraduation() { return Get<int>(_Repository, "WorkOnSupportHGraduation"); }
void ZELHVLSettings::SetWorkOnSupportHGraduation(int value, int) {
  Set(_Repository, "WorkOnSupportHGraduation", value);
}
double ZELHVLSettings::GetWorkOnSupportVSpacing() { return Get<double>(_Repository, "WorkOnSupportVSpacing"); }
void ZELHVLSettings::SetWorkOnSupportVSpacing(double value, int) { Set(_Repository, "WorkOnSupportVSpacing", value); }
int ZELHVLSettings::GetWorkOnSupportVGraduation() { return Get<int>(_Repository, "WorkOnSupportVGraduation"); }
void ZELHVLSettings::SetWorkOnSupportVGraduation(int value, int) {
  Set(_Repository, "WorkOnSupportVGraduation", value);
}
int ZELHVLSettings::GetWorkOnSupportDistortionsAutorisation() {
  return Get<int>(_Repository, "WorkOnSupportDistortionsAutorisation");
}
void ZELHVLSettings::SetWorkOnSupportDistortionsAutorisation(int value, int) {
  Set(_Repository, "WorkOnSupportDistortionsAutorisation", value);
}
int ZELHVLSettings::GetSectionComponentsVisibility() { return Get<int>(_Repository, "SectionComponentsVisibility"); }
int ZELHVLSettings::GetSectionSelectiveLoadingMode() { return Get<int>(_Repository, "SectionSelectiveLoadingMode"); }
// The key carries an HVL prefix that the method names lack; a settings file or a lookup has to use
// the key as spelled here.
int ZELHVLSettings::GetTempAnalysisDefaultBehavior() { return Get<int>(_Repository, "HVLTempAnalysisDefaultBehavior"); }
void ZELHVLSettings::SetTempAnalysisDefaultBehavior(int value) {
  Set(_Repository, "HVLTempAnalysisDefaultBehavior", value);
}
short ZELHVLSettings::GetGroupInputOption() { return Get<short>(_Repository, "GroupInputOption"); }
void ZELHVLSettings::SetGroupInputOption(short value, int) { Set(_Repository, "GroupInputOption", value); }
short ZELHVLSettings::GetSplitAutomaticExtrapolationMode() {
  return Get<short>(_Repository, "SplitAutomaticExtrapolationMode");
}
void ZELHVLSettings::SetSplitAutomaticExtrapolationMode(short value) {
  Set(_Repository, "SplitAutomaticExtrapolationMode", value);
}
int ZELHVLSettings::GetRepeatLinePtPtMode() { return Get<int>(_Repository, "RepeatLinePtPtMode"); }
void ZELHVLSettings::SetRepeatLinePtPtMode(int value) { Set(_Repository, "RepeatLinePtPtMode", value); }
int ZELHVLSettings::GetUpdateErrorMS() { return Get<int>(_Repository, "UpdateErrorMS"); }
void ZELHVLSettings::SetUpdateErrorMS(int value) { Set(_Repository, "UpdateErrorMS", value); }
int ZELHVLSettings::GetInterruptMode() { return Get<int>(_Repository, "InterruptMode"); }
void ZELHVLSettings::SetInterruptMode(int value) { Set(_Repository, "InterruptMode", value); }
// Answers the stored int itself and not a 0 or 1: a stored 2 comes back as 2, so comparing with 1
// is not the same as testing for non-zero.
int ZELHVLSettings::IsWorkOnSupportSnapOn() { return Get<int>(_Repository, "SnapMode"); }
int ZELHVLSettings::GetRealKeepMode() { return Get<int>(_Repository, "HVLKeepMode"); }

// Fixed lists of three.
ZELUnicodeString** ZELHVLSettings::GetWorkOnSupport3DLabels() {
  return GetTriple<ZELUnicodeString*>(_Repository, "WorkOnSupport3DLabelList");
}
void ZELHVLSettings::SetWorkOnSupport3DLabels(ZELUnicodeString** labels, int) {
  // No length is passed, so the caller's array must have at least three entries; a fourth is
  // ignored.
  SetTriple<ZELUnicodeString*>(_Repository, "WorkOnSupport3DLabelList", labels);
}
double* ZELHVLSettings::GetWorkOnSupport3DPrimarySpacings() {
  return GetTriple<double>(_Repository, "WorkOnSupport3DPrimarySpacings");
}
void ZELHVLSettings::SetWorkOnSupport3DPrimarySpacings(double* spacings, int) {
  SetTriple<double>(_Repository, "WorkOnSupport3DPrimarySpacings", spacings);
}

// Materialising the defaults: each step reads its key with the default and writes the result
// back, so a stored value stays as it is and a missing one becomes the default.
namespace {

template <StoredValue T>
void MaterialiseScalar(ZELSettingRepository* repository, const CatalogueEntry& entry) {
  // The write happens whether or not a value was stored. With nothing stored for TMDeviation the
  // read answers 0.001 and that is written; with 0.25 stored, 0.25 is read and written back. With
  // a null repository the read answers the default and the write does nothing.
  WriteScalar(repository, entry.prepared, ReadScalar(repository, entry.prepared, DefaultOf<T>(entry)));
}

// Plain numbers have no entries that can be missing, so only the array itself is checked. The
// ignored count keeps the signature equal to the string overload, which lets the template below
// call either.
bool IsComplete(const double* values, int) { return values != nullptr; }
// Each string is allocated on its own, so a non-null array may still hold a null entry: "A", null,
// "C" counts as incomplete.
bool IsComplete(ZELUnicodeString* const* labels, int count) {
  if (!labels) return false;
  for (int i = 0; i < count; ++i)
    if (!labels[i]) return false;
  return true;
}

// A list that could not be allocated in full is not written: its missing entries would be
// stored as empty values in the user's place.
template <StoredValue T>
void MaterialiseFixedList(ZELSettingRepository* repository, const CatalogueEntry& entry) {
  // The new array starts with the catalogue's defaults and is overwritten by what is stored, so
  // writing it back keeps stored entries.
  T* values = NewFixedList<T>(repository, entry);
  if (IsComplete(values, entry.count)) WriteValues(repository, entry.prepared, values, entry.count);
  // Runs whether or not the list was written, so a partly built list is released as well; a null
  // array is accepted too.
  DeleteList(values, entry.count);
}

// Picks the helper from the entry's type and, for doubles, its count: TMDeviation has one value
// and goes to the scalar helper, WorkOnSupport3DPrimarySpacings has three and goes to the list
// helper. Strings are treated as lists without looking at the count. A new SettingType needs its
// own case, because an unmatched type leaves the switch with nothing written.
void Materialise(ZELSettingRepository* repository, const CatalogueEntry& entry) {
  switch (entry.type) {
    case SettingType::Int: return MaterialiseScalar<int>(repository, entry);
    case SettingType::Short: return MaterialiseScalar<short>(repository, entry);
    case SettingType::Double:
      if (entry.count == 1) return MaterialiseScalar<double>(repository, entry);
      return MaterialiseFixedList<double>(repository, entry);
    case SettingType::String: return MaterialiseFixedList<ZELUnicodeString*>(repository, entry);
  }
}

}  // namespace

namespace {

// The scope of the defaults' writes ends however the materialisation ends: a scope left open
// would turn every later write of this thread into a default, never saved.
class DefaultValuesScope {
 public:
  // Null is accepted because a controller is also built, and its defaults run, when the repository
  // could not be opened.
  explicit DefaultValuesScope(ZELSettingRepository* repository) noexcept : repository_(repository) {
    if (repository_) repository_->BeginDefaultValues();
  }
  ~DefaultValuesScope() {
    if (repository_) repository_->EndDefaultValues();
  }
  // A copy would end the same scope a second time when it is destroyed.
  DefaultValuesScope(const DefaultValuesScope&) = delete;
  DefaultValuesScope& operator=(const DefaultValuesScope&) = delete;

 private:
  // Not owned. The pointer is taken once, so begin and end reach the same repository even if the
  // class-wide handle changes in between.
  ZELSettingRepository* repository_;
};

}  // namespace

// The constructor calls this before its Commit, which makes the defaults part of the first
// rollback point. Calling it again is harmless to stored values, since each key is written back
// with what was read.
HRESULT ZELHVLSettings::InitKRTSettings() {
  // These writes only give keys without a value their default: a later save of this process
  // never lets such a default override a value that another session saved meanwhile.
  DefaultValuesScope defaults(_Repository);
  // A step of 0 leaves the key out. SnapMode, for example, stays absent from the repository until
  // someone stores it, and its getter answers the default meanwhile.
  for (const CatalogueEntry& entry : kCatalogue)
    if (entry.step != 0) Materialise(_Repository, entry);
  // The answer is the same when there is no repository or when a list was skipped for lack of
  // memory; callers cannot detect either from it.
  return S_OK;
}

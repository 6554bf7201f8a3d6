// The accessors generated from TestModule.schema: what they hold is checked while this
// compiles, and when it runs they read and write the repository "Velmora" (in the folders the
// environment names), then save it.
#include <bit>
#include <climits>
#include <cstdio>
#include <limits>
#include <string_view>

#include "TestModule.schema.h"

namespace keys = TestModule::settings;

namespace {

// Compares the characters; == on two const char pointers would compare addresses.
constexpr bool Same(const char* a, std::string_view b) { return std::string_view(a) == b; }
// Needed for -0.0, which == treats as equal to 0.0. bit_cast compiles only while double and
// unsigned long long have the same size.
constexpr bool SameBits(double a, double b) {
  return std::bit_cast<unsigned long long>(a) == std::bit_cast<unsigned long long>(b);
}

static_assert(Same(keys::kRepository, "Velmora"));
static_assert(keys::Spacing.Key().View() == "Spacing" && keys::Spacing.Default() == 10.0);
static_assert(keys::Spacing.Limits().hasMin && keys::Spacing.Limits().min == 0.5 && keys::Spacing.Limits().hasMax &&
              keys::Spacing.Limits().max == 1000.0);
// The underscore in auto_ is there because auto is a C++ keyword.
static_assert(keys::Mode.Default() == keys::ModeChoice::off && static_cast<int>(keys::ModeChoice::auto_) == 2);
static_assert(keys::Side.Default() == keys::SideChoice::left && static_cast<short>(keys::SideChoice::right) == 1);
static_assert(Same(keys::Style.Default(), "solid") && keys::Style.ChoiceCount() == 2 &&
              Same(keys::Style.Choice(1), "dashed"));
static_assert(!keys::Size.HasDefault() && keys::Size.Limits().hasMax && keys::Size.Limits().max == 99 &&
              !keys::Size.Limits().hasMin);
// The third label is split into two literals because a hex escape takes every hex digit after it:
// "\x011" would be the single byte 0x11, while "\x01" "1" is 0x01 followed by the character 1.
static_assert(keys::Labels.Count() == 3 && Same(keys::Labels.Default(0), "a\"b") &&
              Same(keys::Labels.Default(1), "c\\d") &&
              Same(keys::Labels.Default(2),
                   "\xC3\xA9\x01"
                   "1"));
static_assert(SameBits(keys::Spacings.Default(0), -0.0) && keys::Spacings.Default(1) == 1e300 &&
              keys::Spacings.Default(2) == std::numeric_limits<double>::infinity());
static_assert(keys::Names.DefaultCount() == 2 && Same(keys::Names.Default(1), "second"));
static_assert(keys::Steps.DefaultCount() == 2 && keys::Steps.Default(0) == INT_MIN &&
              keys::Steps.Default(1) == INT_MAX && keys::Steps.Limits().min == INT_MIN);
static_assert(keys::Empty.DefaultCount() == 0);
// A C++ name cannot start with a digit or hold a dot or hyphen, so the accessor's name differs
// from the key it stands for.
static_assert(keys::Key_3D_Grid_Step.Key().View() == "3D.Grid-Step" && keys::Key_3D_Grid_Step.Default() == 2.5);
static_assert(keys::delete_.Key().View() == "delete" && keys::delete_.Default() == 7);

int failures = 0;
// Counts a failure and carries on, so one run reports every broken accessor; main turns the count
// into its exit status.
void Expect(bool good, const char* what) {
  if (good) return;
  std::fprintf(stderr, "test module: %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  // Checked first because SaveRepository is called through this pointer at the end.
  ZELSettingRepository* repository = keys::Repository();
  if (!repository) {
    std::fprintf(stderr, "test module: no repository\n");
    return 1;
  }
  // The user file holds Spacing = double 2.5; everything else keeps its default.
  Expect(keys::Spacing.Get(repository) == 2.5, "Spacing does not read the stored 2.5");
  // The same key gave 2.5 from the repository, so 10.0 here can only be the compiled default.
  Expect(keys::Spacing.Get(nullptr) == 10.0, "Spacing without a repository is not its default");
  Expect(keys::Mode.Get(repository) == keys::ModeChoice::off, "Mode is not its default");
  Expect(keys::Size.Get(repository) == 0, "Size without a default is not 0");
  // 42 is neither the 0 that Get falls back to nor a stored value, so it shows that Read leaves
  // its argument alone when there is no value.
  short size = 42;
  Expect(keys::Size.Read(repository, size) == ZELSettingStatus_NoValue && size == 42, "Size reads a value");
  ZELUnicodeString labels[3];
  keys::Labels.Get(repository, labels);
  Expect(labels[0] == "a\"b" && labels[2] ==
                                    "\xC3\xA9\x01"
                                    "1",
         "Labels are not their defaults");
  Expect(keys::Names.Count(repository) == 2, "Names does not count its default");
  Expect(keys::Empty.Count(repository) == 0, "Empty counts values");

  Expect(keys::Mode.Write(repository, keys::ModeChoice::auto_) == 0, "Mode is not written");
  // Starts at the default, off, so the check passes only if Read really stores auto_ here.
  keys::ModeChoice mode = keys::ModeChoice::off;
  Expect(keys::Mode.Read(repository, mode) == 0 && mode == keys::ModeChoice::auto_, "Mode does not read back");
  Expect(keys::Side.Write(repository, keys::SideChoice::right) == 0 &&
             keys::Side.Get(repository) == keys::SideChoice::right,
         "Side does not read back");
  Expect(keys::Style.Write(repository, "dashed") == 0 && keys::Style.Get(repository) == "dashed",
         "Style does not read back");
  // short{5} has the key's exact type, where a plain 5 would be an int.
  Expect(keys::Size.Write(repository, short{5}) == 0 && keys::Size.Get(repository) == 5, "Size does not read back");
  const ZELUnicodeString others[3] = {"x", "y", "z"};
  Expect(keys::Labels.Write(repository, others) == 0, "Labels are not written");
  // The array still holds the defaults read earlier, so "x" and "z" must come from this call.
  keys::Labels.Get(repository, labels);
  Expect(labels[0] == "x" && labels[2] == "z", "Labels do not read back");
  const double spacings[3] = {1.5, 2.5, 3.5};
  double read[3] = {};
  Expect(
      keys::Spacings.Write(repository, spacings) == 0 && keys::Spacings.Read(repository, read) == 0 && read[2] == 3.5,
      "Spacings do not read back");
  ZELUnicodeString n1("n1"), n2("n2"), n3("n3");
  // Names has no fixed length, unlike Labels, so it takes an array of pointers and a count. Three
  // entries also differ from its two defaults, so the count shows that the write took effect.
  const ZELUnicodeString* names[] = {&n1, &n2, &n3};
  Expect(keys::Names.Write(repository, names, 3) == 0 && keys::Names.Count(repository) == 3, "Names are not written");
  ZELUnicodeString back[3];
  ZELUnicodeString* entries[] = {&back[0], &back[1], &back[2]};
  keys::Names.Get(repository, entries, 3);
  Expect(back[2] == "n3", "Names do not read back");
  int steps[2] = {};
  // Steps is not written above, so its defaults must survive the writes to the other keys.
  keys::Steps.Get(repository, steps, 2);
  Expect(steps[0] == INT_MIN && steps[1] == INT_MAX, "Steps are not their default");
  Expect(keys::Key_3D_Grid_Step.Write(repository, 3.5) == 0 && keys::Key_3D_Grid_Step.Get(repository) == 3.5,
         "3D.Grid-Step does not read back");
  // Without a repository a read falls back to the default, but a write has nowhere to go and
  // reports an error.
  Expect(keys::delete_.Write(nullptr, 1) == ZELSettingStatus_BadArgument, "a write without a repository is taken");
  // Comes after the writes so that the save includes them.
  Expect(repository->SaveRepository() == 0, "the repository is not saved");
  if (failures == 0) std::printf("test module: every accessor read and wrote its key\n");
  // Returns 1 rather than the count, since a process's exit status may keep only its low eight
  // bits and 256 failures would look like success.
  return failures == 0 ? 0 : 1;
}

// The switches' table and the declaration file that describes them: the same getters in the
// same order, each of the same kind, with the same variable or function, a summary and a
// description; and what each declares as its answer when nothing turns it on is what it
// answers in a process where none of the variables is defined.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ZELSettingSchema.h"
#include "ZELUnicodeString.h"
#include "switch_table.h"
#include "zel_test_support.h"

namespace {

using zel::switches::kSwitchTable;
using zel::switches::SwitchKind;
using zel::switches::SwitchRow;

ZELSwitchKind DeclaredKind(SwitchKind kind) {
  switch (kind) {
    case SwitchKind::Cached: return ZELSwitchKind_Cached;
    case SwitchKind::Inverted: return ZELSwitchKind_Inverted;
    case SwitchKind::Constant: return ZELSwitchKind_Constant;
    case SwitchKind::Delegated: break;
  }
  return ZELSwitchKind_Delegated;
}

// The function a delegated switch's declaration names.
int (*DelegateNamed(const std::string& name))() {
  if (name == "ZELUILevelManager::KRT_SECTION_PROJECT") return &ZELUILevelManager::KRT_SECTION_PROJECT;
  if (name == "ZELUILevelManager::KRT_SECTION_PROJECT2") return &ZELUILevelManager::KRT_SECTION_PROJECT2;
  return nullptr;
}

class SwitchDeclaration : public ::testing::Test {
 protected:
  void SetUp() override {
    ZELUnicodeString error;
    const std::string file = ZEL_SOURCE_DIR "/switches/ZELSrmEnvValueManager.schema";
    ASSERT_EQ(0, schema_.ParseFile(file.c_str(), &error)) << error.ConvertToChar();
    ASSERT_EQ(0, schema_.GetProblemCount()) << schema_.GetProblemLine(0) << ": " << schema_.GetProblemReason(0);
    ASSERT_EQ(static_cast<long>(std::size(kSwitchTable)), schema_.GetDeclarationCount());
  }
  ZELSettingSchema schema_;
};

TEST_F(SwitchDeclaration, DeclaresEverySwitchAsTheTableHoldsIt) {
  EXPECT_STREQ("ZELSrmEnvValueManager", schema_.GetSwitchClass());
  for (std::size_t i = 0; i < std::size(kSwitchTable); ++i) {
    const SwitchRow& row = kSwitchTable[i];
    const ZELSettingDeclaration& d = *schema_.GetDeclaration(static_cast<long>(i));
    SCOPED_TRACE(std::string(row.getter) + " (line " + std::to_string(d.GetLine()) + ")");
    EXPECT_STREQ(row.getter, d.GetKey());
    EXPECT_EQ(DeclaredKind(row.kind), d.GetSwitchKind());
    EXPECT_STREQ(row.variable ? row.variable : "", d.GetVariable());
    if (row.kind == SwitchKind::Delegated)
      EXPECT_EQ(row.delegate, DelegateNamed(d.GetFunction())) << d.GetFunction();
    else
      EXPECT_STREQ("", d.GetFunction());
    EXPECT_NE('\0', *d.GetSummary());
    EXPECT_NE('\0', *d.GetDescription());
  }
}

TEST_F(SwitchDeclaration, EachAnswersWhatItDeclaresWhenNothingTurnsItOn) {
  ZEL_EXPECT_IN_CHILD([&] {
    for (const SwitchRow& row : kSwitchTable)
      if (row.variable) unsetenv(row.variable);
    for (std::size_t i = 0; i < std::size(kSwitchTable); ++i) {
      const ZELSettingDeclaration& d = *schema_.GetDeclaration(static_cast<long>(i));
      double declared = 0;
      if (d.GetDefaultNumber(0, declared) != 0) continue;  // a delegated switch has no answer of its own
      EXPECT_EQ(declared, kSwitchTable[i].answer()) << kSwitchTable[i].getter;
    }
  });
}

}  // namespace

// Administrators who share an admin folder through a group, as real users of the system: each
// edit keeps the file's group and mode, a new file and its lock file take the folder's group, and
// an administrator who cannot replace the file in its folder (or keep its group, or take its lock)
// is told so before anything is touched. The test makes its users and group when it runs as root,
// removes them after, and is skipped otherwise.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "zelsettings_test_support.h"

namespace zel::test {
namespace {

// Runs a command of the system's account tools; true when it succeeded.
bool System(const std::string& command) { return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0; }

// A group of administrators and users made for one test process (names unique to it): each user
// with a group of its own, the administrators also in the shared group. Removed when it goes.
class Accounts {
 public:
  Accounts() : prefix_("zt" + std::to_string(getpid())) {}
  ~Accounts() {
    for (const std::string& user : users_) System("userdel " + user);
    if (!group_.empty()) System("groupdel " + group_);
  }
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // The shared group; false with the reason when the system's tools cannot make it.
  bool MakeGroup(std::string& why) {
    const std::string name = prefix_ + "admins";
    if (!System("groupadd " + name)) {
      why = "groupadd " + name + " failed";
      return false;
    }
    group_ = name;
    return true;
  }
  // A user with a group of its own; inShared: also a member of the shared group.
  bool MakeUser(const std::string& suffix, bool inShared, std::string& why) {
    const std::string name = prefix_ + suffix;
    std::string command = "useradd --no-create-home --user-group --shell /usr/sbin/nologin ";
    if (inShared) command += "--groups " + group_ + " ";
    if (!System(command + name)) {
      why = "useradd " + name + " failed";
      return false;
    }
    users_.push_back(name);
    return true;
  }
  std::string Name(const std::string& suffix) const { return prefix_ + suffix; }
  const std::string& Group() const { return group_; }
  gid_t GroupId() const { return IdOfGroup(group_); }
  gid_t OwnGroupId(const std::string& suffix) const { return IdOfGroup(Name(suffix)); }
  uid_t UserId(const std::string& suffix) const {
    struct passwd* entry = getpwnam(Name(suffix).c_str());
    return entry ? entry->pw_uid : static_cast<uid_t>(-1);
  }

 private:
  static gid_t IdOfGroup(const std::string& name) {
    struct group* entry = getgrnam(name.c_str());
    return entry ? entry->gr_gid : static_cast<gid_t>(-1);
  }
  std::string prefix_;
  std::string group_;
  std::vector<std::string> users_;
};

struct Ownership {
  uid_t owner;
  gid_t group;
  mode_t mode;
};
Ownership OwnershipOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(0, stat(path.c_str(), &info)) << path;
  return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// Two administrators, a and b, in the shared group; c is a user outside it. The shared folder is
// root's, in the shared group, 0775, without the set-group-ID bit (so that nothing but the edit
// itself gives a new file the group).
class GroupAdministrators : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create the administrators' users and group";
    if (!System("command -v useradd && command -v groupadd && command -v setpriv"))
      GTEST_SKIP() << "needs useradd, groupadd and setpriv to act as real administrators";
    std::string why;
    ASSERT_TRUE(accounts.MakeGroup(why) && accounts.MakeUser("a", true, why) && accounts.MakeUser("b", true, why) &&
                accounts.MakeUser("c", false, why))
        << why;
    ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));  // the way to the folder
    ASSERT_EQ(0, mkdir(folder.c_str(), 0775));
    ASSERT_EQ(0, chown(folder.c_str(), 0, accounts.GroupId()));
    ASSERT_EQ(0, chmod(folder.c_str(), 0775));
  }

  // zelsettings admin --dir FOLDER args... as user suffix ("a", "b", "c"), with its own groups.
  ToolRun AdminAs(const std::string& suffix, const std::vector<std::string>& args) const {
    const std::string name = accounts.Name(suffix);
    std::vector<std::string> command = {
        "--reuid=" + name,         "--regid=" + name,     "--init-groups", "--",    ZELSETTINGS_SEAMED_BINARY,
        "--test-mandatory-folder", scratch / "mandatory", "admin",         "--dir", folder};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.program = "/usr/bin/setpriv";
    options.env = {{"ZEL_USER_SETTINGS_PATH", scratch / ("user-" + suffix)}, {"ZEL_ADMIN_SETTINGS_PATH", ""}};
    return Run(command, options);
  }
  // The same edit as root, the test's own user.
  ToolRun AdminAsRoot(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {"admin", "--dir", folder};
    command.insert(command.end(), args.begin(), args.end());
    return Run(command, Variables{{"ZEL_ADMIN_SETTINGS_PATH", ""}});
  }
  std::string File() const { return folder + "/Velmora.settings"; }
  std::string Lock() const { return File() + ".lock"; }
  // A file made by root in the shared folder.
  void Deploy(const std::string& text, uid_t owner, gid_t group, mode_t mode) const {
    WriteFile(File(), text);
    ASSERT_EQ(0, chown(File().c_str(), owner, group));
    ASSERT_EQ(0, chmod(File().c_str(), mode));
  }

  Accounts accounts;
  std::string folder = scratch / "shared";
};

// The first edit makes the file: it takes the folder's group, and so does its lock, which the
// other administrator can therefore take; every later edit by either keeps the group and mode.
TEST_F(GroupAdministrators, TwoAdministratorsTakeTurnsInAFolderTheyShare) {
  ToolRun first = AdminAs("a", {"set", "SnapMode", "int", "1", "--locked"});
  ASSERT_EQ(0, first.status) << first.err;
  const gid_t shared = accounts.GroupId();
  Ownership file = OwnershipOf(File());
  EXPECT_EQ(shared, file.group) << "a new file takes its folder's group";
  EXPECT_EQ(0644u, file.mode);
  Ownership lock = OwnershipOf(Lock());
  EXPECT_EQ(shared, lock.group) << "the lock file takes the new file's group";
  EXPECT_EQ(0660u, lock.mode);

  ToolRun second = AdminAs("b", {"set", "TMDeviation", "double", "0.01"});
  EXPECT_EQ(0, second.status) << second.err;
  ToolRun third = AdminAs("a", {"set", "SnapMode", "int", "0"});
  EXPECT_EQ(0, third.status) << third.err;
  EXPECT_EQ("SnapMode = int 0 locked\nTMDeviation = double 0.01\n", ReadFile(File()));
  file = OwnershipOf(File());
  EXPECT_EQ(shared, file.group);
  EXPECT_EQ(0644u, file.mode);
  EXPECT_EQ(accounts.UserId("a"), file.owner) << "the last editor owns the new file";
}

// A rewrite, by root or by an administrator of the group, keeps the file's group and mode.
TEST_F(GroupAdministrators, ARewriteKeepsTheFilesGroupAndMode) {
  struct Case {
    const char* editor;  // "root", or an administrator
    mode_t mode;
  };
  const Case cases[] = {{"root", 0664}, {"root", 0640}, {"a", 0664}, {"b", 0660}, {"a", 02664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.editor) + " editing a file of mode " + std::to_string(c.mode));
    Deploy("# deployed by root\nSnapMode = int 1\n", 0, accounts.GroupId(), c.mode);
    const std::vector<std::string> edit = {"set", "SnapMode", "int", "0"};
    ToolRun run = std::string(c.editor) == "root" ? AdminAsRoot(edit) : AdminAs(c.editor, edit);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("# deployed by root\nSnapMode = int 0\n", ReadFile(File()));
    Ownership file = OwnershipOf(File());
    EXPECT_EQ(accounts.GroupId(), file.group);
    EXPECT_EQ(c.mode, file.mode);
  }
}

// Whoever cannot do what an edit does is told so plainly before anything is touched: the file,
// its folder and its lock stay as they were, and no temporary file is left.
TEST_F(GroupAdministrators, AnAdministratorWhoCannotReplaceTheFileIsToldAtTheStart) {
  struct Case {
    const char* what;
    const char* editor;
    mode_t folderMode;
    const char* fileOwner;  // "root", or a user's suffix
    bool sharedGroup;       // the file is in the shared group (else in root's)
    const char* lockOwner;  // a lock file left by that user, in its own group; "" for none
    const char* says;
  };
  const Case cases[] = {
      {"a folder the group may not write", "a", 0755, "root", true, "", "may not write its folder"},
      {"a folder the group may not write, its lock there", "a", 0755, "root", true, "a", "may not write its folder"},
      {"a sticky folder, the file another's", "a", 01775, "b", true, "", "is sticky"},
      {"a file in a group the administrator is not in", "a", 0775, "root", false, "", "is not in the group root"},
      {"a user outside the group", "c", 0775, "root", true, "", "may not write its folder"},
      {"a lock file another administrator left in a group of its own", "a", 0775, "root", true, "b", "may not open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Lock());
    ASSERT_EQ(0, chmod(folder.c_str(), c.folderMode));
    const std::string owner = c.fileOwner;
    const uid_t fileOwner = owner == "root" ? 0 : accounts.UserId(owner);
    Deploy("SnapMode = int 1 locked\n", fileOwner, c.sharedGroup ? accounts.GroupId() : 0, 0664);
    if (*c.lockOwner) {
      WriteFile(Lock(), "0");
      ASSERT_EQ(0, chown(Lock().c_str(), accounts.UserId(c.lockOwner), accounts.OwnGroupId(c.lockOwner)));
      ASSERT_EQ(0, chmod(Lock().c_str(), 0660));
    }
    const Ownership before = OwnershipOf(File());

    ToolRun run = AdminAs(c.editor, {"set", "SnapMode", "int", "0"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("cannot edit " + File())) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("temporary")) << run.err;
    EXPECT_EQ("SnapMode = int 1 locked\n", ReadFile(File()));
    const Ownership after = OwnershipOf(File());
    EXPECT_EQ(before.owner, after.owner);
    EXPECT_EQ(before.group, after.group);
    EXPECT_EQ(before.mode, after.mode);
    EXPECT_EQ(!!*c.lockOwner, std::filesystem::exists(Lock())) << "no lock file made";
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    EXPECT_EQ(*c.lockOwner ? 2u : 1u, entries) << "nothing left beside the file";
  }
}

}  // namespace
}  // namespace zel::test

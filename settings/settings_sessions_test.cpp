// Two sessions of the application on one user file, each with its own shared controller.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings_test_support.h"

namespace {

// Runs step(i) in child process `who` when the parent says so through its pipe; the children
// live for the whole test, as two application sessions do.
class Sessions {
 public:
  explicit Sessions(const std::function<void(int who, int step)>& body) {
    for (int who = 0; who < 2; ++who) {
      int command[2], done[2];
      if (pipe(command) != 0 || pipe(done) != 0) std::abort();
      pid_t pid = fork();
      if (pid == 0) {
        // The other session's pipe ends must not stay open here, or it never sees its end.
        for (int other = 0; other < who; ++other) {
          close(children_[other].command);
          close(children_[other].done);
        }
        close(command[1]);
        close(done[0]);
        char step;
        while (read(command[0], &step, 1) == 1) {
          body(who, step);
          char ok = ::testing::Test::HasFailure() ? 'F' : 'k';
          if (write(done[1], &ok, 1) != 1) _exit(2);
        }
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      }
      close(command[0]);
      close(done[1]);
      children_[who] = {pid, command[1], done[0]};
    }
  }
  ~Sessions() {
    for (Child& c : children_) {
      close(c.command);
      int status = 0;
      waitpid(c.pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      close(c.done);
    }
  }
  void Run(int who, int step) {
    char s = static_cast<char>(step), ok = 0;
    ASSERT_EQ(1, write(children_[who].command, &s, 1));
    ASSERT_EQ(1, read(children_[who].done, &ok, 1));
    EXPECT_EQ('k', ok) << "session " << who << " failed at step " << step;
  }

 private:
  struct Child {
    pid_t pid;
    int command;
    int done;
  } children_[2];
};

class TwoSessions : public zel::test::SettingsTest {};

// Of two sessions started on a fresh file, one changes a setting and saves; the other saves
// later: the change stays, and the second session reads it after its save.
TEST_F(TwoSessions, MaterialisedDefaultsNeverUndoAnotherSessionsChange) {
  Sessions sessions([](int who, int step) {
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    if (step == 1) return;  // started: defaults materialised, nothing saved
    if (who == 0 && step == 2) {
      settings->SetWorkOnSupportHGraduation(25, 0);
      settings->Save();
    }
    if (who == 1 && step == 3) {
      settings->Save();
      EXPECT_EQ(25, settings->GetWorkOnSupportHGraduation());
    }
  });
  sessions.Run(0, 1);
  sessions.Run(1, 1);
  sessions.Run(0, 2);
  sessions.Run(1, 3);
  auto text = zel::test::ReadFile(UserFile());
  ASSERT_TRUE(text);
  EXPECT_NE(std::string::npos, text->find("WorkOnSupportHGraduation = int 25\n")) << *text;
  // Start-up defaults are no user values: neither session wrote one.
  EXPECT_EQ(std::string::npos, text->find("TMDeviation")) << *text;
}

// A value a caller sets explicitly is a change like any other: the last save of a key wins.
TEST_F(TwoSessions, TheLastExplicitSaveOfAKeyWins) {
  Sessions sessions([](int who, int step) {
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    ASSERT_NE(nullptr, settings);
    if (step == 2) settings->SetWorkOnSupportHGraduation(who == 0 ? 30 : 40, 0);
    if (step == 3) settings->Save();
  });
  sessions.Run(0, 1);
  sessions.Run(1, 1);
  sessions.Run(0, 2);
  sessions.Run(1, 2);
  sessions.Run(1, 3);
  sessions.Run(0, 3);
  EXPECT_NE(std::string::npos,
            zel::test::ReadFile(UserFile()).value_or("").find("WorkOnSupportHGraduation = int 30\n"));
}

}  // namespace

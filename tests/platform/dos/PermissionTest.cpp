// SPDX-License-Identifier: GPL-3.0-or-later
#include "DosFixture.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace dos;

// What an ordinary user meets in a folder it may not read. Run in a child
// process that gives up the super-user's rights, which root cannot otherwise shed.
class PermissionTest : public DosTest {
  protected:
    void SetUp() override {
        DosTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs to start as root to become another user";
        MakeFolder("c/Locked");
        MakeFile("c/Locked/inside.txt");
        Chmod("", 0755);
        Chmod("c", 0777);
        Chmod("c/Locked", 0);
    }

    // Runs check as the user nobody; its result is the child's exit code.
    int AsAnotherUser(const std::function<int()>& check) {
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(100);
            ::_exit(check());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
    }
};

TEST_F(PermissionTest, AFolderThatCannotBeReadFails) {
    EXPECT_EQ(AsAnotherUser([&] { return ErrorOf([&] { dos.List("C:\\LOCKED\\*.*"); }); }),
              PermissionDenied);
    EXPECT_EQ(
        AsAnotherUser([&] { return ErrorOf([&] { dos.GetAttr("C:\\LOCKED\\INSIDE.TXT"); }); }),
        PermissionDenied);
    EXPECT_EQ(AsAnotherUser([&] {
                  return ErrorOf([&] { dos.FileCopy("C:\\LOCKED\\inside.txt", "C:\\COPY.TXT"); });
              }),
              PermissionDenied);
    EXPECT_EQ(AsAnotherUser([&] { return ErrorOf([&] { dos.MkDir("C:\\LOCKED\\NEW"); }); }),
              PathFileAccessError);
    // The folder itself still lists and reports.
    EXPECT_EQ(AsAnotherUser([&] {
                  return dos.List("C:\\*.*", Directory) == QStringList({"Locked"}) ? 0 : 1;
              }),
              0);
    EXPECT_FALSE(Exists("c/COPY.TXT"));
}

} // namespace

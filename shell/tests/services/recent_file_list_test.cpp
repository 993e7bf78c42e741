#include "shell/services/recent_file_list.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace recent_file_list_test {

namespace fs = std::filesystem;

class RecentFileListTest : public testing::ShellTest {
protected:
    std::string MakeFile(const std::string& name) {
        const fs::path p = dir_ / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    std::vector<std::string> Stored() {
        platform::Registry::Instance().Reload();
        CRecentFileList list;
        list.Load();
        return list.Entries();
    }
};

// Another instance of the program: starts (reads the list), saves a network
// file when told ("add PATH"), then exits when told ("exit"), each step
// answered with "ok".
class Instance : public platform::testing::ForkedPeer {
public:
    Instance()
        : ForkedPeer([](FILE* in, FILE* out) {
              CRecentFileList list;
              list.Load();
              char line[4096];
              while (std::fgets(line, sizeof line, in) != nullptr) {
                  std::string command(line);
                  if (!command.empty() && command.back() == '\n') command.pop_back();
                  if (command.rfind("add ", 0) == 0) list.Add(command.substr(4));
                  const bool exiting = command == "exit";
                  if (exiting && !list.Save()) _exit(1);
                  std::fprintf(out, "ok\n");
                  std::fflush(out);
                  if (exiting) break;
              }
          }) {}

    bool Do(const std::string& command) { return Ask(command) == "ok"; }
    // Exits; true when it ended well.
    bool Exit() { return Do("exit") && Wait() == 0; }
};

// Two instances running at once each save a file, then exit in either order:
// the list holds both files, the later one first.
TEST_F(RecentFileListTest, TwoInstancesKeepEachOthersFilesWhicheverExitsLast) {
    const std::string older = MakeFile("older.dal");
    const std::string a = MakeFile("a.dal");
    const std::string b = MakeFile("b.dal");
    for (const bool firstExitsFirst : {true, false}) {
        SCOPED_TRACE(firstExitsFirst ? "first exits first" : "second exits first");
        fs::remove(dir_ / "user.reg");
        {
            platform::Registry::Instance().Reload();
            CRecentFileList seed;
            seed.Add(older);
        }
        Instance first;
        Instance second;
        ASSERT_TRUE(first.Do("add " + a));
        ASSERT_TRUE(second.Do("add " + b));
        if (firstExitsFirst) {
            ASSERT_TRUE(first.Exit());
            ASSERT_TRUE(second.Exit());
        } else {
            ASSERT_TRUE(second.Exit());
            ASSERT_TRUE(first.Exit());
        }
        EXPECT_EQ(Stored(), (std::vector<std::string>{b, a, older}));
    }
}

// A change made to the list as stored: a removal by what was shown takes out
// that file even when another instance moved it since, and the menu's list is
// read again.
TEST_F(RecentFileListTest, ChangesAreMadeToTheStoredList) {
    const std::string a = MakeFile("a.dal");
    const std::string b = MakeFile("b.dal");
    const std::string c = MakeFile("c.dal");
    CRecentFileList mine;
    mine.Add(a);
    mine.Add(b);
    ASSERT_EQ(mine.Entries(), (std::vector<std::string>{b, a}));
    {
        Instance other;
        ASSERT_TRUE(other.Do("add " + c));
        ASSERT_TRUE(other.Do("add " + a));
        ASSERT_TRUE(other.Exit());
    }
    EXPECT_EQ(mine.Get(1), a) << "as last shown";
    mine.Remove(1);  // "a" as shown; it is first in the stored list now
    EXPECT_EQ(mine.Entries(), (std::vector<std::string>{c, b}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{c, b}));
}

}  // namespace recent_file_list_test
}  // namespace shell

/*
 * Checks how the user's config, state and data folders are chosen from HOME and the XDG variables.
 * Also checks that ensureUserDir makes a folder and its parents private to the user, and refuses
 * paths at or below a regular file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "platform/UserDirs.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// A null value unsets the variable, so the unset case and the empty case can differ.
void setOrUnset(const char* name, const char* value) {
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

}  // namespace

TEST(UserDirs, FollowTheBaseDirectoryRules) {
  struct Case {
    // One value is put into all three XDG variables at once.
    const char* value;  // of each XDG variable
    const char* config;
    const char* state;
    const char* data;
  } cases[] = {
      {nullptr, "/home/u/.config/tavrin", "/home/u/.local/state/tavrin", "/home/u/.local/share/tavrin"},
      {"", "/home/u/.config/tavrin", "/home/u/.local/state/tavrin", "/home/u/.local/share/tavrin"},
      // Relative values are invalid by the rules and ignored.
      {"rel/dir", "/home/u/.config/tavrin", "/home/u/.local/state/tavrin", "/home/u/.local/share/tavrin"},
      {"/x", "/x/tavrin", "/x/tavrin", "/x/tavrin"},
  };
  // A fixed HOME makes every fallback path predictable.
  setenv("HOME", "/home/u", 1);
  for (const Case& c : cases) {
    setOrUnset("XDG_CONFIG_HOME", c.value);
    setOrUnset("XDG_STATE_HOME", c.value);
    setOrUnset("XDG_DATA_HOME", c.value);
    EXPECT_EQ(userConfigDir(), c.config) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(userStateDir(), c.state);
    EXPECT_EQ(userDataDir(), c.data);
  }
}

TEST(UserDirs, EnsureMakesPrivateParentsAndRefusesAFile) {
  TempDir dir;
  std::string deep = dir.path() + "/a/b/tavrin";
  ASSERT_TRUE(ensureUserDir(deep));
  struct stat st {};
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ensureUserDir(deep));  // already there
  FILE* f = fopen((dir.path() + "/file").c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  EXPECT_FALSE(ensureUserDir(dir.path() + "/file"));
  // A path below a regular file fails as well.
  EXPECT_FALSE(ensureUserDir(dir.path() + "/file/below"));
}

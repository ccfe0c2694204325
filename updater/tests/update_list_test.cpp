/*
 * Tests reading the update list. parseDownloadList turns the XML into DownloadItems, CConfigMaster
 * fetches the list from nginx into a local file and hands out items by id, and NeedUpdate compares
 * the main item with the client found through a registry file. LIST holds one complete item and
 * four with stripped, malformed or missing attributes, and the first test traces how each is read.
 * itemFolder names the folder each item's package goes to.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/TempDir.h"
#include "updater/list/ConfigMaster.h"
#include "updater/list/UpdateDecision.h"
#include "updater/tests/NginxServer.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

const char LIST[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<downloadlist>
  <item name="Tavrin" version="37" url="http://h/TavrinSetup.exe" installcmd="/S" crc="-390611389"
        desc="  主程序 &#10; "/>
  <item name="a:b/c" version="7" url="http://h/abc.bin"/>
  <item name="&quot;x\y&lt;z&gt;?*|" version="12abc" crc="not a number"/>
  <item version="5" crc="99999999999"/>
  <item name="noversion" crc=" 42"/>
</downloadlist>
)";

TEST(UpdateListTest, ItemsAreReadInOrderWithCleanNamesAndParsedNumbers) {
  DownloadItemList items;
  ASSERT_TRUE(parseDownloadList(LIST, items));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].name, "Tavrin");
  EXPECT_EQ(items[0].version, 37);
  EXPECT_EQ(items[0].url, "http://h/TavrinSetup.exe");
  EXPECT_EQ(items[0].installCmd, "/S");
  EXPECT_EQ(items[0].crc, -390611389);
  // Spaces and the newline from &#10; around the description are trimmed.
  EXPECT_EQ(items[0].desc, "主程序");
  // ':' and '/' are dropped from the name instead of refusing the list. So are the quote,
  // backslash, <, >, ?, * and | of the next item.
  EXPECT_EQ(items[1].name, "abc");
  EXPECT_EQ(items[1].crc, 0);
  EXPECT_EQ(items[1].installCmd, "");
  EXPECT_EQ(items[2].name, "xyz");
  // A version is read from its leading digits, so "12abc" gives 12. A crc that is not a number
  // gives 0.
  EXPECT_EQ(items[2].version, 12);
  EXPECT_EQ(items[2].crc, 0);
  EXPECT_EQ(items[2].url, "");
  EXPECT_EQ(items[3].name, "");
  // Too large for a signed 32-bit number: kept, so it can never match a checksum.
  EXPECT_EQ(items[3].crc, 99999999999);
  EXPECT_EQ(items[4].version, 0);
  // A missing version is 0, and a crc with a leading blank still reads as 42.
  EXPECT_EQ(items[4].crc, 42);

  // The folder is the downloads path, the name, '_', the version and a slash. An empty name leaves
  // just "_5".
  EXPECT_EQ(itemFolder("/d/downloads/", items[1]), "/d/downloads/abc_7/");
  EXPECT_EQ(itemFolder("/d/downloads/", items[3]), "/d/downloads/_5/");
}

// An item's name becomes part of a path the package runs from: anything but
// a plain file name refuses the whole list, as a malformed list is.
TEST(UpdateListTest, NamesThatAreNotPlainFileNamesRefuseTheList) {
  // Each of these refuses the whole list: shell syntax, a quote, entities that decode to & or a
  // newline, a leading dot, dash or blank, and one character over MAX_ITEM_NAME.
  const std::string refused[] = {"$(touch x)", "`id`", "a;b", "a&amp;b", "it's", "a&#10;b", ".hidden",
                                 "-rf", " lead", std::string(MAX_ITEM_NAME + 1, 'n')};
  for (const auto& name : refused) {
    DownloadItemList items;
    // The valid first item shows that one bad name refuses every item, not just its own.
    std::string list = "<downloadlist><item name=\"Tavrin\"/><item name=\"" + name + "\" version=\"2\"/></downloadlist>";
    EXPECT_FALSE(parseDownloadList(list, items)) << name;
    EXPECT_TRUE(items.empty()) << name;
  }
  // Inner blanks, '_', '-', '+', '.', non-ASCII letters, an empty name and exactly MAX_ITEM_NAME
  // characters are all kept as written.
  const std::string accepted[] = {"Tavrin Setup 5.1", "tavrin_x86-64+extra", "主程序", "", std::string(MAX_ITEM_NAME, 'n')};
  for (const auto& name : accepted) {
    DownloadItemList items;
    EXPECT_TRUE(parseDownloadList("<downloadlist><item name=\"" + name + "\"/></downloadlist>", items)) << name;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, name);
  }
}

TEST(UpdateListTest, ListsWithoutDownloadListAreRefused) {
  // Starts with one item, so the refusal is seen to clear the output.
  DownloadItemList items{DownloadItem{}};
  EXPECT_FALSE(parseDownloadList("<other><item name=\"Tavrin\" version=\"9\"/></other>", items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(parseDownloadList("not xml at all", items));
  EXPECT_FALSE(parseDownloadList("", items));
  // An empty downloadlist root is a valid list with no items.
  EXPECT_TRUE(parseDownloadList("<downloadlist/>", items));
  EXPECT_TRUE(items.empty());
}

TEST(UpdateListTest, FetchedListIsReadAndItemsFoundById) {
  test::NginxServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(server.put("/update/config.xml", LIST));
  test::TempDir dir;
  // The subfolders tavrin/downloads do not exist yet, and the fetch below still succeeds.
  std::string local = dir.file("tavrin/downloads/config.xml");
  CConfigMaster config;
  // An empty address or an empty local path fails, and GetItems fails before any list has been
  // fetched.
  EXPECT_FALSE(config.DownloadConfig("", local));
  EXPECT_FALSE(config.DownloadConfig(server.url("/update/config.xml"), ""));
  DownloadItemList items;
  EXPECT_FALSE(config.GetItems(items));

  ASSERT_TRUE(config.DownloadConfig(server.url("/update/config.xml"), local));
  ASSERT_TRUE(config.GetItems(items));
  ASSERT_EQ(items.size(), 5u);
  std::set<int> ids;
  for (const auto& item : items) {
    ids.insert(item.id);
    DownloadItem found;
    ASSERT_TRUE(config.FindItem(item.id, found));
    EXPECT_EQ(found.name, item.name);
    EXPECT_EQ(found.url, item.url);
  }
  // Every item has its own id.
  EXPECT_EQ(ids.size(), items.size());
  DownloadItem none;
  int unused = 0;
  while (ids.count(unused)) ++unused;
  EXPECT_FALSE(config.FindItem(unused, none));

  // The list went away: the next read fails instead of serving the old items.
  fs::remove(local);
  EXPECT_FALSE(config.GetItems(items));
  EXPECT_TRUE(items.empty());
}

// The installed client in a registry-named folder against the listed version.
TEST(UpdateListTest, DecisionComparesMainItemWithInstalledClient) {
  test::TempDir dir;
  std::string client = dir.file("client");
  fs::create_directories(client);
  std::string registry = dir.file("registry.ini");
  auto item = [](const char* name, int version) {
    DownloadItem i;
    i.name = name;
    i.version = version;
    return i;
  };
  struct Case {
    const char* what;
    DownloadItemList items;
    bool registryValue;
    bool clientFile;
    bool expected;
  };
  // The client file gives installed version 36. A newer listed main item updates and an equal or
  // older one does not. The name matches in any case, and only the first matching item counts.
  const Case cases[] = {
      {"same version", {item("Tavrin", 36)}, true, true, false},
      {"newer listed", {item("Tavrin", 37)}, true, true, true},
      {"name in other case", {item("TAVRIN", 37)}, true, true, true},
      {"older listed", {item("tavrin", 35)}, true, true, false},
      {"first main item counts", {item("Other", 99), item("Tavrin", 36), item("Tavrin", 99)}, true, true, false},
      {"no main item", {item("Other", 99)}, true, true, false},
      {"no registry value, no main item", {item("Other", 1)}, false, true, true},
      {"client missing", {item("Tavrin", 1)}, true, false, true},
      {"client missing, nothing listed", {item("Tavrin", 0)}, true, false, false},
  };
  // With no Path value in the registry, the run updates even with no main item listed. With the
  // client missing, it updates when the listed version is 1 but not when it is 0.
  for (const auto& c : cases) {
    fs::remove(registry);
    fs::remove(client + "/TavrinMirrorClient");
    if (c.registryValue) test::writeFile(registry, "[Software\\Tavrin]\nPath=" + client + "\n");
    // The explicit length 40 keeps the embedded NUL and the bytes after it. The literal is split
    // after \x7f so that E is not read as another hex digit.
    if (c.clientFile) test::writeFile(client + "/TavrinMirrorClient", std::string("\x7f" "ELF....TAVRIN-FILE-VERSION:1.10.0.36\0..", 40));
    EXPECT_EQ(NeedUpdate(c.items, registry), c.expected) << c.what;
  }
  test::writeFile(client + "/TavrinMirrorClient", "TAVRIN-FILE-VERSION:1.10.0.36");
  EXPECT_EQ(GetInstalledVersion(client), 36u);
  // A value too long for the registry cannot be read: update.
  test::writeFile(registry, "[Software\\Tavrin]\nPath=" + client + "/" + std::string(300, 'x') + "\n");
  // A Path of over 300 characters makes readInstallFolder fail.
  EXPECT_FALSE(readInstallFolder(registry));
  EXPECT_TRUE(NeedUpdate({item("Tavrin", 36)}, registry));
}

}  // namespace
}  // namespace tavrin

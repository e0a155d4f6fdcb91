/*
 * Checks how map names are recognised, how folders are listed and made, how maps are paired and
 * how the progress line is drawn. The tests that touch the disk each fill their own TempDir, and
 * the others work on strings and lists in memory. Where results are lists, they are compared
 * whole, so their order counts as much as their members.
 */
#include "evkmap/common/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::TempDir;
using evk::testing::WriteFile;

TEST(MapKindOf, TakesMapsByName) {
  // The two places in a map set name take letters as well as digits, so "mapxy.set" counts, but
  // there must be exactly two: "Map7.set" and "Map100.set" fall out. ".ekm" is no map because
  // nothing stands before the ending.
  const std::vector<std::pair<const char*, MapKind>> cases = {
      {"MAP01.ekm", MapKind::kEvkMapFile},  {"x.EKM", MapKind::kEvkMapFile},
      {"my map.Ekm", MapKind::kEvkMapFile}, {".ekm", MapKind::kNone},
      {"MAP01.ekm.bak", MapKind::kNone},    {"MAP01.ek", MapKind::kNone},
      {"Map07.set", MapKind::kMapSetFile},  {"MAP07.SET", MapKind::kMapSetFile},
      {"mapxy.set", MapKind::kMapSetFile},  {"Map7.set", MapKind::kNone},
      {"Map100.set", MapKind::kNone},       {"Game07.set", MapKind::kNone},
      {"Map07.stm", MapKind::kNone},        {"mapset.txt", MapKind::kNone},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(MapKindOf(name), kind) << name;
  }
}

TEST(ListMaps, TheMapsOfAFolderInNameOrder) {
  TempDir dir;
  // Written out of name order, so that the sorted result cannot come from the order of creation.
  // MAP01.ekm and map01.ekm are two files only where the file system tells letter case apart.
  for (const char* name : {"map02.EKM", "MAP01.ekm", "Map03.SET", "map01.ekm", "Map7.set",
                           "Map03.stm", "mapset.txt", "readme.txt", "MAP04.ekm.bak"}) {
    WriteFile(dir / name, "x");
  }
  // Taken by name: a folder named like a map is a map that cannot be read.
  ASSERT_EQ(mkdir((dir / "Map05.set").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  // Missing from the expected names: a listing does not go down into subfolders.
  WriteFile(dir / "sub/MAP09.ekm", "x");

  const FolderListing listing = ListMaps(dir.path());
  EXPECT_EQ(listing.status, FolderStatus::kListed);
  // "MAP01.ekm" comes before "map01.ekm" because they tie without case and 'M' is a lower byte
  // than 'm'.
  EXPECT_EQ(listing.names, (std::vector<std::string>{"MAP01.ekm", "map01.ekm", "map02.EKM",
                                                     "Map03.SET", "Map05.set"}));
}

TEST(ListMaps, WhatIsNoFolder) {
  TempDir dir;
  WriteFile(dir / "MAP01.ekm", "x");
  // kNotFolder needs the whole name to exist as something else. A path that goes through a file,
  // such as MAP01.ekm/x, names nothing and is kNotFound, although the system reports it with a
  // different error than a missing name.
  const std::vector<std::pair<std::string, FolderStatus>> cases = {
      {dir / "missing", FolderStatus::kNotFound},
      {dir / "missing/deeper", FolderStatus::kNotFound},
      {dir / "MAP01.ekm", FolderStatus::kNotFolder},
      {dir / "MAP01.ekm/x", FolderStatus::kNotFound},
      {"/dev/null", FolderStatus::kNotFolder},
  };
  for (const auto& [name, status] : cases) {
    const FolderListing listing = ListMaps(name);
    EXPECT_EQ(listing.status, status) << name;
    EXPECT_TRUE(listing.names.empty()) << name;
  }
}

TEST(PrepareOutputFolder, MakesOnlyTheFolderItself) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(mkdir((dir / "there").c_str(), 0755), 0);
  // The order of the cases matters, since they share one folder: "new" is made by the second case
  // and found by the third.
  const std::vector<std::pair<std::string, OutputFolderStatus>> cases = {
      {dir / "there", OutputFolderStatus::kReady},
      {dir / "new", OutputFolderStatus::kCreated},
      {dir / "new", OutputFolderStatus::kReady},
      {dir / "file", OutputFolderStatus::kNotFolder},
      {"/dev/null", OutputFolderStatus::kNotFolder},
      {dir / "missing/new", OutputFolderStatus::kCannotCreate},
      {dir / "file/new", OutputFolderStatus::kCannotCreate},
  };
  for (const auto& [name, status] : cases) {
    EXPECT_EQ(PrepareOutputFolder(name), status) << name;
  }
  // Shows that the failed cases left nothing behind: no "missing" parent was made, and "file"
  // still holds its text.
  EXPECT_EQ(evk::testing::ReadDirectory(dir.path()),
            (evk::testing::DirectoryContents{{"file", "x"}, {"new", "<dir>"}, {"there", "<dir>"}}));
}

TEST(PathIn, JoinsWithOneSeparator) {
  EXPECT_EQ(PathIn("maps", "MAP01.ekm"), "maps/MAP01.ekm");
  EXPECT_EQ(PathIn("maps/", "MAP01.ekm"), "maps/MAP01.ekm");
  EXPECT_EQ(PathIn("/", "MAP01.ekm"), "/MAP01.ekm");
  // With no folder the name must stay relative; a separator here would point it at the root.
  EXPECT_EQ(PathIn("", "MAP01.ekm"), "MAP01.ekm");
}

TEST(PairMaps, ByNameWithLetterCaseIgnored) {
  struct Case {
    const char* name;
    std::vector<std::string> a;
    std::vector<std::string> b;
    std::vector<std::pair<std::string, std::string>> pairs;
  };
  // Both lists of a case must be in name order already. Among spellings of one name, exact pairs
  // come out before the leftovers, so map01.ekm with its twin precedes the lone MAP01.ekm despite
  // byte order.
  const std::vector<Case> cases = {
      {"same names",
       {"MAP01.ekm", "Map02.set"},
       {"MAP01.ekm", "Map02.set"},
       {{"MAP01.ekm", "MAP01.ekm"}, {"Map02.set", "Map02.set"}}},
      {"case ignored", {"MAP01.EKM"}, {"map01.ekm"}, {{"MAP01.EKM", "map01.ekm"}}},
      {"one side only, in name order",
       {"MAP01.ekm", "MAP03.ekm"},
       {"map02.ekm", "MAP03.ekm", "Map04.set"},
       {{"MAP01.ekm", ""}, {"", "map02.ekm"}, {"MAP03.ekm", "MAP03.ekm"}, {"", "Map04.set"}}},
      {"an EVK map file and a map set file do not pair",
       {"MAP01.ekm"},
       {"Map01.set"},
       {{"MAP01.ekm", ""}, {"", "Map01.set"}}},
      {"several spellings: the same spelling first",
       {"MAP01.ekm", "map01.ekm"},
       {"map01.ekm"},
       {{"map01.ekm", "map01.ekm"}, {"MAP01.ekm", ""}}},
      {"several spellings, none the same",
       {"MAP01.ekm", "map01.ekm"},
       {"Map01.ekm"},
       {{"MAP01.ekm", "Map01.ekm"}, {"map01.ekm", ""}}},
      {"empty folders", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const MapPair& pair : PairMaps(c.a, c.b)) pairs.emplace_back(pair.a, pair.b);
    EXPECT_EQ(pairs, c.pairs);
  }
}

TEST(PairsInFolder, AnEvkMapWithTheMapSetOfItsNumber) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The last two names stand after "other.ekm", out of name order, and their pair is still
  // expected last: the result follows the list as given, each pair standing where the first of its
  // names stood.
  for (const MapPair& pair :
       PairsInFolder({"MAP01.ekm", "map01.EKM", "Map01.set", "MAP02.ekm", "Map03.set", "mapab.set",
                      "other.ekm", "map04.SET", "MAP04.ekm"})) {
    pairs.emplace_back(pair.a, pair.b);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"MAP01.ekm", "Map01.set"}, {"map01.EKM", ""}, {"MAP02.ekm", ""},         {"", "Map03.set"},
      {"", "mapab.set"},          {"other.ekm", ""}, {"MAP04.ekm", "map04.SET"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(PairedNumberOf("Map07.set"), 7);
  EXPECT_EQ(PairedNumberOf("map99.EKM"), 99);
  EXPECT_EQ(PairedNumberOf("MAP7.ekm"), -1);
  EXPECT_EQ(PairedNumberOf("Game007.scn"), -1);
}

TEST(Progress, OnATerminalForMoreThanAFewMaps) {
  std::ostringstream terminal;
  {
    // Six is the smallest total that shows the line, one above kProgressFrom. The inner scope ends
    // the object before the text is read, so the clearing by the destructor is included.
    Progress progress(&terminal, "checking", 6);
    for (const char* name :
         {"MAP01.ekm", "Map02.set", "M3.ekm", "MAP04.ekm", "MAP05.ekm", "MAP06.ekm"}) {
      progress.Next(name);
    }
  }
  // Each line must cover the one before it: "checking 3/6 M3.ekm" has 19 characters against 22, so
  // three spaces follow. The end writes 22 spaces and returns to the first column.
  EXPECT_EQ(terminal.str(),
            "\rchecking 1/6 MAP01.ekm"
            "\rchecking 2/6 Map02.set"
            "\rchecking 3/6 M3.ekm   "
            "\rchecking 4/6 MAP04.ekm"
            "\rchecking 5/6 MAP05.ekm"
            "\rchecking 6/6 MAP06.ekm"
            "\r                      \r");

  std::ostringstream few;
  {
    // A total of exactly kProgressFrom is still a short run, and the destructor must not write a
    // clearing line either.
    Progress progress(&few, "checking", kProgressFrom);
    for (std::size_t i = 0; i < kProgressFrom; ++i) progress.Next("MAP01.ekm");
  }
  EXPECT_EQ(few.str(), "");

  // Nothing is compared here; the calls must simply get by without a stream, including the
  // destructor that runs after Done.
  Progress not_a_terminal(nullptr, "checking", 100);
  not_a_terminal.Next("MAP01.ekm");
  not_a_terminal.Done();
}

}  // namespace
}  // namespace evkmap

// The filter plug-in list: descriptions read from ELF sections without
// loading anything, broken descriptions refused, folders scanned and sorted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dialogs/elf_image.h"
#include "dialogs/ps_plugin_list.h"
#include "elf_test_builder.h"

namespace fs = std::filesystem;

namespace {

// Copies the writer's output one byte at a time through At, so each test gets a plain vector it
// can cut, patch or wrap into an ELF section.
std::vector<uint8_t> Bytes(const pipl::TPiplWriter& w) {
  std::vector<uint8_t> b(w.Size());
  for (size_t i = 0; i < b.size(); ++i) b[i] = w.At(i);
  return b;
}

// Every info read here carries the fixed path "/plug/x.8bf" as its FileName, which the ELF test
// checks for each description found in one file.
std::vector<TPSPluginInfo> Read(const std::vector<uint8_t>& file) {
  TMemoryByteSource source(file.data(), file.size());
  return ReadPluginDescriptions(source, "/plug/x.8bf");
}

// Joins each item's category and name as "Category/Name" in list order, so a single vector
// comparison checks both the sort order and which plug-ins were found.
std::vector<std::string> Names(const TPSPluginList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i) names.push_back(list.Items(i).Category + "/" + list.Items(i).Name);
  return names;
}

}  // namespace

// Writes one description with every kind of property, including an unknown key and a filter-case
// list longer than the record, and checks each value lands in its own field.
TEST(PluginDescription, EveryPropertyLandsInItsField) {
  std::array<uint8_t, 40> longCases{};
  // Bytes 1 to 40 make each position visible, so the check below shows which bytes were kept and
  // in what order.
  for (size_t i = 0; i < longCases.size(); ++i) longCases[i] = uint8_t(i + 1);
  const uint8_t priority[4] = {9, 9, 9, 9};
  const uint8_t unknown[3] = {1, 2, 3};
  const auto w = pipl::TPiplWriter()
                     .Kind("8BIF")
                     .Name("  Blur More")
                     .Category("Blur")
                     .EntryPoint("BlurMain")
                     .Raw("fici", longCases.data(), longCases.size())
                     .Version(0x00040001)
                     .Modes(0x1234)
                     .EnableInfo("true")
                     .Raw("prty", priority, 4)
                     .Raw("zzzz", unknown, 3)
                     .PluginName("Blurrer");
  const std::vector<uint8_t> b = Bytes(w);
  TPSPluginInfo info;
  // FileName is set before parsing; the parse must fill only description fields and leave this one
  // as it was.
  info.FileName = "kept.8bf";
  ASSERT_TRUE(ParsePluginDescription(b.data(), b.size(), info));
  EXPECT_EQ(info.FileName, "kept.8bf");
  EXPECT_EQ(info.Kind, 4);
  EXPECT_EQ(info.Name, "Blur More") << "leading blanks are dropped";
  EXPECT_EQ(info.Category, "Blur");
  EXPECT_EQ(info.EntryPoint, "BlurMain");
  EXPECT_EQ(info.Version, 0x00040001);
  EXPECT_EQ(info.Modes, 0x1234);
  EXPECT_EQ(info.EnableInfo, "true");
  EXPECT_EQ(info.PluginName, "Blurrer");
  // Only 28 of the 40 filter-case bytes fit the record.
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(info.FilterCaseInfo[i], uint8_t(i + 1));
  EXPECT_EQ(info.Found, 0b1011111111u) << "every property but the priority is marked found";
}

TEST(PluginDescription, KindsAndTextEnds) {
  struct Case {
    const char* kind;
    int expected;
  } cases[] = {{"8BFM", 0}, {"8BSM", 1}, {"8BCM", 5}, {"ABCD", -1}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = Bytes(pipl::TPiplWriter().Kind(c.kind));
    TPSPluginInfo info;
    ASSERT_TRUE(ParsePluginDescription(b.data(), b.size(), info));
    EXPECT_EQ(info.Kind, c.expected) << c.kind;
  }
  // The key "kind" is stored with its characters reversed.
  const std::vector<uint8_t> b = Bytes(pipl::TPiplWriter().Kind("8BFM"));
  // The key's four bytes are checked at offset 14 of the written description.
  EXPECT_EQ(std::string(b.begin() + 14, b.begin() + 18), "dnik");

  // A length byte past a zero byte ends at the zero; one past the data at its end.
  const uint8_t zeroInside[] = {6, 'a', 'b', 0, 'c', 'd', 'e'};
  // The length byte says 200 with only two bytes after it, so the text stops at the end of the
  // data and Category is "xy".
  const uint8_t tooLong[] = {200, 'x', 'y'};
  TPSPluginInfo info;
  std::vector<uint8_t> z = Bytes(pipl::TPiplWriter().Raw("name", zeroInside, 7).Raw("catg", tooLong, 3));
  ASSERT_TRUE(ParsePluginDescription(z.data(), z.size(), info));
  EXPECT_EQ(info.Name, "ab");
  EXPECT_EQ(info.Category, "xy");
}

TEST(PluginDescription, OnlyLeadingSpacesAreDropped) {
  struct Case {
    std::string stored, expected;
  } cases[] = {{"   Sharpen", "Sharpen"}, {"\tSharpen", "\tSharpen"}, {" \x01" "Edge", "\x01" "Edge"}, {"    ", ""},
               {"Blur ", "Blur "}};
  for (const Case& c : cases) {
    // The same stored text goes into all three text properties, so one case checks that each of
    // them is trimmed the same way.
    const std::vector<uint8_t> b = Bytes(pipl::TPiplWriter().Name(c.stored).Category(c.stored).PluginName(c.stored));
    TPSPluginInfo info;
    ASSERT_TRUE(ParsePluginDescription(b.data(), b.size(), info));
    EXPECT_EQ(info.Name, c.expected);
    EXPECT_EQ(info.Category, c.expected);
    EXPECT_EQ(info.PluginName, c.expected);
  }
}

// A second filter-case list of 8 bytes overwrites bytes 0 to 7 of the first; bytes 8 to 27 keep
// the value 7 from the first list.
TEST(PluginDescription, LaterFilterCaseListOverwritesOnlyItsOwnBytes) {
  std::array<uint8_t, 28> first{};
  first.fill(7);
  const uint8_t second[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> b =
      Bytes(pipl::TPiplWriter().Raw("fici", first.data(), first.size()).Raw("fici", second, sizeof second));
  TPSPluginInfo info;
  ASSERT_TRUE(ParsePluginDescription(b.data(), b.size(), info));
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(info.FilterCaseInfo[i], i < 8 ? second[i] : 7) << i;
}

// Each case pairs a damaged or edge-case byte list with whether the parse must accept it; a
// refusal must come without reading past the given size.
TEST(PluginDescription, BrokenListsAreRefused) {
  const std::vector<uint8_t> good = Bytes(pipl::TPiplWriter().Name("Fine").EntryPoint("Main"));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", good, true});
  // An empty property list is a valid description.
  cases.push_back({"no properties", Bytes(pipl::TPiplWriter()), true});
  // Properties start at offset 10, so 9 bytes cannot hold the header.
  cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 9), false});
  cases.push_back({"count past the data", Bytes(pipl::TPiplWriter().Name("Fine").Count(3)), false});
  // The largest 32-bit count must be refused; it must not wrap or be trusted as a loop bound.
  cases.push_back({"count of 2^32 - 1", Bytes(pipl::TPiplWriter().Name("Fine").Count(0xFFFFFFFF)), false});
  std::vector<uint8_t> longLength = good;
  // Offset 10 + 12 is a byte of the first property's length; 0xF0 there makes the property claim
  // more bytes than follow it.
  longLength[10 + 12] = 0xF0;  // the first property's length runs past the data
  cases.push_back({"length past the data", longLength, false});
  std::vector<uint8_t> hugeLength = good;
  // 0xFF in this byte makes the same length at least 0xFF000000, and the parse must still refuse
  // it.
  hugeLength[10 + 15] = 0xFF;
  cases.push_back({"length near 2^32", hugeLength, false});
  // The last property may end without its padding.
  const uint8_t five[] = {1, 2, 3, 4, 5};
  std::vector<uint8_t> unpadded = Bytes(pipl::TPiplWriter().Raw("vers", five, 5));
  // The 5-byte value is padded to 8; cutting 3 bytes drops only that padding, and the parse still
  // accepts the record.
  unpadded.resize(unpadded.size() - 3);
  cases.push_back({"last property unpadded", unpadded, true});
  for (const Case& c : cases) {
    TPSPluginInfo info;
    EXPECT_EQ(ParsePluginDescription(c.bytes.data(), c.bytes.size(), info), c.accepted) << c.what;
  }
}

// Descriptions come from sections named "PIPL" or "PIPL.<suffix>", in section order, and each one
// is tagged with the file's path.
TEST(PluginDescription, SectionsOfAnElfFile) {
  const std::vector<uint8_t> a = Bytes(pipl::TPiplWriter().Name("One").Category("K").EntryPoint("E1"));
  const std::vector<uint8_t> b = Bytes(pipl::TPiplWriter().Name("Two").Category("K").EntryPoint("E2"));
  // A count of 9 with only one property written makes this description run past its data.
  const std::vector<uint8_t> broken = Bytes(pipl::TPiplWriter().Name("Bad").Count(9));

  std::vector<TPSPluginInfo> two = Read(TElfTestBuilder().Section("PIPL.1", a).Section("PIPL.2", b).Build());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Name, "One");
  EXPECT_EQ(two[1].Name, "Two");
  EXPECT_EQ(two[0].FileName, "/plug/x.8bf");
  EXPECT_EQ(two[1].FileName, "/plug/x.8bf");

  // A broken description is left out; the file's other one stays. Sections
  // only named like a description are not read.
  std::vector<TPSPluginInfo> one =
      Read(TElfTestBuilder().Section("PIPL", broken).Section("PIPLX", a).Section("PIPL.z", b).Build());
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Name, "Two");

  // An MZ header is not ELF, so nothing is read; an empty file gives nothing as well.
  EXPECT_TRUE(Read(std::vector<uint8_t>{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0}).empty()) << "not ELF";
  EXPECT_TRUE(Read({}).empty());
}

// In the old layout, "PIMI.n" sections hold categories and "_8BFM.n" sections hold names, paired
// by their number.
TEST(PluginDescription, OldStylePairsEndAtTheFirstMissingHalf) {
  auto text = [](const std::string& s) {
    // Each old-style section is two zero bytes, then the text, then a closing zero.
    std::vector<uint8_t> v{0, 0};
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
    return v;
  };
  // "_8BFM.3" has no "PIMI.3", so reading stops there and only two plug-ins come back.
  const std::vector<uint8_t> file = TElfTestBuilder()
                                        .Section("PIMI.1", text("Cat"))
                                        .Section("_8BFM.1", text("First"))
                                        .Section("_8BFM.2", text("Second"))
                                        .Section("PIMI.2", text("Cat2"))
                                        .Section("_8BFM.3", text("Third"))
                                        .Build();
  const std::vector<TPSPluginInfo> found = Read(file);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Name, "First");
  EXPECT_EQ(found[0].Category, "Cat");
  // Old-style entry points are made up as "ENTRYPOINT" plus the pair's number, and Kind and Found
  // stay at zero.
  EXPECT_EQ(found[0].EntryPoint, "ENTRYPOINT1");
  EXPECT_EQ(found[1].Name, "Second");
  EXPECT_EQ(found[1].Category, "Cat2");
  EXPECT_EQ(found[1].EntryPoint, "ENTRYPOINT2");
  EXPECT_EQ(found[1].Kind, 0);
  EXPECT_EQ(found[1].Found, 0u);

  // A file with a description section is not read the old way.
  const std::vector<uint8_t> both = TElfTestBuilder()
                                        .Section("PIPL", Bytes(pipl::TPiplWriter().Name("New")))
                                        .Section("PIMI.1", text("Cat"))
                                        .Section("_8BFM.1", text("Old"))
                                        .Build();
  // One "PIPL" section is enough to turn off the old-style reading; the "PIMI.1"/"_8BFM.1" pair is
  // ignored.
  ASSERT_EQ(Read(both).size(), 1u);
  EXPECT_EQ(Read(both)[0].Name, "New");
}

TEST(PluginDescription, CutAndDamagedFilesNeverReadPastTheirBytes) {
  const std::vector<uint8_t> file = TElfTestBuilder()
                                        .Section("PIPL.1", Bytes(pipl::TPiplWriter().Name("One").EntryPoint("E")))
                                        .Symbols({"E"})
                                        .Build();
  ASSERT_EQ(Read(file).size(), 1u);
  // Every cut of the file reads without fault and finds at most the one plug-in.
  for (size_t n = 0; n < file.size(); ++n) {
    const std::vector<uint8_t> cut(file.begin(), file.begin() + n);
    EXPECT_LE(Read(cut).size(), 1u) << n;
  }
  // Section table offset, count and names index far out of range.
  struct Damage {
    size_t at;
    uint8_t value;
  } damages[] = {{0x28, 0xFF}, {0x2F, 0x7F}, {0x3C, 0xFF}, {0x3D, 0xFF}, {0x3E, 0x30}, {0x3A, 0x01}};
  for (const Damage& d : damages) {
    std::vector<uint8_t> bad = file;
    bad[d.at] = d.value;
    EXPECT_LE(Read(bad).size(), 1u) << d.at;
  }
}

// DefinesSymbol matches whole names only: a prefix such as "Filter" and the empty name are not
// found.
TEST(PluginDescription, EntryPointsAreFoundInTheDynamicSymbols) {
  const std::vector<uint8_t> file = TElfTestBuilder().Symbols({"FilterMain", "Other"}).Build();
  TMemoryByteSource source(file.data(), file.size());
  TElfImage image;
  ASSERT_TRUE(image.Open(source));
  EXPECT_TRUE(image.DefinesSymbol("FilterMain"));
  EXPECT_TRUE(image.DefinesSymbol("Other"));
  EXPECT_FALSE(image.DefinesSymbol("Filter"));
  EXPECT_FALSE(image.DefinesSymbol(""));

  // The built test filter exports one of its two named entry points.
  const std::unique_ptr<TFileByteSource> built = TFileByteSource::Open(std::string(VARDO_TEST_FILTERS) + "/malformed.8bf");
  ASSERT_TRUE(built);
  TElfImage real;
  ASSERT_TRUE(real.Open(*built));
  EXPECT_TRUE(real.DefinesSymbol("Exported"));
  EXPECT_FALSE(real.DefinesSymbol("NotExported"));
}

TEST(PluginList, ScanSortsByCategoryThenNameAndWalksSubFolders) {
  TPSPluginList list;
  // Scans recursively; the expected order is by category, then name, comparing bytes.
  list.Scan(VARDO_TEST_FILTERS, true);
  // Byte order: upper case before lower case ("Zulu" before "beta").
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A/Probe", "A/Probe Outside", "B/Zulu", "B/beta", "C/Missing",
                                                   "Old/First", "Old/Second"}));
  EXPECT_EQ(list.Items(0).FileName, std::string(VARDO_TEST_FILTERS) + "/probe.8bf");
  EXPECT_EQ(list.Items(0).Version, 7);
  EXPECT_EQ(list.Items(1).FileName, list.Items(0).FileName) << "two descriptions in one file";
  // The second description of probe.8bf sets byte 6 of its filter-case list to
  // pipl::kWritesOutsideSelection.
  EXPECT_EQ(list.Items(1).FilterCaseInfo[6], pipl::kWritesOutsideSelection);
  EXPECT_EQ(list.Items(2).FileName, std::string(VARDO_TEST_FILTERS) + "/sub/second.8bf");

  TPSPluginList top;
  // With sub-folders turned off, the "B" plug-ins from "sub" disappear; the trailing slash must
  // not change the paths or break the scan.
  top.Scan(std::string(VARDO_TEST_FILTERS) + "/", false);
  EXPECT_EQ(Names(top), (std::vector<std::string>{"A/Probe", "A/Probe Outside", "C/Missing", "Old/First",
                                                  "Old/Second"}));
}

// Only files ending in ".8bf", compared without regard to case, that are ELF images and lie
// outside hidden folders are listed; a folder named ".8bf" is skipped.
TEST(PluginList, OnlyElfFilesWithTheExtensionInVisibleFolders) {
  const fs::path dir = testsupport::MakeTempDir("plugins");
  const fs::path probe = fs::path(VARDO_TEST_FILTERS) / "probe.8bf";
  fs::copy_file(probe, dir / "UPPER.8BF");
  fs::copy_file(probe, dir / "probe.dll");
  fs::create_directories(dir / ".hidden");
  fs::copy_file(probe, dir / ".hidden" / "hidden.8bf");
  fs::create_directories(dir / "folder.8bf");
  // A text file with the right extension is opened and refused because it is not ELF.
  std::ofstream(dir / "text.8bf") << "not a library";
  // A link back to the folder is followed once, not forever.
  fs::create_directory_symlink(dir, dir / "loop");

  TPSPluginList list;
  list.Scan(dir.string(), true);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A/Probe", "A/Probe Outside"}));
  // FileName keeps the name as found on disk, upper-case extension included.
  EXPECT_EQ(list.Items(0).FileName, (dir / "UPPER.8BF").string());

  TPSPluginList missing;
  // A folder that does not exist gives an empty list and no exception.
  missing.Scan((dir / "nowhere").string(), true);
  EXPECT_EQ(missing.Count(), 0);
}

// The fuzz target's seeds and every input it once failed on read without
// fault and keep a record's limits; the seeds give what they were made with.
TEST(PluginDescription, KeptFuzzInputsReadCleanly) {
  // Reads every file in the folder; any that can be read must give descriptions within a record's
  // limits.
  const fs::path folder = testsupport::DataDir() / "plugin_description";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  for (const auto& entry : fs::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::unique_ptr<TFileByteSource> source = TFileByteSource::Open(entry.path().string());
    ASSERT_TRUE(source);
    for (const TPSPluginInfo& info : ReadPluginDescriptions(*source, entry.path().string())) {
      // A name fits in at most 255 bytes.
      EXPECT_LE(info.Name.size(), 255u);
      EXPECT_FALSE(info.Has(ppPriority));
      // Found has no bits above the ten property bits.
      EXPECT_EQ(info.Found >> 10, 0u);
    }
  }
  const auto read = [&](const char* name) {
    const std::unique_ptr<TFileByteSource> s = TFileByteSource::Open((folder / name).string());
    // A file that fails to open gives an empty list, so the size checks below fail instead of
    // crashing.
    return s ? ReadPluginDescriptions(*s, name) : std::vector<TPSPluginInfo>{};
  };
  const std::vector<TPSPluginInfo> two = read("two_descriptions.8bf");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].Name, "Probe");
  EXPECT_EQ(two[0].FilterCaseInfo[27], 27);
  EXPECT_EQ(two[1].Modes, 8);
  const std::vector<TPSPluginInfo> old = read("old_style.8bf");
  ASSERT_EQ(old.size(), 2u);
  EXPECT_EQ(old[1].EntryPoint, "ENTRYPOINT2");
  EXPECT_TRUE(read("property_list.bin").empty()) << "not an ELF file";
}

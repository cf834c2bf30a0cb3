// The administrator test, the file associations in a private XDG home and
// the "Macros" conversation over the single-instance socket.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMimeDatabase>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/associations.h"
#include "app/program_startup.h"
#include "platform/exceptions.h"
#include "app_fixtures.h"
#include "common/test_support.h"
#include "platform/file_associations.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AdministratorTest, RootAndTheAdministratorGroupsCount) {
  const struct {
    unsigned uid;
    std::vector<std::string> groups;
    bool admin;
  } cases[] = {
      {0, {}, true},
      {1000, {"users"}, false},
      {1000, {"users", "sudo"}, true},
      {1000, {"wheel"}, true},
      {1000, {"admin"}, true},
      {1000, {"sudoers", "Admin", "wheels"}, false},  // names are matched whole and exactly
      {1000, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAdministratorIdentity(c.uid, c.groups), c.admin) << c.uid;
}

TEST(DesktopExecTest, APathComesBackWhole) {
  for (const std::string path : {"/usr/bin/vardo", "/home/a b/My Programs/vardo", "/opt/x$HOME/va\"r`do",
                                  "/opt/back\\slash/100%/vardo", "/opt/100%/vardo", "/tmp/tab\there"}) {
    const std::string exec = DesktopExecValue(path, "%F");
    // Quoted exactly when a character needs it ("%" is only doubled).
    EXPECT_EQ(exec.front() == '"', path != "/usr/bin/vardo" && path != "/opt/100%/vardo") << exec;
    const std::vector<std::string> args = SplitDesktopExecValue(exec);
    ASSERT_EQ(args.size(), 2u) << exec;
    EXPECT_EQ(args[0], path) << exec;
    EXPECT_EQ(args[1], "%F");
  }
}

TEST(IniValueTest, OnlyTheOneLineChanges) {
  const std::string text =
      "# mine\n[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\ntext/plain=ed.desktop;\n"
      "image/png=eog.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;\n";
  EXPECT_EQ(SetIniValue(text, "Default Applications", "image/png", "vardo.desktop;"),
            "# mine\n[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\ntext/plain=ed.desktop;\n"
            "image/png=vardo.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;\n");
  // A new key goes to the end of its group, before the blank line.
  EXPECT_EQ(SetIniValue(text, "Default Applications", "image/bmp", "vardo.desktop;"),
            "# mine\n[Added Associations]\nimage/png=gimp.desktop;\n\n[Default Applications]\ntext/plain=ed.desktop;\n"
            "image/png=eog.desktop;\nimage/bmp=vardo.desktop;\n\n[Removed Associations]\nimage/gif=x.desktop;\n");
  // A missing group is added at the end; an empty text gets just the group.
  EXPECT_EQ(SetIniValue("[A]\nk=v", "B", "x", "y"), "[A]\nk=v\n\n[B]\nx=y\n");
  EXPECT_EQ(SetIniValue("", "Default Applications", "image/png", "v;"), "[Default Applications]\nimage/png=v;\n");
}

// A private XDG home for one test.
class AssociationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = testsupport::MakeTempDir("xdg");
    folders = {home / "data", home / "config"};
    fs::create_directories(folders.ConfigHome);
  }
  fs::path Desktop() const { return folders.DataHome / "applications" / kDesktopEntryName; }
  fs::path List() const { return folders.ConfigHome / "mimeapps.list"; }
  // What "File Associations.." does: every row in its order, "open".
  void RegisterAll(bool administrator, const std::string& program) {
    for (const TAssociationRow& row : VardoAssociationRows())
      RegisterFileAssociation(administrator, row.Extension, row.TypeName, row.TypeName, "open", program, folders);
  }
  fs::path home;
  TAssociationFolders folders;
};

TEST_F(AssociationsTest, ANonAdministratorWritesNothing) {
  EXPECT_NO_THROW(RegisterAll(false, "/usr/bin/vardo"));
  EXPECT_FALSE(fs::exists(Desktop()));
  EXPECT_FALSE(fs::exists(List()));
}

TEST_F(AssociationsTest, EveryTypePointsAtTheProgramAndOtherDefaultsStay) {
  std::ofstream(List()) << "[Default Applications]\ntext/plain=ed.desktop;\nimage/png=eog.desktop;\n"
                           "[Added Associations]\nimage/png=eog.desktop;\n";
  const std::string program = "/opt/My Apps/vardo";
  ASSERT_NO_THROW(RegisterAll(true, program));

  const std::string list = ReadAll(List());
  EXPECT_NE(list.find("text/plain=ed.desktop;"), std::string::npos) << list;
  EXPECT_NE(list.find("[Added Associations]\nimage/png=eog.desktop;"), std::string::npos) << list;
  EXPECT_NE(list.find("[Default Applications]\ntext/plain=ed.desktop;\nimage/png=vardo.desktop;"), std::string::npos)
      << list;
  // ".jpg", ".jpeg" and ".jpe" are one type, set once.
  const std::string jpeg = KnownMimeTypeForExtension(".jpe");
  ASSERT_EQ(jpeg, KnownMimeTypeForExtension(".jpeg"));
  const std::string line = jpeg + "=vardo.desktop;";
  EXPECT_NE(list.find(line), std::string::npos);
  EXPECT_EQ(list.find(line), list.rfind(line)) << "one line per type";

  // Every row's type is in the entry and has its default; the types the
  // database lacks are declared in our package, with their description.
  const std::string entry = ReadAll(Desktop());
  const std::string package = ReadAll(folders.DataHome / "mime" / "packages" / kMimePackageName);
  for (const TAssociationRow& row : VardoAssociationRows()) {
    std::string type = KnownMimeTypeForExtension(row.Extension);
    if (type.empty()) {
      type = OwnMimeTypeForExtension(row.Extension);
      EXPECT_NE(package.find("type=\"" + type + "\""), std::string::npos) << row.Extension;
      EXPECT_NE(package.find(row.TypeName), std::string::npos) << row.Extension;
      EXPECT_NE(package.find(std::string("*") + row.Extension), std::string::npos) << row.Extension;
    }
    EXPECT_NE(entry.find(type + ";"), std::string::npos) << row.Extension;
    EXPECT_NE(list.find(type + "=vardo.desktop;"), std::string::npos) << row.Extension;
  }
  // The program's path with blanks survives in the entry's Exec line.
  const size_t at = entry.find("\nExec=");
  ASSERT_NE(at, std::string::npos);
  const std::string exec = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
  EXPECT_EQ(SplitDesktopExecValue(exec), (std::vector<std::string>{program, "%F"}));

  // A second run changes nothing.
  ASSERT_NO_THROW(RegisterAll(true, program));
  EXPECT_EQ(ReadAll(List()), list);
  EXPECT_EQ(ReadAll(Desktop()), entry);
}

TEST_F(AssociationsTest, AnEntryKeepsTheTypesItHadBefore) {
  fs::create_directories(Desktop().parent_path());
  std::ofstream(Desktop()) << "[Desktop Entry]\nType=Application\nName=Old\nExec=old %F\nMimeType=image/x-old;\n";
  std::string error;
  ASSERT_EQ(AssociateFileTypes({{".png", "Vardo png file"}}, "/usr/bin/vardo", "%F", folders, &error), true) << error;
  const std::string entry = ReadAll(Desktop());
  EXPECT_NE(entry.find("MimeType=image/x-old;image/png;"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("Name=Old"), std::string::npos) << "the entry is the program's own";
}

TEST_F(AssociationsTest, AFailureIsToldAndLeavesTheDefaultsAlone) {
  // The configuration folder is a plain file: the defaults cannot be written.
  fs::remove_all(folders.ConfigHome);
  std::ofstream(folders.ConfigHome) << "not a folder";
  std::string error;
  try {
    RegisterAll(true, "/usr/bin/vardo");
  } catch (const ERegistryException& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("mimeapps.list"), std::string::npos) << "the write's own error: " << error;
  EXPECT_EQ(ReadAll(folders.ConfigHome), "not a folder");
}

// Row by row: a row that cannot be written stops the command, and the rows
// before it stay written.
TEST_F(AssociationsTest, AFailedRowKeepsTheRowsWrittenBeforeIt) {
  const std::vector<TAssociationRow>& rows = VardoAssociationRows();
  size_t own = 0;
  while (own < rows.size() && !KnownMimeTypeForExtension(rows[own].Extension).empty()) ++own;
  if (own == 0 || own == rows.size()) GTEST_SKIP() << "the MIME database here knows the first row, or every row";
  // The package of the program's own types cannot be written.
  fs::create_directories(folders.DataHome / "mime");
  std::ofstream(folders.DataHome / "mime" / "packages") << "not a folder";
  EXPECT_THROW(RegisterAll(true, "/usr/bin/vardo"), ERegistryException);
  const std::string list = ReadAll(List());
  for (size_t i = 0; i < own; ++i)
    EXPECT_NE(list.find(KnownMimeTypeForExtension(rows[i].Extension) + "=vardo.desktop;"), std::string::npos)
        << rows[i].Extension << " was written before the failing row " << rows[own].Extension;
  EXPECT_EQ(list.find(OwnMimeTypeForExtension(rows[own].Extension)), std::string::npos);
}

TEST_F(AssociationsTest, OnlyTheOpenVerbHasAPlaceInTheEntry) {
  const struct {
    const char* verb;
    bool written;
  } cases[] = {{"open", true}, {"Open", true}, {"print", false}, {"edit", false}};
  for (const auto& c : cases) {
    fs::remove_all(folders.DataHome);
    AssociateFileType(".png", "Vardo png file", "Vardo png file", "", c.verb, "/usr/bin/vardo", folders);
    EXPECT_EQ(fs::exists(Desktop()), c.written) << c.verb;
  }
}

// ---- the "Macros" conversation -----------------------------------------------------------------

TEST(MacroTest, LinesSplitAtClosingAndOpeningBrackets) {
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> commands;
  } cases[] = {
      // The second and third, a blank between them, stay one untrimmed part.
      {{"[Open(\"a\")][Run] [Close]"}, {"[Open(\"a\")]", "[Run] [Close]"}},
      {{"  [a]  [b][c]  "}, {"[a]  [b]", "[c]  "}},
      // Control characters go with the blanks.
      {{"\x01\t[a][b]\x02"}, {"[a]", "[b]\x02"}},
      {{"[one]", "[two][three]"}, {"[one]", "[two]", "[three]"}},
      {{"plain"}, {"plain"}},
      {{""}, {""}},
  };
  for (const auto& c : cases) {
    TDDEHandler handler;
    std::vector<std::string> got;
    int calls = 0;
    handler.OnCommands = [&](TDDEHandler& sender, std::vector<std::string>& commands) {
      EXPECT_EQ(&sender, &handler);
      ++calls;
      got = commands;
    };
    handler.ExecuteMacro(c.lines);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.commands);
    EXPECT_TRUE(handler.Commands.empty()) << "handed over and emptied";
  }
}

TEST(MacroTest, WithoutAListenerNothingIsKept) {
  TDDEHandler handler;
  handler.ExecuteMacroText("[a][b]\r\n[c]\n");
  EXPECT_TRUE(handler.Commands.empty());
  // A later listener does not receive old commands.
  std::vector<std::string> got;
  handler.OnCommands = [&](TDDEHandler&, std::vector<std::string>& commands) { got = commands; };
  handler.ExecuteMacroText("[d]");
  EXPECT_EQ(got, std::vector<std::string>{"[d]"});
}

TEST(MacroTest, AMacroComesOverTheSocketAsItsOwnKind) {
  std::string text;
  ASSERT_FALSE(CheckSingleInstance({}, text));
  std::vector<std::string> files, macros;
  TInstanceServer server([&](const std::string& t) { files.push_back(t); },
                         [&](const std::string& t) { macros.push_back(t); });
  ASSERT_TRUE(server.Listen());
  bool sent = false;
  // The sender waits for the answer, which the server gives from this loop.
  std::thread sender([&] { sent = SendMacroToFirstInstance("[a][b]\n[c]"); });
  ASSERT_TRUE(apptest::PumpUntil([&] { return !macros.empty(); }));
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(macros, std::vector<std::string>{"[a][b]\n[c]"});
  EXPECT_TRUE(files.empty()) << "a macro is not a list of files";

  std::thread second([&] { sent = SendFilesToFirstInstance("/tmp/a.jpg;"); });
  ASSERT_TRUE(apptest::PumpUntil([&] { return !files.empty(); }));
  second.join();
  EXPECT_EQ(files, std::vector<std::string>{"/tmp/a.jpg;"});
  EXPECT_EQ(macros.size(), 1u);
}

}  // namespace

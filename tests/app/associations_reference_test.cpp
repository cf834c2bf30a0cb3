// The file associations checked by the desktop's own tools: xdg-mime and
// GLib's gio find the program as the default, and desktop-file-validate
// accepts its entry. Both lookups skip an entry whose program does not
// exist, so the tests make a program file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

#include "app/associations.h"
#include "common/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string RunTool(const QString& program, const QStringList& args, const fs::path& home, int* code) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  env.remove("XDG_CURRENT_DESKTOP");
  env.remove("DE");
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  p.waitForFinished(60000);
  *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAll().trimmed().toStdString();
}

fs::path MakeProgram(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "#!/bin/sh\n";
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

// A private XDG home whose defaults name an editor for text files.
struct THome {
  fs::path Home;
  TAssociationFolders Folders;
  explicit THome(const char* name) : Home(testsupport::MakeTempDir(name)), Folders{Home / "data", Home / "config"} {
    fs::create_directories(Folders.ConfigHome);
    fs::create_directories(Folders.DataHome / "applications");
    std::ofstream(Folders.ConfigHome / "mimeapps.list") << "[Default Applications]\ntext/plain=ed.desktop;\n";
    std::ofstream(Folders.DataHome / "applications" / "ed.desktop")
        << "[Desktop Entry]\nType=Application\nName=Ed\nExec=" << MakeProgram(Home / "bin" / "ed").string()
        << " %F\nMimeType=text/plain;\n";
  }
};

// xdg-mime reads the first word of Exec without its quotes (and splits its own
// folder variables at blanks), so this home and program have no blanks.
TEST(AssociationsReferenceTest, XdgMimeFindsTheProgramAndKeepsOtherDefaults) {
  if (!testsupport::HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  THome h("xdgref");
  const std::string program = MakeProgram(h.Home / "bin" / "vardo").string();
  for (const TAssociationRow& row : VardoAssociationRows())
    ASSERT_NO_THROW(RegisterFileAssociation(true, row.Extension, row.TypeName, row.TypeName, "open", program, h.Folders));
  int code = 0;
  for (const char* type : {"image/png", "image/jpeg", "image/bmp"}) {
    EXPECT_EQ(RunTool("xdg-mime", {"query", "default", type}, h.Home, &code), "vardo.desktop") << type;
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(RunTool("xdg-mime", {"query", "default", "text/plain"}, h.Home, &code), "ed.desktop")
      << "other defaults stay";
}

TEST(AssociationsReferenceTest, AProgramPathWithBlanksIsValidAndStartable) {
  for (const char* tool : {"gio", "desktop-file-validate"})
    if (!testsupport::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  THome h("gioref");
  const fs::path program = MakeProgram(h.Home / "My Programs" / "with blanks" / "vardo");
  for (const TAssociationRow& row : VardoAssociationRows())
    ASSERT_NO_THROW(
        RegisterFileAssociation(true, row.Extension, row.TypeName, row.TypeName, "open", program.string(), h.Folders));
  int code = 0;
  const std::string report = RunTool(
      "desktop-file-validate",
      {QString::fromStdString((h.Folders.DataHome / "applications" / "vardo.desktop").string())}, h.Home, &code);
  EXPECT_EQ(code, 0) << report;
  EXPECT_EQ(report.find("error"), std::string::npos) << report;
  // gio takes the entry only when the quoted path names the existing program.
  const std::string png = RunTool("gio", {"mime", "image/png"}, h.Home, &code);
  EXPECT_NE(png.find("image/png\xE2\x80\x9D: vardo.desktop"), std::string::npos) << png;
  const std::string text = RunTool("gio", {"mime", "text/plain"}, h.Home, &code);
  EXPECT_NE(text.find(": ed.desktop"), std::string::npos) << text;
  // Without the program the entry is not startable: the check can fail.
  fs::remove(program);
  EXPECT_EQ(RunTool("gio", {"mime", "image/png"}, h.Home, &code).find(": vardo.desktop"), std::string::npos);
}

}  // namespace

// "Send Picture by Email" from the main window: the picture with its visible
// layers is written under its own name and kept extension into a private
// folder of the run folder, handed to the mail program, and left there after
// the command; failures are told and hand nothing over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/picture_load_save.h"
#include "app/picture_mail.h"
#include "layers_fixture.h"
#include "platform/mail_program.h"
#include "shell_fixture.h"

namespace fs = std::filesystem;

namespace {

using shelltest::EditorWindowTest;

struct MailHook {
  std::vector<std::vector<std::string>> commands;
  bool start = true;
  MailHook() {
    SetMailCommandHook([this](const std::string&, const std::vector<std::string>& args) {
      commands.push_back(args);
      TMailRun run;
      run.Started = start;
      run.Finished = start;
      if (!start) run.Error = "xdg-email: No such file or directory";
      return run;
    });
  }
  ~MailHook() { SetMailCommandHook(nullptr); }
};

TEST(PictureMail, TheMailExtensionIsThePicturesOwnWhenMailable) {
  const struct {
    const char* file;
    const char* ext;
  } cases[] = {{"/p/shot.tiff", ".tiff"}, {"/p/shot.JPG", ".JPG"}, {"/p/art.psd", ".bmp"},
               {"/p/scan.pcx", ".pcx"},   {"newimage", ".bmp"},    {"/p/a.Png", ".Png"}};
  for (const auto& c : cases) EXPECT_EQ(MailExtensionFor(c.file), c.ext) << c.file;
}

TEST_F(EditorWindowTest, SendByEmailHandsOverThePictureAndLeavesItUntilExit) {
  MailHook mail;
  Open("holiday.bmp", 40, 30, 5);
  TBitmap layer;
  layertest::Fill32(layer, 10, 10, 0, 0, 250, 0);
  ASSERT_TRUE(form->Document.Layers.AddImageLayer(layer, -1, "blue"));
  ASSERT_TRUE(form->Commands->Run("SendPicturebyEmail1"));
  ASSERT_EQ(mail.commands.size(), 1u);
  const std::vector<std::string>& args = mail.commands[0];
  ASSERT_EQ(args, (std::vector<std::string>{"--utf8", "--attach", args.at(2)})) << "no recipient, no subject";
  const fs::path attachment = args[2];
  EXPECT_EQ(attachment.filename(), "holiday.bmp");
  EXPECT_EQ(attachment.parent_path().parent_path(), fs::path(InstanceTempFolder) / "mail");
  struct stat st {};
  ASSERT_EQ(stat(attachment.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // After the command the file is still there, with the layer drawn in.
  ASSERT_TRUE(fs::is_regular_file(attachment));
  TBitmap sent;
  LoadPictureIntoBitmap(sent, attachment.string());
  EXPECT_EQ(sent.Width(), 40);
  EXPECT_EQ(layertest::PixelAt(sent, 3, 3), (layertest::Rgb{0, 0, 250}));
  EXPECT_EQ(layertest::PixelAt(sent, 20, 20), (layertest::Rgb{20, 20, 5}));
  EXPECT_TRUE(messages.boxes.empty());

  // A second send never meets the first file.
  ASSERT_TRUE(form->Commands->Run("SendPicturebyEmail1"));
  ASSERT_EQ(mail.commands.size(), 2u);
  EXPECT_NE(mail.commands[1][2], attachment.string());
  EXPECT_TRUE(fs::is_regular_file(attachment));

  // A PCX picture goes as PCX.
  PictureFileName = (files / "scan.pcx").string();
  ASSERT_TRUE(form->Commands->Run("SendPicturebyEmail1"));
  const fs::path pcx = mail.commands.back().at(2);
  EXPECT_EQ(pcx.filename(), "scan.pcx");
  ASSERT_TRUE(fs::is_regular_file(pcx));
  EXPECT_EQ(doctest::ReadFileText(pcx).substr(0, 1), std::string(1, '\x0a')) << "a PCX header";
}

TEST_F(EditorWindowTest, SendByEmailTellsWhatFailed) {
  MailHook mail;
  Open("shot.bmp", 20, 20, 1);
  mail.start = false;
  ASSERT_TRUE(form->Commands->Run("SendPicturebyEmail1"));
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].type, mtError);
  EXPECT_NE(messages.boxes[0].text.find("mail program"), std::string::npos) << messages.boxes[0].text;

  // No folder for the attachment: nothing is handed over.
  mail.start = true;
  mail.commands.clear();
  messages.boxes.clear();
  fs::remove_all(fs::path(InstanceTempFolder) / "mail");
  std::ofstream(fs::path(InstanceTempFolder) / "mail") << "a file where the folder goes";
  ASSERT_TRUE(form->Commands->Run("SendPicturebyEmail1"));
  EXPECT_TRUE(mail.commands.empty());
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].type, mtError);
}

}  // namespace

namespace {

// The attachment of another project is that project flattened from its
// parked file; the current project's is its picture as shown.
TEST_F(EditorWindowTest, AnAttachmentCanBeWrittenForAnyOpenProject) {
  Open("first.bmp", 20, 10, 7);
  Open("second.bmp", 30, 12, 9);
  ASSERT_EQ(form->Document.State.CurrentProject, 2);
  const struct {
    int project, width, height;
    const char* name;
  } cases[] = {{1, 20, 10, "first.png"}, {2, 30, 12, "second.png"}};
  for (const auto& c : cases) {
    const fs::path out = files / c.name;
    ASSERT_TRUE(WriteEmailAttachment(*form, c.project, out.string())) << c.project;
    TBitmap back;
    LoadPictureIntoBitmap(back, out.string());
    EXPECT_EQ(back.Width(), c.width) << c.project;
    EXPECT_EQ(back.Height(), c.height) << c.project;
  }
  EXPECT_FALSE(WriteEmailAttachment(*form, 5, (files / "none.png").string())) << "no such project: nothing to write";
  EXPECT_FALSE(fs::exists(files / "none.png"));
}

}  // namespace

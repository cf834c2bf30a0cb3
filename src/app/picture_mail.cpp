#include "app/picture_mail.h"

#include <filesystem>

#include "app/main_form.h"
#include "app/picture_load_save.h"
#include "app/program_folders.h"
#include "app/project_files.h"
#include "app/projects.h"
#include "dialogs/send_mail.h"
#include "platform/mail_program.h"
#include "platform/string_list.h"
#include "platform/ui/message_box.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

std::string MailExtensionFor(const std::string& pictureFileName) {
  const std::string ext = FileExtension(pictureFileName);
  for (const std::string& mail : PictureMailExtensions)
    if (SameText(ext, mail)) return ext;
  return ".bmp";
}

bool WriteEmailAttachment(TFormMain_Vardo& form, int project, const std::string& fileName) {
  TDocument& document = form.Document;
  TBitmap flattened;
  TBitmap* picture = &flattened;
  try {
    if (project == document.State.CurrentProject) {
      if (document.State.HasLayers()) document.Compositor.ComposeLayers();
      picture = document.Compositor.ViewSource();
    } else {
      // A parked project is its descriptor with the pictures beside it.
      std::error_code ec;
      const std::string parked = GetParkProjectFileName(project);
      if (fs::is_regular_file(DescriptorFileName(parked), ec) && !FlattenProjectFile(flattened, parked)) return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  if (!picture || picture->Empty()) return false;
  return SaveBitmapByExtension(*picture, fileName, 85, true, true, false, 8, true);
}

bool SendPictureByEmail(TFormMain_Vardo& form) {
  TDocument& document = form.Document;
  if (!document.State.ProjectLoaded) return false;
  document.Layers.CommitLayerResize();

  // The attachments wait in the run folder, which goes at exit: the mail
  // program reads them after the hand-over, and no run-folder file is
  // ever overwritten by a picture's name.
  const fs::path mailFolder = fs::path(InstanceTempFolder) / "mail";
  SetMailAttachmentFolder(mailFolder);
  std::string why;
  const fs::path folder = NewMailAttachmentFolder(mailFolder, &why);
  if (folder.empty()) {
    MessageDlg("The picture could not be prepared for the mail: " + why, mtError, mbOK);
    return false;
  }
  std::string name = fs::path(PictureFileName).stem().string();
  if (name.empty()) name = "picture";
  const fs::path attachment = folder / (name + MailExtensionFor(PictureFileName));
  // The picture as the user sees it, layers included (a layer file that
  // cannot be read stops the mail).
  if (!WriteEmailAttachment(form, document.State.CurrentProject, attachment.string())) {
    MessageDlg("The picture could not be written for the mail: " + attachment.string(), mtError, mbOK);
    return false;
  }

  TMAPIMail mail;
  mail.AttachmentFolder = mailFolder;
  mail.EditDialog = true;
  mail.Attachments.Add(attachment.string());
  if (mail.Send()) return true;
  MessageDlg("The picture could not be handed to the mail program: " + mail.LastErrorText(), mtError, mbOK);
  return false;
}

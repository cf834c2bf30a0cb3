// The batch commands of the main window (Process > Batch and the batch
// panel's buttons) and "Send Picture by Email".
#include "app/batch_driver.h"
#include "app/plugin_menu.h"
#include "app/main_form.h"
#include "app/picture_mail.h"
#include "app/program_folders.h"
#include "platform/mail_program.h"

#include <filesystem>

void TFormMain_Vardo::ConnectBatchCommands() {
  // Mail attachments wait in the run folder, which goes at exit.
  if (!InstanceTempFolder.empty()) SetMailAttachmentFolder(std::filesystem::path(InstanceTempFolder) / "mail");
  auto* driver = new TBatchDriver(*this);
  // The batch step repeats the plug-in the Filters menu ran last.
  driver->ApplyLastPlugin = [this](TBitmap& picture) { return Plugins && Plugins->ApplyLastPluginTo(picture); };
  TMainCommands& c = *Commands;
  const auto start = [driver] { driver->Start1Click(); };
  c.Connect("Start1", start);
  c.Connect("Startfromto1", [driver] { driver->Startfromto1Click(); });
  c.Connect("Stop1", [driver] { driver->Stop1Click(); });
  c.Connect("ClearScript1", [driver] { driver->ClearScript1Click(); });
  c.Connect("LoadScriptfromFile1", [driver] { driver->LoadScriptfromFile1Click(); });
  c.Connect("SaveScripttoFile1", [driver] { driver->SaveScripttoFile1Click(); });
  // The panel's buttons run the menu's handlers.
  c.Connect("BtnBatchProcess", start);
  c.Connect("SpeedButton30", [driver] { driver->Startfromto1Click(); });
  c.Connect("btnStopBatch", [driver] { driver->Stop1Click(); });
  c.Connect("SendPicturebyEmail1", [this] { SendPictureByEmail(*this); });
}

bool StopBatchAtShutdown(TFormMain_Vardo& form) {
  TBatchDriver* driver = BatchDriverOf(form);
  return !driver || driver->StopForShutdown();
}

#pragma once
// The program's contact with the desktop beyond its window: whether the user
// may change the system's file associations (an administrator: root, or a
// member of "sudo", "wheel" or "admin"), the "File Associations.." command
// that makes the program the default for the common picture types, and the
// "Macros" conversation that other programs reach over the single-instance
// socket.
#include <functional>
#include <string>
#include <vector>

#include "platform/file_associations.h"

// The question of "File Associations..".
inline constexpr const char* kAssociateQuestion =
    "Do you want to associate the following file formats to Vardo ? : "
    "BMP,JPG,PNG,GIF,TIFF,TIF,PCX,TGA,DIB,RLE,ICO,CUR,WMF,EMF ?";
// True for the user id 0 or a member of one of the administrator groups.
bool IsAdministratorIdentity(unsigned userId, const std::vector<std::string>& groupNames);
// The test on this process's effective user and its groups.
bool IsUserAdministrator();

// One row of the associations the command writes: extension and type name
// (the type name is also the description).
struct TAssociationRow {
  const char* Extension;
  const char* TypeName;
};
// ".bmp" "Vardo bmp file" ... ".png" "Vardo png file", in the command's order.
const std::vector<TAssociationRow>& VardoAssociationRows();

// Makes the program at `programPath` the handler of `verb` for files with
// the extension (dot included) in the user's folders: the type name and its
// description name the type the desktop has to be taught (extensions it
// knows keep their own type). Empty parameters give the desktop's "%F" (the
// files opened). A desktop entry holds one command, the "open" one: any
// other verb has no place there and writes nothing. A write that fails
// raises ERegistryException with the reason.
void AssociateFileType(const std::string& extension, const std::string& typeName, const std::string& description,
                       const std::string& parameters, const std::string& verb, const std::string& programPath,
                       const TAssociationFolders& folders);
// AssociateFileType with the default parameters, only for an administrator;
// for anyone else nothing, silently.
void RegisterFileAssociation(bool administrator, const std::string& extension, const std::string& typeName,
                             const std::string& description, const std::string& verb, const std::string& programPath,
                             const TAssociationFolders& folders);

// The "Macros" conversation. A macro's lines are split into bracketed
// commands: while a line holds "][", the part up to and with that "]" is
// trimmed and added, and the rest goes on from its "["; what is left is added
// as it is. The list then goes to OnCommands and is emptied; without an
// OnCommands nothing is kept.
class TDDEHandler {
 public:
  std::vector<std::string> Commands;
  std::function<void(TDDEHandler& sender, std::vector<std::string>& commands)> OnCommands;
  void ExecuteMacro(const std::vector<std::string>& lines);
  // The macro as one text, its lines separated by line ends.
  void ExecuteMacroText(const std::string& text);
};
// The handler of this program's conversation (made on first use).
TDDEHandler& DDEHandler();

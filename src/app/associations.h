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
// The error raised when a write fails.
inline constexpr const char* kAssociateFailed = "The file formats could not be associated to Vardo: ";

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

enum class TAssociationResult { Refused, Done, Failed };
// Makes the program at `programPath` the "open" handler of every row. Only
// for an administrator; `error` tells why a write failed.
TAssociationResult RegisterFileAssociations(bool administrator, const std::string& programPath,
                                            const TAssociationFolders& folders, std::string* error);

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

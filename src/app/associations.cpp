/*
 * Answers whether this process may change the desktop's file associations, lists the picture types
 * the association command offers, and passes one association on to AssociateFileTypes.
 * IsUserAdministrator gathers the effective user id and the names of its groups, then leaves the
 * decision to IsAdministratorIdentity. The macro handler is a single instance: it splits each line
 * into bracketed commands, hands them to OnCommands and empties its list.
 */
#include "app/associations.h"

#include <grp.h>
#include <unistd.h>

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/string_list.h"
#include "platform/text_utils.h"

namespace {

// Blanks and control characters off both ends, as the platform's Trim does.
std::string Trim(const std::string& s) {
  // Bytes 0 to 32 are cut; the unsigned cast keeps bytes of 128 and up. For example, " [a] "
  // becomes "[a]".
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

bool IsAdministratorIdentity(unsigned userId, const std::vector<std::string>& groupNames) {
  // User id 0 is enough on its own. Group names must match exactly, case included.
  if (userId == 0) return true;
  return std::any_of(groupNames.begin(), groupNames.end(),
                     [](const std::string& g) { return g == "sudo" || g == "wheel" || g == "admin"; });
}

bool IsUserAdministrator() {
  // The effective identity: what the process may do now, not whom it started as.
  std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))) + 1);
  // The first call counts the groups. A failure of either call leaves no supplementary groups.
  const int n = ::getgroups(int(groups.size()) - 1, groups.data());
  groups.resize(size_t(std::max(0, n)));
  // Added by hand, since getgroups need not list the effective group; a duplicate does no harm to
  // the test.
  groups.push_back(::getegid());
  std::vector<std::string> names;
  for (gid_t g : groups) {
    // A group is left out when its lookup fails, it has no entry, or its record does not fit 16384
    // bytes.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(g, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->gr_name)
      names.emplace_back(found->gr_name);
  }
  return IsAdministratorIdentity(unsigned(::geteuid()), names);
}

const std::vector<TAssociationRow>& VardoAssociationRows() {
  // Seventeen rows, made once. .jpg, .jpeg and .jpe share one type name.
  static const std::vector<TAssociationRow> rows = {
      {".bmp", "Vardo bmp file"}, {".jpg", "Vardo jpg file"},   {".jpeg", "Vardo jpg file"},
      {".jpe", "Vardo jpg file"}, {".gif", "Vardo gif file"},   {".jif", "Vardo jif file"},
      {".tif", "Vardo tif file"}, {".tiff", "Vardo tiff file"}, {".pcx", "Vardo pcx file"},
      {".tga", "Vardo tga file"}, {".dib", "Vardo dib file"},   {".rle", "Vardo rle file"},
      {".cur", "Vardo cur file"}, {".ico", "Vardo ico file"},   {".wmf", "Vardo wmf file"},
      {".emf", "Vardo emf file"}, {".png", "Vardo png file"}};
  return rows;
}

void AssociateFileType(const std::string& extension, const std::string& /*typeName*/, const std::string& description,
                       const std::string& parameters, const std::string& verb, const std::string& programPath,
                       const TAssociationFolders& folders) {
  // Any verb SameText does not match to open returns without writing and without an error.
  if (!SameText(verb, "open")) return;
  // The files as arguments: the program opens every name it is given.
  const std::string fieldCode = parameters.empty() ? "%F" : parameters;
  // The row's type name is the description; typeName is not used.
  std::string error;
  if (!AssociateFileTypes({{extension, description}}, programPath, fieldCode, folders, &error))
    throw ERegistryException(error);
}

void RegisterFileAssociation(bool administrator, const std::string& extension, const std::string& typeName,
                             const std::string& description, const std::string& verb, const std::string& programPath,
                             const TAssociationFolders& folders) {
  // Anyone else gets nothing and no message.
  if (administrator) AssociateFileType(extension, typeName, description, "", verb, programPath, folders);
}

void TDDEHandler::ExecuteMacro(const std::vector<std::string>& lines) {
  // Each line is copied, so erasing from it leaves the caller's lines intact. Example:
  // [open(a)][print(b)] adds [open(a)], then [print(b)] as the rest.
  for (std::string line : lines) {
    for (size_t at = line.find("]["); at != std::string::npos; at = line.find("][")) {
      Commands.push_back(Trim(line.substr(0, at + 1)));
      line.erase(0, at + 1);
    }
    // The last piece is added untrimmed, even when it is empty.
    Commands.push_back(line);
  }
  // The handler gets the list itself and may change it; the list is cleared afterwards either way.
  if (OnCommands && !Commands.empty()) OnCommands(*this, Commands);
  // Nobody to hand the commands to: none are kept for later.
  Commands.clear();
}

void TDDEHandler::ExecuteMacroText(const std::string& text) { ExecuteMacro(SplitTextLines(text)); }

TDDEHandler& DDEHandler() {
  static TDDEHandler handler;
  return handler;
}

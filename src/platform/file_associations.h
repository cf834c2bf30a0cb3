#pragma once
// Making the program the user's default application for file types, the
// freedesktop way: a desktop entry "vardo.desktop" in the user's
// applications folder ($XDG_DATA_HOME/applications) names the program and
// the MIME types it opens, and the [Default Applications] group of the
// user's "mimeapps.list" ($XDG_CONFIG_HOME) points each type at it. File
// extensions that the MIME database does not know get a type of their own in
// the package "vardo.xml" under $XDG_DATA_HOME/mime/packages.
//
// Every file is written through a temporary file and a rename; in
// "mimeapps.list" only the lines of the types set here change.
#include <filesystem>
#include <string>
#include <vector>

// The user's folders that the associations are written to.
struct TAssociationFolders {
  std::filesystem::path DataHome;    // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path ConfigHome;  // $XDG_CONFIG_HOME or ~/.config
};
TAssociationFolders UserAssociationFolders();

// The name of the program's desktop entry.
inline constexpr const char* kDesktopEntryName = "vardo.desktop";
// The MIME package that holds the types the database lacks.
inline constexpr const char* kMimePackageName = "vardo.xml";

// One file type: its extension with the dot (".jpg") and its description
// ("Vardo jpg file"), which names a type that has to be made.
struct TFileTypeAssociation {
  std::string Extension;
  std::string Description;
};

// The MIME type the database gives a file with the extension; empty when it
// knows none.
std::string KnownMimeTypeForExtension(const std::string& extension);
// The type made for an extension the database lacks: "image/x-vardo-" and the
// extension in lower case, without its dot.
std::string OwnMimeTypeForExtension(const std::string& extension);

// The Exec value of the desktop entry: the program's path (quoted as a
// desktop entry wants it when it holds a blank or another reserved
// character), a blank and the field code (e.g. "%F").
std::string DesktopExecValue(const std::string& programPath, const std::string& fieldCode);
// Reads an Exec value back into its arguments (quotes and escapes removed);
// the inverse of DesktopExecValue for the tests and for checking what is on disk.
std::vector<std::string> SplitDesktopExecValue(const std::string& value);

// Writes the desktop entry for the program (its MIME list the union of what
// it had and the new types), the own types of unknown extensions, and the
// default of every type in "mimeapps.list". False, with the reason in
// *error, when a file cannot be written; what was written before stays.
bool AssociateFileTypes(const std::vector<TFileTypeAssociation>& types, const std::string& programPath,
                        const std::string& fieldCode, const TAssociationFolders& folders, std::string* error);

// Sets `key=value` in a group of an INI-style text (the format of
// "mimeapps.list"), keeping every other line as it was; the group is added at
// the end when missing, the key at the end of its group.
std::string SetIniValue(const std::string& text, const std::string& group, const std::string& key,
                        const std::string& value);

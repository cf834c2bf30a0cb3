#pragma once
// The temporary folder and the program's per-user base folder in it.
//
// The base folder holds the program's run folders, its error log and other
// working files. It is private to the user ("vardotempdir-<uid>", mode 0700,
// owned by the user) so that other local users can neither pre-create files
// in it nor read them.
#include <filesystem>
#include <string>

// The temporary folder: $TMPDIR when set, else /tmp (QDir::tempPath()).
std::filesystem::path TempFolder();

// TempFolder() / "vardotempdir-<uid>". Only the name; see EnsurePrivateFolder.
std::filesystem::path UserBaseFolder();

// Makes sure `folder` is a private folder of the current user: creates it
// (mode 0700, parents as needed) when missing; accepts an existing one only
// when it is a real folder (not a symbolic link), owned by the user, with no
// permission for group or others. On refusal returns false and, when `error`
// is given, puts the reason there; the folder is then left as it was.
bool EnsurePrivateFolder(const std::filesystem::path& folder, std::string* error = nullptr);

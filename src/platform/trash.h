#pragma once
// The desktop trash (the freedesktop.org trash layout, through
// QFile::moveToTrash) and the shell's '\0'-separated file lists: the one place
// where files are sent to the trash, so that the editor's shell operations and
// the picture browser behave alike.
//
// A file is never deleted for good instead: when it cannot be moved into a
// real trash folder it stays where it was and the move counts as failed.
#include <string>
#include <vector>

#include "platform/string_list.h"

// The list form of the shell's file operations: the names of the entries that
// exist as files, from the last entry to the first, each followed by '\0',
// then two '\0' characters.
std::string JoinExistingFileNames(const std::vector<std::string>& list);
std::string JoinExistingFileNames(const TStringList& list);
// Splits such a '\0'-separated list back into its names.
std::vector<std::string> SplitShellFileList(const std::string& names);

// Moves one file or folder into the trash of the user's data folder (or of
// its volume). False when the name does not exist or the trash refused it.
bool MoveToTrash(const std::string& name);

// Moves every name of the list into the trash, going on after a failure.
// Returns true when every name went; the names that did not go (missing or
// refused) are appended to *failed when given.
bool MoveFilesToTrash(const std::vector<std::string>& names, std::vector<std::string>* failed = nullptr);

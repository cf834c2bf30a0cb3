#pragma once
// The file dialogs of the batch panel's "Save Script to File.." and "Load
// Script from File.." commands: the filter "Vardo Batch Script Files" with
// the default extension ".vdb"; the save dialog asks before replacing a
// file. The open dialog keeps the title the program has always given it,
// "Load a Color Palette".
#include <QString>
#include <filesystem>
#include <memory>

class QFileDialog;
class QWidget;

inline constexpr const char* kBatchScriptOpenTitle = "Load a Color Palette";
inline constexpr const char* kBatchScriptDialogFilter = "Vardo Batch Script Files (*.vdb)";

// The dialog, not yet shown, starting in `folder`.
std::unique_ptr<QFileDialog> MakeBatchScriptDialog(QWidget* parent, bool save, const QString& folder);
// Shows it modally: true with the chosen file name when accepted.
bool RunBatchScriptDialog(QWidget* parent, bool save, std::filesystem::path& fileName);

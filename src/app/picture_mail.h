#pragma once
// "Send Picture by Email": the current picture (with its visible layers) is
// written under its own name into a private folder that waits until exit,
// and handed to the user's mail program, whose composer asks for the rest.
#include <string>

class TFormMain_Vardo;

// The extension a picture is mailed with: its own when it is one of the
// mail extensions (any letter case), else ".bmp".
std::string MailExtensionFor(const std::string& pictureFileName);

// Writes the picture of project `project` (1-based) into fileName as a mail
// attachment: the current project's picture with its visible layers, another
// project's flattened from its parked project file (an empty picture when
// that file is missing). The format follows the extension (JPEG quality 85,
// progressive, dithered, no transparency, 8 bits for palette formats, LZW
// for a GIF). False when nothing could be written.
bool WriteEmailAttachment(TFormMain_Vardo& form, int project, const std::string& fileName);

// Writes the picture and hands it over; a picture that cannot be written, or
// a mail program that does not take it, is told in a message. True when the
// mail program took the message.
bool SendPictureByEmail(TFormMain_Vardo& form);

#pragma once
// "Send Picture by Email": the current picture (with its visible layers) is
// written under its own name into a private folder that waits until exit,
// and handed to the user's mail program, whose composer asks for the rest.
#include <string>

class TFormMain_Vardo;

// The extension a picture is mailed with: its own when it is one of the
// mail extensions (any letter case), else ".bmp".
std::string MailExtensionFor(const std::string& pictureFileName);

// Writes the picture and hands it over; a picture that cannot be written, or
// a mail program that does not take it, is told in a message. True when the
// mail program took the message.
bool SendPictureByEmail(TFormMain_Vardo& form);

#pragma once
// The camera data (EXIF and IPTC) of the JPEG a picture was opened from, which
// a JPEG saved from it carries. They are read from the source file at save
// time; the file's header is also kept when the picture is opened, so that a
// source moved, renamed or removed in between (a card taken out, a folder
// tidied) no longer costs the saved file its GPS, date and camera.
#include <string>

class TImagingIO;

// Keeps the header of a JPEG file opened for editing: every segment up to its
// picture data except colour profiles, which a save never writes. Nothing is
// kept for a file that is no JPEG or whose header is too large; the files
// opened last are kept, up to a bound. Safe on any thread.
void KeepSourceMetadata(const std::string& fileName);
// Whether a header of the file is kept.
bool SourceMetadataKept(const std::string& fileName);
// Forgets every kept header (tests).
void ForgetSourceMetadata();

// Reads the parameters (EXIF and IPTC with them) of a picture's source file
// into io: from the file when it can be read, else from the header kept when
// it was opened. Returns "" when they were read, or when the file holds none;
// otherwise why the camera data cannot be had ("\"/a/b.jpg\" no longer
// exists", "\"/a/b.jpg\" cannot be read: Permission denied"). Safe on any
// thread.
std::string ReadSourceMetadata(TImagingIO& io, const std::string& sourceFile);

// The message after a save whose picture was written without the camera data
// of its source, with the reason.
std::string CameraDataLostText(const std::string& savedFile, const std::string& reason);

#pragma once
// The registration functions of the built-in codecs that IEInitialize runs,
// in order. A codec joins by adding its function to kIECodecRegistrations in
// codec_list.cpp.
using TIECodecRegistration = void (*)();
extern const TIECodecRegistration kIECodecRegistrations[];
extern const int kIECodecRegistrationCount;

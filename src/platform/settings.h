#pragma once
// The settings routines every module uses: one value of one section under the
// program's key, always read with the caller's default. Each call opens the
// section's key (creating it), reads or writes one value and closes it again;
// nothing is cached.
//
// A value stored with another type than the routine reads (or any error of
// the store while reading) reads as the default: a damaged setting must never
// keep the program from starting.
#include <cstdint>
#include <string>

#include "platform/registry.h"

// The program's key under the current user's hive; a section's key is this
// followed directly by the section name (which may itself hold "\").
inline constexpr const char* kProgramSettingsKey = "\\Software\\Kelvara_software\\Vardo_5_0\\";

bool ReadSettingBool(const std::string& section, const std::string& name, bool def);
int32_t ReadSettingInteger(const std::string& section, const std::string& name, int32_t def);
double ReadSettingFloat(const std::string& section, const std::string& name, double def);
std::string ReadSettingString(const std::string& section, const std::string& name, const std::string& def);

void WriteSettingBool(const std::string& section, const std::string& name, bool value);
void WriteSettingInteger(const std::string& section, const std::string& name, int32_t value);
void WriteSettingFloat(const std::string& section, const std::string& name, double value);
void WriteSettingString(const std::string& section, const std::string& name, const std::string& value);

// True when the section's key exists; creates nothing.
bool SettingsSectionExists(const std::string& section);

// The string value of any key of any root; empty when the key or the value is
// missing (used to find another program's registration). Like the reads
// above, it creates a missing key.
std::string ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& name);

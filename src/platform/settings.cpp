/*
 * Stores the program's settings as typed values in the current user's registry, one key per
 * section under kProgramSettingsKey, through TRegistry. Each read opens the section key, creating
 * it when missing, and returns the caller's default when the value is absent, has another data
 * type, or any step throws. Each write first compares what is stored, by type and value, and
 * writes only when it differs. Booleans and integers share the integer data type, and floats are
 * kept as binary data.
 */
#include "platform/settings.h"

#include <cstring>
#include <exception>
#include <vector>

namespace {

// The section is appended with no separator added, so any separator must already end
// kProgramSettingsKey or begin the section.
std::string SectionKey(const std::string& section) { return std::string(kProgramSettingsKey) + section; }

// Runs `read` on the opened section key; the default on any failure.
template <typename T, typename Read>
T ReadValue(const std::string& section, const T& def, Read read) {
  try {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // Opening with creation allowed means that reading a section that does not exist leaves an
    // empty key behind.
    if (!reg.OpenKey(SectionKey(section), true)) return def;
    T value = read(reg);
    reg.CloseKey();
    return value;
  } catch (const std::exception&) {
    return def;
  }
}

// Stores a value unless the section holds it already with that type and
// that value: writing it again would change nothing but cost a write of the
// whole settings file (a batch run, say, sets the same tool options file
// after file).
template <typename Stored, typename Write>
void WriteValue(const std::string& section, Stored stored, Write write) {
  // Unlike the reads, exceptions from TRegistry reach the caller here; only a key that cannot be
  // opened is skipped without a sign.
  TRegistry reg;
  reg.RootKey = HKEY_CURRENT_USER;
  if (!reg.OpenKey(SectionKey(section), true)) return;
  if (!stored(reg)) write(reg);
  reg.CloseKey();
}

bool HoldsInteger(const TRegistry& reg, const std::string& name, int32_t value) {
  return reg.ValueExists(name) && reg.GetDataType(name) == TRegDataType::rdInteger && reg.ReadInteger(name, 0) == value;
}

}  // namespace

bool ReadSettingBool(const std::string& section, const std::string& name, bool def) {
  return ReadValue<bool>(section, def, [&](TRegistry& reg) {
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdInteger) return def;
    // Any nonzero integer reads as true, so a stored 2 reads as true.
    return reg.ReadInteger(name, def ? 1 : 0) != 0;
  });
}

int32_t ReadSettingInteger(const std::string& section, const std::string& name, int32_t def) {
  return ReadValue<int32_t>(section, def, [&](TRegistry& reg) {
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdInteger) return def;
    return reg.ReadInteger(name, def);
  });
}

double ReadSettingFloat(const std::string& section, const std::string& name, double def) {
  return ReadValue<double>(section, def, [&](TRegistry& reg) {
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdBinary) return def;
    return reg.ReadFloat(name, def);
  });
}

std::string ReadSettingString(const std::string& section, const std::string& name, const std::string& def) {
  return ReadValue<std::string>(section, def, [&](TRegistry& reg) {
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdString) return def;
    return reg.ReadString(name, def);
  });
}

void WriteSettingBool(const std::string& section, const std::string& name, bool value) {
  // A boolean counts as stored only as exactly 1 or 0, so a stored 2 is rewritten even when the
  // value is true.
  WriteValue(
      section, [&](const TRegistry& reg) { return HoldsInteger(reg, name, value ? 1 : 0); },
      [&](TRegistry& reg) { reg.WriteBool(name, value); });
}

void WriteSettingInteger(const std::string& section, const std::string& name, int32_t value) {
  WriteValue(
      section, [&](const TRegistry& reg) { return HoldsInteger(reg, name, value); },
      [&](TRegistry& reg) { reg.WriteInteger(name, value); });
}

void WriteSettingFloat(const std::string& section, const std::string& name, double value) {
  WriteValue(
      section,
      [&](const TRegistry& reg) {
        // Bit for bit, as it is stored (so -0.0 and NaNs are told apart).
        if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdBinary) return false;
        const std::vector<uint8_t> bytes = reg.ReadBinaryData(name);
        // A binary value of another length, such as one written by other code, never matches and
        // is overwritten.
        return bytes.size() == sizeof value && std::memcmp(bytes.data(), &value, sizeof value) == 0;
      },
      [&](TRegistry& reg) { reg.WriteFloat(name, value); });
}

void WriteSettingString(const std::string& section, const std::string& name, const std::string& value) {
  WriteValue(
      section,
      [&](const TRegistry& reg) {
        return reg.ValueExists(name) && reg.GetDataType(name) == TRegDataType::rdString && reg.ReadString(name) == value;
      },
      [&](TRegistry& reg) { reg.WriteString(name, value); });
}

bool SettingsSectionExists(const std::string& section) {
  try {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // Unlike the reads, this only checks and never creates the section key.
    return reg.KeyExists(SectionKey(section));
  } catch (const std::exception&) {
    return false;
  }
}

std::string ReadRegistryString(HKEY root, const std::string& keyPath, const std::string& name) {
  try {
    TRegistry reg;
    reg.RootKey = root;
    // Like every read here, a missing key is created (empty).
    if (!reg.OpenKey(keyPath, true)) return {};
    // A value stored with another data type gives an empty string, the same as a missing one.
    if (!reg.ValueExists(name) || reg.GetDataType(name) != TRegDataType::rdString) return {};
    return reg.ReadString(name, {});
  } catch (const std::exception&) {
    return {};
  }
}

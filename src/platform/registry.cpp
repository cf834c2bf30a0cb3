// The settings store of registry.h: one in-memory model per hive, loaded from
// its INI-style file on first use and written back whole when a key closes.
#include "platform/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exceptions.h"
#include "platform/safe_file.h"
#include "platform/text_utils.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- model

struct Value {
  // rdUnknown until a parse or a write sets it; only the field that matches the type is ever read.
  TRegDataType type = TRegDataType::rdUnknown;
  int32_t integer = 0;
  // String text for rdString, raw bytes for rdBinary; WriteFloat stores a double here as
  // sizeof(double) binary bytes.
  std::string bytes;  // string or binary data
};

struct NamedValue {
  // The spelling of the first write or of the first file line; later writes under another case
  // keep it, since the map key is the folded name.
  std::string name;  // as first written
  Value value;
};

struct Key {
  std::string path;                         // display path, parts joined by "\", no leading "\"
  std::map<std::string, NamedValue> values;  // by folded name
};

// What identifies one state of a settings file on disk: another process's
// save replaces the file (a new inode), an edit in place changes its size or
// times.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileStamp& o) const {
    // Every field must match; StampOf leaves all fields zero for a missing file, so two stamps of
    // a missing file compare equal.
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

// A stat failure (no file, no access) yields the default stamp with exists false.
FileStamp StampOf(const fs::path& file) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  return stamp;
}

struct Hive;
// One change made by this process and not yet saved.
using Change = std::function<void(Hive&)>;

struct Hive {
  // Set by the first Get; registry_testing clears it to force a fresh load.
  bool loaded = false;
  // The model holds what the file does not; Save does nothing while it is false.
  bool dirty = false;
  fs::path file;
  // The root "" is always present once ParseInto has run, since it starts with EnsureKey on no
  // parts.
  std::map<std::string, Key> keys;  // by folded path; "" is the root
  FileStamp stamp;                  // the file as the model last read or wrote it
  std::vector<Change> changes;      // this process's changes since the last save
};

// Lowercases ASCII letters only, so "Software\Vardo" becomes "software\vardo"; bytes above 0x7F
// are left as they are, so non-ASCII names stay case-sensitive.
std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Empty parts are dropped: "\a\\b\" gives {"a","b"} and "" gives {}. For "a\b": end 1 gives "a",
// start 2 and end 3 give "b", then start 4 ends the loop.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out.push_back('\\');
    out += parts[i];
  }
  return out;
}

// ------------------------------------------------------------ escaping

bool NeedsEscape(unsigned char c, std::string_view extra) {
  // '%' is always escaped so that every '%' in the file starts an escape; extra adds the
  // characters that carry meaning where the text is written.
  return c < 0x20 || c == 0x7F || c == '%' || extra.find(char(c)) != std::string_view::npos;
}

// Each such byte becomes '%' and two uppercase hex digits, so '=' is written as "%3D" and a line
// feed as "%0A", which keeps each entry on one line.
std::string Escape(std::string_view s, std::string_view extra) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (NeedsEscape(c, extra)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes '%' only when two hex digits follow; a "%G1" or a trailing "%4" is kept as written, so
// any text can be read back.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// '=' would end a name early, ';' would start a comment line and '[' a section header, so names
// escape them; key parts only need brackets escaped, and '\' stays their separator.
constexpr std::string_view kNameExtra = "=[];";
constexpr std::string_view kKeyExtra = "[]";

// ---------------------------------------------------------- the store

Key& EnsureKey(Hive& hive, const std::vector<std::string>& parts, bool* created = nullptr) {
  // Walks from the root through each prefix of parts, creating every missing ancestor so that a
  // key's parents always exist; for {"A","b"} it looks up "", "a" and "a\b".
  Key* key = nullptr;
  std::string folded;
  for (size_t i = 0; i <= parts.size(); ++i) {
    if (i) {
      if (i > 1) folded.push_back('\\');
      folded += Fold(parts[i - 1]);
    }
    auto it = hive.keys.find(folded);
    if (it == hive.keys.end()) {
      // A new part keeps the case given here, below the stored case of its parent.
      std::string display = i == 0 ? std::string() : (key->path.empty() ? parts[i - 1] : key->path + "\\" + parts[i - 1]);
      it = hive.keys.emplace(folded, Key{display, {}}).first;
      hive.dirty = true;
      if (created) *created = true;
    }
    // The pointer stays valid across later insertions, since std::map nodes never move.
    key = &it->second;
  }
  return *key;
}

std::string FoldedPath(const std::vector<std::string>& parts) { return Fold(JoinPath(parts, parts.size())); }

// An exact lookup by folded path that never creates.
Key* FindKey(Hive& hive, const std::vector<std::string>& parts) {
  auto it = hive.keys.find(FoldedPath(parts));
  return it == hive.keys.end() ? nullptr : &it->second;
}

// Values before any section header go to the root; lines that fit no form are skipped silently; a
// later line for the same folded name replaces the value but keeps the first spelling.
void ParseInto(Hive& hive, const std::string& text) {
  Key* current = &EnsureKey(hive, {});
  for (const std::string& whole : SplitTextLines(text)) {
    std::string_view line = whole;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A header without its closing bracket is ignored, so the values under it go to the previous
      // section.
      if (line.back() != ']') continue;
      // A "\" that a part spells as %5C still separates parts: the model has
      // no key whose name holds one, and its parent must exist like any other.
      std::vector<std::string> parts;
      for (const std::string& p : SplitPath(line.substr(1, line.size() - 2)))
        for (std::string& q : SplitPath(Unescape(p))) parts.push_back(std::move(q));
      // "[]" has no parts and so selects the root again.
      current = &EnsureKey(hive, parts);
      continue;
    }
    // The first '=' splits: names escape '=', so a value may contain it freely.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name = Unescape(line.substr(0, eq));
    std::string_view rest = line.substr(eq + 1);
    Value v;
    // The digits must parse whole into an int32: "int:-5" gives -5, while "int:12x", "int:+5" or a
    // value out of range drops the line.
    if (rest.starts_with("int:")) {
      std::string_view digits = rest.substr(4);
      int32_t n = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec != std::errc() || p != digits.data() + digits.size()) continue;
      v.type = TRegDataType::rdInteger;
      v.integer = n;
    } else if (rest.starts_with("str:")) {
      v.type = TRegDataType::rdString;
      v.bytes = Unescape(rest.substr(4));
    } else if (rest.starts_with("bin:")) {
      std::string_view hex = rest.substr(4);
      // An odd count of hex digits, or any pair that is not hex, drops the whole line.
      if (hex.size() % 2) continue;
      bool ok = true;
      for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
          ok = false;
          break;
        }
        v.bytes.push_back(char(hi * 16 + lo));
      }
      if (!ok) continue;
      v.type = TRegDataType::rdBinary;
    } else {
      continue;
    }
    auto& slot = current->values[Fold(name)];
    // The slot's name is empty only when operator[] just made it, so the first spelling stays.
    if (slot.name.empty()) slot.name = name;
    slot.value = std::move(v);
  }
}

// Keys go out in folded-path order, so no key's header comes before its parent's; the file is read
// back by ParseInto, which accepts the lowercase hex written here.
std::string Serialize(const Hive& hive) {
  static const char* hex = "0123456789abcdef";
  std::string out = "; Vardo settings\n";
  for (const auto& [folded, key] : hive.keys) {
    // The root is written only when it has values; any other key is written even when empty, so it
    // survives a reload.
    if (folded.empty() && key.values.empty()) continue;
    out += '[';
    // Each part is escaped on its own, so a bracket inside a key name cannot end the header.
    std::vector<std::string> parts = SplitPath(key.path);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) out.push_back('\\');
      out += Escape(parts[i], kKeyExtra);
    }
    out += "]\n";
    for (const auto& [fname, nv] : key.values) {
      out += Escape(nv.name, kNameExtra);
      out += '=';
      switch (nv.value.type) {
        case TRegDataType::rdInteger:
          out += "int:" + std::to_string(nv.value.integer);
          break;
        case TRegDataType::rdString:
          // Only control bytes, DEL and '%' are escaped: '=' and ';' are safe after the first '='.
          out += "str:" + Escape(nv.value.bytes, {});
          break;
        default:
          out += "bin:";
          for (unsigned char c : nv.value.bytes) {
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          }
          break;
      }
      out += '\n';
    }
  }
  return out;
}

// Replaces the settings file whole; new files are the user's alone.
bool WriteFileAtomically(const fs::path& target, const std::string& data) {
  try {
    // A stream error is reported as false, so Save keeps dirty and the pending changes for the
    // next attempt.
    SaveFileSafely(target, data, TSaveFlush::Disk, 0600);
    return true;
  } catch (const EStreamError&) {
    return false;
  }
}

// Like the registry, the store keeps no copy that could go stale: the model
// follows the file whenever another process has changed it, with this
// process's unsaved changes made again on top, and a save writes those
// changes over the file as it is then, so that values others wrote stay.
struct Store {
  // Every public call locks it; it guards both hives and saveHolds.
  std::mutex mutex;
  // Index 1 for HKEY_CLASSES_ROOT and its own file, index 0 for every other root.
  Hive hives[2];
  int saveHolds = 0;  // TRegistrySaveHold objects alive
  // Runs at static destruction, so writes not yet saved reach the file at exit.
  ~Store() { SaveAll(); }
  // A missing or unreadable file yields an empty model with just the root; the pending changes are
  // then replayed in order, so this process's unsaved writes survive a reload.
  static void Load(Hive& hive) {
    hive.keys.clear();
    // The stamp is taken before the read: if another process replaces the file in between, the
    // next Get sees a newer stamp and reloads again, whereas a stamp taken after the read could
    // hide the change.
    hive.stamp = StampOf(hive.file);
    std::ifstream in(hive.file, std::ios::binary);
    std::string text;
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      text = ss.str();
    }
    ParseInto(hive, text);
    for (const Change& change : hive.changes) change(hive);
    hive.dirty = !hive.changes.empty();
  }
  // Every access stats the file and reloads whenever it differs from what the model last read or
  // wrote.
  Hive& Get(HKEY root) {
    Hive& hive = hives[root == HKEY_CLASSES_ROOT ? 1 : 0];
    if (!hive.loaded) {
      hive.loaded = true;
      hive.changes.clear();
      hive.file = fs::path(SettingsFolder()) / (root == HKEY_CLASSES_ROOT ? "classes_root.ini" : "settings.ini");
      Load(hive);
    } else if (!(StampOf(hive.file) == hive.stamp)) {
      Load(hive);
    }
    return hive;
  }
  // Makes a change to the model and keeps it for the next save.
  static void Apply(Hive& hive, Change change) {
    // The change runs on the model now and again after every reload, which is why the closures
    // capture paths and names rather than pointers into the model.
    change(hive);
    hive.changes.push_back(std::move(change));
    hive.dirty = true;
  }
  void Save(Hive& hive) {
    if (!hive.loaded || !hive.dirty) return;
    std::error_code ec;
    // A failure here is ignored; the write then fails and the hive stays dirty.
    fs::create_directories(hive.file.parent_path(), ec);
    // One process at a time reads the file and writes it back.
    const int folder = ::open(hive.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) ::flock(folder, LOCK_EX);
    // Reloading under the lock replays this process's changes onto the file as it is now, so
    // values saved by others meanwhile are kept.
    if (!(StampOf(hive.file) == hive.stamp)) Load(hive);
    if (WriteFileAtomically(hive.file, Serialize(hive))) {
      hive.dirty = false;
      hive.changes.clear();
      // The stamp of this process's own write is recorded, so the next Get does not reload it as a
      // foreign change.
      hive.stamp = StampOf(hive.file);
    }
    if (folder >= 0) ::close(folder);  // closing drops the lock
  }
  void SaveAll() {
    for (Hive& h : hives) Save(h);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

// The parts of `key` resolved against the open key (a leading "\" starts at the root).
std::vector<std::string> Resolve(const std::string& base, const std::string& key) {
  // With base "Software\Vardo", key "Tools" gives {"Software","Vardo","Tools"}, "\Other" gives
  // {"Other"}, and "" gives the base parts.
  std::vector<std::string> parts;
  if (key.empty() || key[0] != '\\') parts = SplitPath(base);
  for (std::string& p : SplitPath(key)) parts.push_back(std::move(p));
  return parts;
}

}  // namespace

// ------------------------------------------------------------ TRegistry

TRegistry::TRegistry() = default;

// Closing saves the hives (unless a save hold is alive).
TRegistry::~TRegistry() { CloseKey(); }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Hive& hive = s.Get(RootKey);
  // Relative to the open key only while one is open under the same root; otherwise from the root.
  std::vector<std::string> parts = Resolve(open_ && openRoot_ == RootKey ? current_ : std::string(), key);
  Key* k = FindKey(hive, parts);
  if (!k) {
    // A missing key leaves the object's open state unchanged.
    if (!canCreate) return false;
    // Made through Apply so that the creation is replayed after a reload; k is then found again in
    // the model the change has just built.
    Store::Apply(hive, [parts](Hive& h) { EnsureKey(h, parts); });
    k = FindKey(hive, parts);
  }
  // The stored display path is kept, so later lookups and new parts follow the stored case.
  current_ = k->path;
  open_ = true;
  readOnly_ = false;
  openRoot_ = RootKey;
  return true;
}

// Read-only affects only this object: its writes throw and DeleteValue refuses.
bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  // Saves both hives even when this object opened nothing; while a TRegistrySaveHold is alive the
  // save waits for the last hold to go.
  if (s.saveHolds == 0) s.SaveAll();
  current_.clear();
  open_ = false;
  readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Hive& hive = s.Get(RootKey);
  return FindKey(hive, Resolve(open_ && openRoot_ == RootKey ? current_ : std::string(), key)) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Hive& hive = s.Get(RootKey);
  std::vector<std::string> parts = Resolve(open_ && openRoot_ == RootKey ? current_ : std::string(), key);
  // The root cannot be deleted.
  if (parts.empty()) return false;
  const std::string folded = FoldedPath(parts);
  if (hive.keys.find(folded) == hive.keys.end()) return false;
  // The closure finds the key again by folded path, so replaying it after another process removed
  // the key does nothing.
  Store::Apply(hive, [folded](Hive& h) {
    auto it = h.keys.find(folded);
    if (it == h.keys.end()) return;
    const std::string prefix = folded + "\\";
    it = h.keys.erase(it);
    while (it != h.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = h.keys.erase(it);
  });
  return true;
}

namespace {

// The key the object works on: the open key, or the root when none is open.
// Null when the open key was deleted meanwhile.
Key* WorkingKey(Store& s, HKEY root, bool open, const std::string& current) {
  // Reads the model after any reload Get performs, so a key deleted meanwhile (here or by another
  // process) yields null.
  Hive& hive = s.Get(root);
  auto it = hive.keys.find(open ? Fold(current) : std::string());
  return it == hive.keys.end() ? nullptr : &it->second;
}

// A null key (the open key was deleted) gives null, which reads as a missing value.
const Value* FindValue(Key* key, const std::string& name) {
  if (!key) return nullptr;
  auto it = key->values.find(Fold(name));
  return it == key->values.end() ? nullptr : &it->second.value;
}

}  // namespace

// Lists the direct children only, by the last part of each display path; keys sharing the prefix
// are contiguous in the sorted map, so the scan stops at the first key outside it.
std::vector<std::string> TRegistry::GetKeyNames() const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Hive& hive = s.Get(open_ ? openRoot_ : RootKey);
  std::string base = open_ ? Fold(current_) : std::string();
  std::string prefix = base.empty() ? std::string() : base + "\\";
  std::vector<std::string> names;
  for (auto it = hive.keys.lower_bound(prefix); it != hive.keys.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    if (it->first.size() == prefix.size()) continue;  // the key itself (root)
    // A further '\' marks a grandchild or deeper, which is skipped.
    if (it->first.find('\\', prefix.size()) != std::string::npos) continue;
    const std::string& path = it->second.path;
    size_t slash = path.rfind('\\');
    names.push_back(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return names;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

bool TRegistry::ValueExists(const std::string& name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  return FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name) != nullptr;
}

// Fails on a read-only object, on a deleted open key and on a missing value; the change captures
// folded strings so it can be replayed after a reload.
bool TRegistry::DeleteValue(const std::string& name) {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  HKEY root = open_ ? openRoot_ : RootKey;
  Key* key = WorkingKey(s, root, open_, current_);
  if (!key || readOnly_) return false;
  if (key->values.find(Fold(name)) == key->values.end()) return false;
  const std::string path = open_ ? Fold(current_) : std::string(), folded = Fold(name);
  Store::Apply(s.Get(root), [path, folded](Hive& h) {
    if (auto it = h.keys.find(path); it != h.keys.end()) it->second.values.erase(folded);
  });
  return true;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  return v ? v->type : TRegDataType::rdUnknown;
}

// -1 for a missing value; 4 for an integer; string length plus one; binary length as stored.
int TRegistry::GetDataSize(const std::string& name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  if (!v) return -1;
  if (v->type == TRegDataType::rdInteger) return 4;
  if (v->type == TRegDataType::rdString) return int(v->bytes.size()) + 1;  // with its terminating zero
  return int(v->bytes.size());
}

std::vector<std::string> TRegistry::GetValueNames() const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  std::vector<std::string> names;
  if (Key* key = WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_))
    for (const auto& [folded, nv] : key->values) names.push_back(nv.name);
  return names;
}

// No conversion: a value of another type returns def, as a missing one does.
int32_t TRegistry::ReadInteger(const std::string& name, int32_t def) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  return v && v->type == TRegDataType::rdInteger ? v->integer : def;
}

bool TRegistry::ReadBool(const std::string& name, bool def) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  // Any non-zero integer reads as true.
  return v && v->type == TRegDataType::rdInteger ? v->integer != 0 : def;
}

double TRegistry::ReadFloat(const std::string& name, double def) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  // Any binary value of exactly sizeof(double) bytes reads as a double in host byte order,
  // including one written by WriteBinaryData.
  if (!v || v->type != TRegDataType::rdBinary || v->bytes.size() != sizeof(double)) return def;
  double d;
  std::memcpy(&d, v->bytes.data(), sizeof d);
  return d;
}

std::string TRegistry::ReadString(const std::string& name, const std::string& def) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  return v && v->type == TRegDataType::rdString ? v->bytes : def;
}

std::vector<uint8_t> TRegistry::ReadBinaryData(const std::string& name) const {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  const Value* v = FindValue(WorkingKey(s, open_ ? openRoot_ : RootKey, open_, current_), name);
  if (!v || v->type != TRegDataType::rdBinary) return {};
  return std::vector<uint8_t>(v->bytes.begin(), v->bytes.end());
}

namespace {

void StoreValue(HKEY root, bool open, bool readOnly, const std::string& current, const std::string& name, Value v) {
  // Throws before locking the store, so a read-only object never changes the model.
  if (readOnly) throw ERegistryException("Failed to set data for '" + name + "'");
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  Hive& hive = s.Get(root);
  // A key deleted while this object had it open comes back with the write.
  const std::vector<std::string> parts = open ? SplitPath(current) : std::vector<std::string>{};
  Store::Apply(hive, [parts, name, v = std::move(v)](Hive& h) {
    auto& slot = EnsureKey(h, parts).values[Fold(name)];
    if (slot.name.empty()) slot.name = name;
    slot.value = v;
  });
}

}  // namespace

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  Value v;
  v.type = TRegDataType::rdInteger;
  v.integer = value;
  StoreValue(open_ ? openRoot_ : RootKey, open_, readOnly_, current_, name, std::move(v));
}

// Stored as integer 1 or 0, so ReadInteger sees it too.
void TRegistry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteFloat(const std::string& name, double value) {
  Value v;
  v.type = TRegDataType::rdBinary;
  v.bytes.resize(sizeof value);
  std::memcpy(v.bytes.data(), &value, sizeof value);
  StoreValue(open_ ? openRoot_ : RootKey, open_, readOnly_, current_, name, std::move(v));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  Value v;
  v.type = TRegDataType::rdString;
  v.bytes = value;
  StoreValue(open_ ? openRoot_ : RootKey, open_, readOnly_, current_, name, std::move(v));
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<uint8_t>& value) {
  Value v;
  v.type = TRegDataType::rdBinary;
  v.bytes.assign(value.begin(), value.end());
  StoreValue(open_ ? openRoot_ : RootKey, open_, readOnly_, current_, name, std::move(v));
}

// ------------------------------------------------------------ folders

std::string SettingsFolder() {
  // Order of choice: VARDO_CONFIG_DIR, XDG_CONFIG_HOME only when absolute, HOME, the password
  // entry's home, then /tmp.
  fs::path folder;
  const char* own = std::getenv("VARDO_CONFIG_DIR");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (own && *own) {
    folder = own;
  } else if (xdg && *xdg == '/') {
    folder = fs::path(xdg) / "vardo";
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : std::string();
    if (h.empty()) {
      if (const passwd* pw = getpwuid(getuid())) h = pw->pw_dir;
    }
    folder = fs::path(h.empty() ? "/tmp" : h) / ".config" / "vardo";
  }
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder.parent_path(), ec);
    // Only the last folder is made with mode 0700; on failure the path is returned anyway and a
    // later save fails instead.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder.string();
  }
  return folder.string();
}

// Saves at once, save holds or not.
void FlushSettings() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  s.SaveAll();
}

// While any hold is alive, CloseKey does not save, so many keys closed in a row cost one write
// when the last hold goes.
TRegistrySaveHold::TRegistrySaveHold() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  ++s.saveHolds;
}

TRegistrySaveHold::~TRegistrySaveHold() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  if (--s.saveHolds == 0) s.SaveAll();
}

namespace registry_testing {

// Drops the model and this process's unsaved changes without saving; the next access loads both
// hives afresh from their files.
void ReloadFromDisk() {
  Store& s = TheStore();
  std::lock_guard lock(s.mutex);
  for (Hive& h : s.hives) {
    h.loaded = false;
    h.dirty = false;
    h.keys.clear();
    h.changes.clear();
  }
}

}  // namespace registry_testing

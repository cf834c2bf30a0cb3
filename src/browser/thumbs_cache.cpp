// The thumbnail cache over SQLite (see thumbs_cache.h).
#include "browser/thumbs_cache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include <QChar>

#include "browser/browser_utils.h"
#include "browser/thumb_item.h"
#include "imageio/imaging_io.h"
#include "imaging/ie_bitmap.h"
#include "platform/streams.h"
#include "platform/string_list.h"

namespace fs = std::filesystem;

namespace {

// The cache table's fields, in order.
struct TCacheField {
  const char* name;
  const char* type;
  bool primaryKey = false;
};
constexpr TCacheField kFields[] = {
    {"Rec", "INTEGER", true},
    {"DBKind", "VARCHAR(50)"},
    {"DBVersion", "DOUBLE"},
    {"IDString", "VARCHAR(800)"},
    {"Path", "BLOB"},
    {"FileName_Full", "BLOB"},
    {"FileDate", "DATETIME"},
    {"ExifFileDate", "DATETIME"},
    {"ExifXPTitle", "VARCHAR(80)"},
    {"ExifXPAuthor", "VARCHAR(50)"},
    {"ExifXPComments", "VARCHAR(100)"},
    {"FileSize", "BIGINT"},
    {"Picture_Res", "INTEGER"},
    {"Picture_Width", "INTEGER"},
    {"Picture_Height", "INTEGER"},
    {"ThumbSize", "INTEGER"},
    {"Thumb", "BLOB"},
};
constexpr const char* kIndexName = "IX_IDString";
// A thumbnail blob larger than this is no thumbnail (damage).
constexpr int kMaxThumbBytes = 8 << 20;
// Dates outside years 1 to 9999 are damage.
constexpr double kMinDate = -693593, kMaxDate = 2958466;

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

// Characters of a UTF-8 text (bytes that do not continue a character).
int CharCount(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// At most `limit` characters of a UTF-8 text.
std::string FirstChars(const std::string& text, int limit) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && n++ == limit) return text.substr(0, i);
  }
  return text;
}

// The character at `at` of a UTF-8 text: its length in bytes, 0 when the
// bytes there start no well-formed character.
size_t DecodeChar(const std::string& text, size_t at, char32_t& u) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return u = c, 1;
  const size_t extra = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
  if (extra == 0 || text.size() - at - 1 < extra) return 0;
  u = c & (0x3F >> extra);
  for (size_t i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xC0) != 0x80) return 0;
    u = (u << 6) | (b & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (u < kLeast[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  return extra + 1;
}

std::string EncodeChar(char32_t u) {
  std::string out;
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
  return out;
}

// A character with every case form it has: upper, lower, title case and
// folded, and theirs in turn.
std::vector<char32_t> CaseForms(char32_t u) {
  std::vector<char32_t> forms{u};
  for (size_t i = 0; i < forms.size(); ++i)
    for (char32_t f : {QChar::toUpper(forms[i]), QChar::toLower(forms[i]), QChar::toTitleCase(forms[i]),
                       QChar::toCaseFolded(forms[i])})
      if (std::find(forms.begin(), forms.end(), f) == forms.end()) forms.push_back(f);
  return forms;
}

// A key cut where its spellings may branch: runs of bytes that the index
// compares as they are (ASCII letters with their case ignored), and letters
// outside ASCII with each of their case forms.
struct TKeyPiece {
  std::string Text;
  std::vector<std::string> Forms;  // empty for a run
};

std::vector<TKeyPiece> KeyPieces(const std::string& key) {
  std::vector<TKeyPiece> pieces;
  for (size_t i = 0; i < key.size();) {
    char32_t u = 0;
    const size_t n = DecodeChar(key, i, u);
    if (n > 1) {
      const std::vector<char32_t> forms = CaseForms(u);
      if (forms.size() > 1) {
        TKeyPiece letter;
        for (char32_t f : forms) letter.Forms.push_back(EncodeChar(f));
        pieces.push_back(std::move(letter));
        i += n;
        continue;
      }
    }
    if (pieces.empty() || !pieces.back().Forms.empty()) pieces.emplace_back();
    pieces.back().Text.append(key, i, std::max<size_t>(n, 1));
    i += std::max<size_t>(n, 1);
  }
  return pieces;
}

// Prefix probes one key may cost at most while its stored spellings are
// searched (each is one step through the index).
constexpr int kMaxSpellingProbes = 4096;

std::string ColumnText(sqlite3_stmt* s, int col) {
  const unsigned char* text = sqlite3_column_text(s, col);
  return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(s, col))) : std::string();
}

int32_t ToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Resets a statement when the scope ends, so that no statement stays active
// (an active statement keeps its table from being changed).
class TStmtScope {
 public:
  explicit TStmtScope(sqlite3_stmt* s) : s_(s) {}
  ~TStmtScope() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  TStmtScope(const TStmtScope&) = delete;
  TStmtScope& operator=(const TStmtScope&) = delete;

 private:
  sqlite3_stmt* s_;
};

// A statement prepared for one use.
class TOneStatement {
 public:
  TOneStatement(sqlite3* db, const std::string& sql) { rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr); }
  ~TOneStatement() { sqlite3_finalize(s); }
  TOneStatement(const TOneStatement&) = delete;
  TOneStatement& operator=(const TOneStatement&) = delete;
  sqlite3_stmt* s = nullptr;
  int rc = SQLITE_OK;
};

void BindText(sqlite3_stmt* s, const char* name, const std::string& text) {
  sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, name), text.data(), int(text.size()), SQLITE_TRANSIENT);
}
void BindBlob(sqlite3_stmt* s, const char* name, const void* data, size_t size) {
  // A zero-length blob, not null: "empty when the item had no picture".
  sqlite3_bind_blob(s, sqlite3_bind_parameter_index(s, name), size ? data : "", int(size), SQLITE_TRANSIENT);
}
void BindDouble(sqlite3_stmt* s, const char* name, double v) {
  sqlite3_bind_double(s, sqlite3_bind_parameter_index(s, name), v);
}
void BindInt(sqlite3_stmt* s, const char* name, int64_t v) {
  sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, name), v);
}

// The row's fields except Rec and Thumb, as the writer binds them.
void BindFields(sqlite3_stmt* s, TThumb& t) {
  BindText(s, ":kind", kThumbsCacheKind);
  BindDouble(s, ":version", kThumbsCacheVersion);
  BindText(s, ":id", t.FIDString);
  BindBlob(s, ":path", t.FPath.data(), t.FPath.size());
  BindBlob(s, ":full", t.FFileName_Full.data(), t.FFileName_Full.size());
  BindDouble(s, ":date", t.FFileDate);
  BindDouble(s, ":exif", std::max(t.FExifFileDate, 0.0));
  BindText(s, ":title", FirstChars(t.FExifXPTitle, 80));
  BindText(s, ":author", FirstChars(t.FExifXPAuthor, 50));
  BindText(s, ":comments", FirstChars(t.FExifXPComments, 100));
  BindInt(s, ":size", t.FFileSize);
  BindInt(s, ":width", t.FPicture_Width);
  BindInt(s, ":height", t.FPicture_Height);
  BindInt(s, ":res", t.FPicture_Res);
  BindInt(s, ":ts", t.FBuffer_ThumbSize);
}

constexpr const char* kFieldAssignments =
    "\"DBKind\"=:kind, \"DBVersion\"=:version, \"IDString\"=:id, \"Path\"=:path, \"FileName_Full\"=:full, "
    "\"FileDate\"=:date, \"ExifFileDate\"=:exif, \"ExifXPTitle\"=:title, \"ExifXPAuthor\"=:author, "
    "\"ExifXPComments\"=:comments, \"FileSize\"=:size, \"Picture_Res\"=:res, \"Picture_Width\"=:width, "
    "\"Picture_Height\"=:height, \"ThumbSize\"=:ts";

// SQLite results that say the file is no database or a damaged one.
bool IsDamage(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}
// Results that come from what the file holds (a table or field of another
// shape), not from a passing condition.
bool IsDefiniteMismatch(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_ERROR || primary == SQLITE_MISMATCH || primary == SQLITE_CONSTRAINT;
}

// ---------------------------------------------------------------------------
// Who has a cache file open. A file is set aside only when no connection has
// it: this program's (another window's, a loader thread's) are counted here,
// another program's show as its locks on the file.

std::mutex gConnectionsMutex;  // also held while a file is set aside
std::map<std::string, int>& OpenConnections() {
  static auto* connections = new std::map<std::string, int>;  // never freed: connections may close at exit
  return *connections;
}

// One name for a file however it was named.
std::string ConnectionKey(const std::string& fileName) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fileName, ec);
  if (ec) return fileName;
  const fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal().string() : canonical.string();
}

// Whether another program holds a lock on the file (a connection to a
// database holds one on the file and on its shared index while it is open).
// Only asked while this program has no connection to it: closing the
// descriptor opened here drops every lock this program holds on the file.
bool LockedByAnotherProgram(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file and beyond
  const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

}  // namespace

// ===========================================================================
// Rows and thumbnails.

bool ReadCacheRow(const TCacheRowValues& row, TThumb& item) {
  item.ClearPicture();
  if (row.Thumb.empty() || row.Thumb.size() > size_t(kMaxThumbBytes)) return false;
  try {
    TMemoryStream stream;
    stream.WriteBuffer(row.Thumb.data(), int64_t(row.Thumb.size()));
    stream.SetPosition(0);
    TImagingIO io;
    // Its size first: a damaged row must not make a picture of any size.
    io.ReadParamsFromStreamFormat(stream, ioJPEG);
    const int w = io.Params().WIDTH, h = io.Params().HEIGHT;
    if (io.Aborting || w <= 0 || h <= 0 || w > kMaxCachedThumbEdge || h > kMaxCachedThumbEdge) return false;
    stream.SetPosition(0);
    io.SetAttachedIEBitmap(item.FPicture.get());
    io.LoadJpegStream(stream);
    io.SetAttachedIEBitmap(nullptr);
    if (io.Aborting || io.Damaged || item.FPicture->IsEmpty()) {
      item.ClearPicture();
      return false;
    }
  } catch (const std::exception&) {
    item.ClearPicture();
    return false;
  }
  item.FPicture_Width = ToInt32(row.Width);
  item.FPicture_Height = ToInt32(row.Height);
  const double exif = row.HasExifDate ? row.ExifDate : 0;
  item.FExifFileDate = std::isfinite(exif) && exif > kMinDate && exif < kMaxDate ? exif : 0;
  item.FExifXPTitle = row.XPTitle;
  item.FExifXPAuthor = row.XPAuthor;
  item.FExifXPComments = row.XPComments;
  item.FPicture_Res = ToInt32(row.Res);
  // Made 24-bit and taken at its own size (a row made for a larger buffer too).
  item.FitPictureToBuffer(false);
  return !item.FPicture->IsEmpty();
}

std::vector<uint8_t> EncodeCacheThumb(TIEBitmap& picture) {
  if (picture.IsEmpty()) return {};
  try {
    TImagingIO io;
    io.SetAttachedIEBitmap(&picture);
    TIOParamsVals& p = io.Params();
    p.JPEG_QUALITY = 84;
    p.JPEG_SMOOTH = 20;
    p.JPEG_OPTIMALHUFFMAN = true;
    TMemoryStream stream;
    io.SaveJpegStream(stream);
    io.SetAttachedIEBitmap(nullptr);
    if (io.Aborting || stream.Size() == 0) return {};
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
  } catch (const std::exception&) {
    return {};
  }
}

// ===========================================================================
// Connection.

TThumbsCache::TThumbsCache(int busyTimeoutMs) : busyTimeoutMs_(busyTimeoutMs) {}

TThumbsCache::~TThumbsCache() { Disconnect(); }

std::string TThumbsCache::FileNameFor(const std::string& location, const std::string& tableName) {
  return WithTrailingBackslash(location) + tableName + ".db";
}

std::string TThumbsCache::Quoted() const { return QuoteName(tableName_); }
std::string TThumbsCache::DictQuoted() const { return QuoteName(tableName_ + "_Dict"); }

int TThumbsCache::Fail(int rc) {
  lastError_ = rc;
  // Damage found while the cache is in use: it is not used any further on
  // this connection; the next activation moves the file aside.
  if (IsDamage(rc)) {
    damaged_ = true;
    open_ = false;
  }
  return rc;
}

bool TThumbsCache::Connect(const std::string& fileName, const std::string& tableName) {
  Disconnect();
  lastError_ = 0;
  // Counted before the file is opened: a file being set aside meanwhile is
  // set aside first, then this opens what is there.
  key_ = ConnectionKey(fileName);
  {
    std::lock_guard lock(gConnectionsMutex);
    ++OpenConnections()[key_];
  }
  const int rc = sqlite3_open_v2(fileName.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    Uncount();
    return false;
  }
  fileName_ = fileName;
  tableName_ = tableName;
  sqlite3_busy_timeout(db_, busyTimeoutMs_);
  // WAL stays with the file. A program that stops mid-write loses nothing
  // committed; a machine that stops may lose the last commits, never the file.
  // On a file that is no database these fail; CheckDBState tells it.
  sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  return true;
}

void TThumbsCache::FinalizeStatements() {
  for (sqlite3_stmt** s : {&lookup_, &read_, &insert_, &update_, &updateFields_, &delete_, &probe_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
}

void TThumbsCache::Disconnect() {
  FinalizeStatements();
  if (db_) {
    sqlite3_close_v2(db_);
    Uncount();
  }
  db_ = nullptr;
  open_ = false;
  damaged_ = false;
  currentRec_ = 0;
}

void TThumbsCache::Uncount() {
  if (key_.empty()) return;
  std::lock_guard lock(gConnectionsMutex);
  auto& connections = OpenConnections();
  const auto it = connections.find(key_);
  if (it != connections.end() && --it->second <= 0) connections.erase(it);
  key_.clear();
}

sqlite3_stmt* TThumbsCache::Prepare(sqlite3_stmt*& slot, const std::string& sql) {
  if (slot) return slot;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &slot, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    sqlite3_finalize(slot);
    slot = nullptr;
  }
  return slot;
}

std::vector<std::string> TThumbsCache::StoredCaseSpellings(const std::string& key) {
  std::vector<std::string> spellings{key};
  const std::vector<TKeyPiece> pieces = KeyPieces(key);
  if (std::all_of(pieces.begin(), pieces.end(), [](const TKeyPiece& p) { return p.Forms.empty(); }))
    return spellings;
  sqlite3_stmt* probe = Prepare(probe_, "SELECT 1 FROM " + Quoted() +
                                            " WHERE \"IDString\" >= ?1 COLLATE NOCASE AND \"IDString\" < ?2 "
                                            "COLLATE NOCASE LIMIT 1");
  if (!probe) return spellings;
  int probes = 0;
  // Whether a row's key starts with the prefix: no byte of UTF-8 is 0xFF.
  auto held = [&](const std::string& prefix) {
    ++probes;
    TStmtScope scope(probe);
    const std::string end = prefix + '\xFF';
    sqlite3_bind_text(probe, 1, prefix.data(), int(prefix.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(probe, 2, end.data(), int(end.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(probe);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(rc);
    return rc == SQLITE_ROW;
  };
  // Only the branches some row starts with are followed, so a key costs a
  // few probes per letter outside ASCII, however many letters it has.
  std::function<void(std::string, size_t)> walk = [&](std::string prefix, size_t i) {
    for (; i < pieces.size() && pieces[i].Forms.empty(); ++i) prefix += pieces[i].Text;
    if (i == pieces.size()) {
      if (prefix != key) spellings.push_back(prefix);
      return;
    }
    for (const std::string& form : pieces[i].Forms) {
      if (probes >= kMaxSpellingProbes) return;
      const std::string next = prefix + form;
      if (held(next)) walk(next, i + 1);
    }
  };
  walk(std::string(), 0);
  return spellings;
}

bool TThumbsCache::ForEachSpelling(sqlite3_stmt*& slot, const std::string& sql, const std::string& key,
                                   const std::function<bool(sqlite3_stmt*)>& found) {
  sqlite3_stmt* s = Prepare(slot, sql);
  if (!s) return false;
  auto run = [&](const std::string& spelling, bool& stop) {
    TStmtScope scope(s);
    sqlite3_bind_text(s, 1, spelling.data(), int(spelling.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      stop = found && found(s);
      return true;
    }
    if (rc != SQLITE_DONE) return Fail(rc), false;
    return true;
  };
  // The key as it stands first: the other spellings are searched only when
  // they may still matter.
  bool stop = false;
  if (!run(key, stop)) return false;
  if (stop) return true;
  const std::vector<std::string> spellings = StoredCaseSpellings(key);
  for (size_t i = 1; i < spellings.size() && !stop; ++i)
    if (!run(spellings[i], stop)) return false;
  return true;
}

bool TThumbsCache::Exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
  return rc == SQLITE_OK;
}

bool TThumbsCache::Begin() { return Exec("BEGIN IMMEDIATE"); }

bool TThumbsCache::Commit() {
  if (Exec("COMMIT")) return true;
  Rollback();
  return false;
}

void TThumbsCache::Rollback() {
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TThumbsCache::TableExists(const std::string& name) {
  TOneStatement q(db_, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  if (q.rc != SQLITE_OK) {
    Fail(q.rc);
    return false;
  }
  sqlite3_bind_text(q.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(q.s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(rc);
  return rc == SQLITE_ROW;
}

// ===========================================================================
// The state of the file and the tables.

int TThumbsCache::CheckDBState() {
  if (!db_) return ccUnknown;
  lastError_ = 0;
  auto failed = [&](int rc) {
    Fail(rc);
    if (IsDamage(rc)) return int(ccDamaged);
    return IsDefiniteMismatch(rc) ? int(ccNew) : int(ccUnknown);
  };
  {
    TOneStatement q(db_, "SELECT name FROM sqlite_master WHERE type='table' AND name IN (?1, ?2)");
    if (q.rc != SQLITE_OK) return failed(q.rc);
    sqlite3_bind_text(q.s, 1, tableName_.c_str(), -1, SQLITE_TRANSIENT);
    const std::string dict = tableName_ + "_Dict";
    sqlite3_bind_text(q.s, 2, dict.c_str(), -1, SQLITE_TRANSIENT);
    int found = 0, rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) ++found;
    if (rc != SQLITE_DONE) return failed(rc);
    if (found < 2) return ccNew;
  }
  TOneStatement q(db_, "SELECT \"DBKind\", \"DBVersion\" FROM " + DictQuoted() + " ORDER BY rowid LIMIT 1");
  if (q.rc != SQLITE_OK) return failed(q.rc);
  const int rc = sqlite3_step(q.s);
  if (rc == SQLITE_DONE) return ccNew;  // no definition row
  if (rc != SQLITE_ROW) return failed(rc);
  if (sqlite3_column_type(q.s, 0) == SQLITE_NULL || ColumnText(q.s, 0) != kThumbsCacheKind) return ccNew;
  const int state = sqlite3_column_type(q.s, 1) != SQLITE_NULL &&
                            std::fabs(sqlite3_column_double(q.s, 1) - kThumbsCacheVersion) <= 1e-6
                        ? ccCurrent
                        : ccConvert;
  // Damage inside the file shows only when its pages are read: they are
  // checked once here rather than failing row by row later.
  TOneStatement check(db_, "PRAGMA quick_check(1)");
  if (check.rc != SQLITE_OK) return failed(check.rc);
  const int crc = sqlite3_step(check.s);
  if (crc != SQLITE_ROW) return failed(crc);
  if (ColumnText(check.s, 0) != "ok") return Fail(SQLITE_CORRUPT), int(ccDamaged);
  return state;
}

std::string TThumbsCache::BuildDBDictionary() {
  std::string text;
  for (const TCacheField& f : kFields) {
    text += "field ";
    text += f.name;
    text += ' ';
    text += f.type;
    if (f.primaryKey) text += " primary-key";
    text += '\n';
  }
  text += std::string("index ") + kIndexName + " IDString NOCASE\n";
  return text;
}

std::string TThumbsCache::CurrentDBDictionary() {
  if (!db_) return {};
  std::string text;
  {
    TOneStatement q(db_, "PRAGMA table_info(" + Quoted() + ")");
    if (q.rc != SQLITE_OK) return Fail(q.rc), std::string();
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
      text += "field " + ColumnText(q.s, 1) + ' ' + ColumnText(q.s, 2);
      if (sqlite3_column_int(q.s, 5) != 0) text += " primary-key";
      text += '\n';
    }
    if (rc != SQLITE_DONE) return Fail(rc), std::string();
  }
  if (text.empty()) return {};  // no such table
  {
    TOneStatement owner(db_, "SELECT tbl_name FROM sqlite_master WHERE type='index' AND name=?1");
    if (owner.rc != SQLITE_OK) return Fail(owner.rc), std::string();
    sqlite3_bind_text(owner.s, 1, kIndexName, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(owner.s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(rc), std::string();
    if (rc == SQLITE_DONE || ColumnText(owner.s, 0) != tableName_) return text;
  }
  TOneStatement q(db_, std::string("PRAGMA index_xinfo(") + QuoteName(kIndexName) + ")");
  if (q.rc != SQLITE_OK) return Fail(q.rc), std::string();
  std::string keys;
  int rc;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    if (sqlite3_column_int(q.s, 5) == 0) continue;  // not a key column
    keys += ' ' + ColumnText(q.s, 2) + ' ' + ColumnText(q.s, 4);
    if (sqlite3_column_int(q.s, 3) != 0) keys += " desc";
  }
  if (rc != SQLITE_DONE) return Fail(rc), std::string();
  return text + "index " + kIndexName + keys + '\n';
}

bool TThumbsCache::StoreDBDictionary(bool insert) {
  const std::string dictionary = BuildDBDictionary();
  const std::string dict = DictQuoted();
  // Binds the row's three values and runs the statement; false on an error.
  auto store = [&](const std::string& sql) {
    TOneStatement q(db_, sql);
    if (q.rc != SQLITE_OK) return Fail(q.rc), false;
    sqlite3_bind_text(q.s, 1, kThumbsCacheKind, -1, SQLITE_STATIC);
    sqlite3_bind_double(q.s, 2, kThumbsCacheVersion);
    sqlite3_bind_blob(q.s, 3, dictionary.data(), int(dictionary.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(q.s);
    if (rc != SQLITE_DONE) {
      definitionError_ = sqlite3_errmsg(db_);
      return Fail(rc), false;
    }
    return true;
  };
  if (!insert) {
    if (!store("UPDATE " + dict + " SET \"DBKind\"=?1, \"DBVersion\"=?2, \"Dictionary\"=?3 WHERE rowid="
               "(SELECT min(rowid) FROM " + dict + ")"))
      return false;
    if (sqlite3_changes(db_) > 0) return true;
  }
  return store("INSERT INTO " + dict + " (\"DBKind\", \"DBVersion\", \"Dictionary\") VALUES (?1, ?2, ?3)");
}

// The CREATE statement of the cache table under `name`.
static std::string CreateTableSql(const std::string& quotedName) {
  std::string sql = "CREATE TABLE " + quotedName + " (";
  bool first = true;
  for (const TCacheField& f : kFields) {
    if (!first) sql += ", ";
    first = false;
    sql += QuoteName(f.name) + ' ' + f.type;
    if (f.primaryKey) sql += " PRIMARY KEY AUTOINCREMENT NOT NULL";
  }
  return sql + ")";
}

static std::string CreateIndexSql(const std::string& quotedTable) {
  return "CREATE INDEX " + QuoteName(kIndexName) + " ON " + quotedTable + " (\"IDString\" COLLATE NOCASE)";
}

TThumbsCache::TMade TThumbsCache::CreateTables() {
  FinalizeStatements();
  const std::string sql = "DROP TABLE IF EXISTS " + Quoted() + "; DROP TABLE IF EXISTS " + DictQuoted() +
                          "; DROP INDEX IF EXISTS " + QuoteName(kIndexName) + "; " + CreateTableSql(Quoted()) +
                          "; " + CreateIndexSql(Quoted()) + "; CREATE TABLE " + DictQuoted() +
                          " (\"DBKind\" VARCHAR(30), \"DBVersion\" DOUBLE, \"Dictionary\" BLOB)";
  if (!Exec(sql.c_str())) return TMade::Failed;
  // A refused row is undone on its own: the tables made before it stay.
  return StoreDBDictionary(true) ? TMade::Made : TMade::RowRefused;
}

bool TThumbsCache::CreateDBTable() {
  if (!db_) return false;
  open_ = false;
  if (!Begin()) return false;
  const TMade made = CreateTables();
  if (made == TMade::Failed) {
    Rollback();
    return false;
  }
  if (!Commit()) return false;
  open_ = true;
  return made == TMade::Made;
}

bool TThumbsCache::RestructureDBTable() {
  if (!db_) return false;
  open_ = false;
  if (!Begin()) return false;
  const std::string current = CurrentDBDictionary();
  if (current.empty()) {  // the definition cannot be read: the cache is not used
    Rollback();
    return false;
  }
  if (current == BuildDBDictionary()) return open_ = Commit();
  FinalizeStatements();
  // The fields both definitions have, by name (case ignored).
  std::vector<std::string> oldNames;
  {
    TOneStatement q(db_, "PRAGMA table_info(" + Quoted() + ")");
    while (q.rc == SQLITE_OK && sqlite3_step(q.s) == SQLITE_ROW) oldNames.push_back(ColumnText(q.s, 1));
  }
  std::string into, from;
  for (const TCacheField& f : kFields) {
    const auto old = std::find_if(oldNames.begin(), oldNames.end(), [&](const std::string& n) {
      return SameText(n, f.name);
    });
    if (old == oldNames.end()) continue;
    into += (into.empty() ? "" : ", ") + QuoteName(f.name);
    from += (from.empty() ? "" : ", ") + QuoteName(*old);
  }
  const std::string fresh = QuoteName(tableName_ + "__new");
  std::string sql = "SAVEPOINT convert; DROP TABLE IF EXISTS " + fresh + "; " + CreateTableSql(fresh) + "; ";
  if (!into.empty()) sql += "INSERT INTO " + fresh + " (" + into + ") SELECT " + from + " FROM " + Quoted() + "; ";
  sql += "DROP TABLE " + Quoted() + "; DROP INDEX IF EXISTS " + QuoteName(kIndexName) + "; ALTER TABLE " + fresh +
         " RENAME TO " + Quoted() + "; " + CreateIndexSql(Quoted()) + "; RELEASE convert";
  bool ok = Exec(sql.c_str());
  bool open = false, rowStored = true;
  if (!ok && IsDefiniteMismatch(lastError_)) {
    // Rows that cannot be carried over (values the new fields refuse): an
    // empty cache of the current version rather than none at all.
    sqlite3_exec(db_, "ROLLBACK TO convert; RELEASE convert", nullptr, nullptr, nullptr);
    const TMade made = CreateTables();
    ok = open = made != TMade::Failed;
    rowStored = made == TMade::Made;
  } else if (ok) {
    // The converted table is opened only once its row is stored; a refused
    // row leaves the conversion done and the row as it was.
    open = rowStored = StoreDBDictionary(false);
  }
  if (!ok) {
    Rollback();
    return false;
  }
  if (!Commit()) return false;
  open_ = open;
  return open && rowStored;
}

bool TThumbsCache::MoveAside() {
  Disconnect();
  // Nobody may open the file while it is looked at and set aside.
  std::lock_guard lock(gConnectionsMutex);
  // A file moved, truncated or removed under a connection that has it open
  // takes that connection's shared index away (a bus error in the program
  // that reads it next). While any has it open the damaged file stays where
  // it is and the cache is not used this time; a later activation sets it
  // aside.
  if (OpenConnections().count(ConnectionKey(fileName_)) != 0 || LockedByAnotherProgram(fileName_) ||
      LockedByAnotherProgram(fileName_ + "-shm")) {
    lastError_ = SQLITE_BUSY;
    return false;
  }
  std::error_code ec;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const fs::path from = fileName_ + suffix;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, fs::path(fileName_ + suffix + ".damaged"), ec);
    if (ec) fs::remove(from, ec);
    if (ec && *suffix == '\0') return false;
  }
  return true;
}

bool TThumbsCache::Activate(const std::string& fileName, const std::string& tableName) {
  definitionError_.clear();
  const bool open = ActivateTables(fileName, tableName);
  // The store's own error, passed on as it stands.
  if (!definitionError_.empty()) throw EThumbsCacheError(definitionError_);
  return open;
}

bool TThumbsCache::ActivateTables(const std::string& fileName, const std::string& tableName) {
  if (!Connect(fileName, tableName)) return false;
  int state = CheckDBState();
  if (state == ccDamaged) {
    if (!MoveAside() || !Connect(fileName, tableName)) return false;
    state = CheckDBState();
  }
  if (state == ccCurrent) return open_ = true;
  if (state != ccNew && state != ccConvert) return false;  // nothing is decided on a passing error
  if (state == ccConvert) return RestructureDBTable();
  // Made anew under the write lock, unless another program made it meanwhile.
  if (!Begin()) return false;
  state = CheckDBState();
  bool ok = state == ccCurrent;
  if (state == ccNew) ok = CreateTables() != TMade::Failed;  // a refused row is passed on by Activate
  if (!ok) {
    Rollback();
    return false;
  }
  return open_ = Commit();
}

bool TThumbsCache::OpenTable() {
  open_ = db_ != nullptr && !damaged_ && CurrentDBDictionary() == BuildDBDictionary();
  return open_;
}

// ===========================================================================
// Rows.

TCacheLookup TThumbsCache::LookupThumb(TThumb& item) {
  currentRec_ = 0;
  if (!TableOpen() || item.FIDString.empty()) return {};
  if (CharCount(item.FIDString) >= kLookupKeyLimit) return {0, clKeyTooLong};
  TCacheLookup found;
  const auto take = [&](sqlite3_stmt* s) {
    found.Rec = sqlite3_column_int64(s, 0);
    const int64_t rowSize = sqlite3_column_type(s, 1) == SQLITE_NULL ? 0 : sqlite3_column_int64(s, 1);
    const bool incomplete = sqlite3_column_type(s, 2) == SQLITE_NULL || sqlite3_column_type(s, 3) == SQLITE_NULL ||
                            sqlite3_column_type(s, 4) == SQLITE_NULL || sqlite3_column_double(s, 4) < 0;
    if (int64_t(item.FBuffer_ThumbSize) > rowSize)
      found.State = clTooSmall;
    else
      found.State = incomplete ? clIncomplete : clComplete;
    return true;
  };
  if (!ForEachSpelling(lookup_,
                       "SELECT \"Rec\", \"ThumbSize\", \"Picture_Width\", \"Picture_Height\", \"ExifFileDate\" FROM " +
                           Quoted() + " WHERE \"IDString\" = ?1 COLLATE NOCASE LIMIT 1",
                       item.FIDString, take))
    return {};
  currentRec_ = found.Rec;
  return found;
}

bool TThumbsCache::ReadFromDB(TThumb& item) {
  if (!TableOpen() || currentRec_ == 0) return false;
  sqlite3_stmt* s = Prepare(read_, "SELECT \"Thumb\", \"Picture_Width\", \"Picture_Height\", \"ExifFileDate\", "
                                   "\"ExifXPTitle\", \"ExifXPAuthor\", \"ExifXPComments\", \"Picture_Res\" FROM " +
                                       Quoted() + " WHERE \"Rec\" = ?1");
  if (!s) return false;
  TCacheRowValues row;
  {
    TStmtScope scope(s);
    sqlite3_bind_int64(s, 1, currentRec_);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) {
      if (rc != SQLITE_DONE) Fail(rc);
      item.ClearPicture();
      return false;
    }
    const int bytes = sqlite3_column_bytes(s, 0);
    if (sqlite3_column_type(s, 0) != SQLITE_NULL && bytes > 0 && bytes <= kMaxThumbBytes) {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
      if (data) row.Thumb.assign(data, data + bytes);
    }
    row.HasWidth = sqlite3_column_type(s, 1) != SQLITE_NULL;
    row.HasHeight = sqlite3_column_type(s, 2) != SQLITE_NULL;
    row.HasExifDate = sqlite3_column_type(s, 3) != SQLITE_NULL;
    row.Width = sqlite3_column_int64(s, 1);
    row.Height = sqlite3_column_int64(s, 2);
    row.ExifDate = sqlite3_column_double(s, 3);
    row.XPTitle = ColumnText(s, 4);
    row.XPAuthor = ColumnText(s, 5);
    row.XPComments = ColumnText(s, 6);
    row.Res = sqlite3_column_int64(s, 7);
  }
  return ReadCacheRow(row, item);
}

bool TThumbsCache::WriteToDB(TThumb& item, bool insert, bool fieldsOnly, TIEBitmap* picture) {
  if (!TableOpen()) return false;
  if (CharCount(item.FIDString) > kWriteKeyLimit) return false;  // "field size exceeded"
  // An edit needs the row the lookup made current.
  if (!insert && currentRec_ == 0) return false;
  // An item without a picture (its file failed to decode) empties the row's
  // thumbnail: the row then reads as nothing and the file is decoded again
  // on the next visit, rather than an older, smaller thumbnail standing for
  // the new buffer size.
  TIEBitmap& thumb = picture ? *picture : *item.FPicture;
  const bool noPicture = item.FPicture->IsEmpty() || thumb.IsEmpty();
  const bool withThumb = !fieldsOnly || noPicture;
  std::vector<uint8_t> jpeg;
  if (withThumb && !noPicture) jpeg = EncodeCacheThumb(thumb);
  if (!Begin()) return false;
  auto insertRow = [&] {
    // One row per key: a row another program wrote for it meanwhile is replaced.
    if (!ForEachSpelling(delete_, "DELETE FROM " + Quoted() + " WHERE \"IDString\" = ?1 COLLATE NOCASE",
                         item.FIDString))
      return false;
    sqlite3_stmt* s = Prepare(insert_, "INSERT INTO " + Quoted() +
                                           " (\"DBKind\", \"DBVersion\", \"IDString\", \"Path\", \"FileName_Full\", "
                                           "\"FileDate\", \"ExifFileDate\", \"ExifXPTitle\", \"ExifXPAuthor\", "
                                           "\"ExifXPComments\", \"FileSize\", \"Picture_Res\", \"Picture_Width\", "
                                           "\"Picture_Height\", \"ThumbSize\", \"Thumb\") VALUES (:kind, :version, "
                                           ":id, :path, :full, :date, :exif, :title, :author, :comments, :size, "
                                           ":res, :width, :height, :ts, :thumb)");
    if (!s) return false;
    TStmtScope scope(s);
    BindFields(s, item);
    BindBlob(s, ":thumb", jpeg.data(), jpeg.size());
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Fail(rc), false;
    currentRec_ = sqlite3_last_insert_rowid(db_);
    return true;
  };
  auto editRow = [&](bool& gone) {
    sqlite3_stmt* s =
        !withThumb ? Prepare(updateFields_, "UPDATE " + Quoted() + " SET " + kFieldAssignments + " WHERE \"Rec\" = :rec")
                   : Prepare(update_, "UPDATE " + Quoted() + " SET " + kFieldAssignments +
                                          ", \"Thumb\"=:thumb WHERE \"Rec\" = :rec");
    if (!s) return false;
    TStmtScope scope(s);
    BindFields(s, item);
    if (withThumb) BindBlob(s, ":thumb", jpeg.data(), jpeg.size());
    BindInt(s, ":rec", currentRec_);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return Fail(rc), false;
    gone = sqlite3_changes(db_) == 0;
    return true;
  };
  bool ok;
  if (insert) {
    ok = insertRow();
  } else {
    bool gone = false;
    ok = editRow(gone);
    // The row went meanwhile (another program deleted it): nothing is
    // written; the next visit finds no row and adds one.
    if (gone) ok = false;
  }
  if (!ok) {
    Rollback();
    return false;
  }
  return Commit();
}

bool TThumbsCache::DeleteRow(const std::string& idString) {
  if (!TableOpen()) return false;
  if (!Begin()) return false;
  if (!ForEachSpelling(delete_, "DELETE FROM " + Quoted() + " WHERE \"IDString\" = ?1 COLLATE NOCASE", idString)) {
    Rollback();
    return false;
  }
  return Commit();
}

int64_t TThumbsCache::RowCount() {
  if (!db_) return -1;
  TOneStatement q(db_, "SELECT count(*) FROM " + Quoted());
  if (q.rc != SQLITE_OK) return Fail(q.rc), -1;
  const int rc = sqlite3_step(q.s);
  if (rc != SQLITE_ROW) return Fail(rc), -1;
  return sqlite3_column_int64(q.s, 0);
}

#pragma once
// The thumbnail cache: thumbnails the browser made, kept in an SQLite file so
// that a folder opens without decoding its pictures the next time.
//
// One file per cache name: DBLocation/DBTableName.db holds the cache table
// (named DBTableName, one row per picture file, found by its key IDString:
// full path, last-write time and size) and the definition table
// DBTableName_Dict, whose one row says what the file is ("TThumbBrowser DB"),
// its version (2.0) and a text description of the cache table. On activation
// that row decides whether the table is made anew, converted from an older
// version (its rows kept) or used as it is.
//
// Every thread has its own TThumbsCache (its own connection): the browser's
// on the main thread, the loader's on its thread. The file is in WAL mode with
// a busy timeout, and every write is one transaction, so two threads, two
// windows or two running programs that use the same file wait for each other,
// and a program or a machine that stops in the middle of a write leaves the
// file sound. A file that is no database, or a damaged one, is moved aside
// (the same name with ".damaged" added) and a new cache made in its place,
// but only while no connection has it open (this program's or another's;
// until then the cache is unused); an error that passes (busy, I/O) only
// leaves the cache unused this time.
//
// Nothing else in the program may open a cache file: closing any descriptor
// of a file drops every lock the process holds on it, and another program
// would then take the cache for unused and rebuild its shared index under
// this one.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class TThumb;
class TIEBitmap;

inline constexpr const char* kThumbsCacheKind = "TThumbBrowser DB";
inline constexpr double kThumbsCacheVersion = 2.0;
// Keys this long (in characters) are not looked up; longer than the second
// they are not written.
inline constexpr int kLookupKeyLimit = 255;
inline constexpr int kWriteKeyLimit = 299;
// The largest thumbnail a row may hold (edge in pixels; a longer one is damage).
inline constexpr int kMaxCachedThumbEdge = 4096;
inline constexpr int kDefaultCacheBusyTimeoutMs = 3000;

// What CheckDBState finds.
enum TCacheCheck : int {
  ccDamaged = -2,  // the file is no database, or a damaged one
  ccUnknown = -1,  // an error that passes (busy, I/O): nothing is decided
  ccNew = 0,       // no cache table, no definition row, or another kind: made anew
  ccConvert = 1,   // another version: converted, its rows kept
  ccCurrent = 2,   // used as it is
};

// What LookupThumb finds for an item.
enum TCacheLookupState : int {
  clNoRow = 0,        // not in the cache (or no key, or the table is not open)
  clTooSmall = 1,     // a row made for a smaller buffer size
  clIncomplete = 2,   // a row without picture size or EXIF date
  clComplete = 3,     // a row to read
  clKeyTooLong = 4,   // the key is too long to be cached
};

struct TCacheLookup {
  int64_t Rec = 0;  // the row's number, 0 when none
  int State = clNoRow;
};

// A row's values as they come out of the table: any field may be null or of
// another type in a damaged file.
struct TCacheRowValues {
  bool HasWidth = false, HasHeight = false, HasExifDate = false;
  int64_t Width = 0, Height = 0, Res = 0;
  double ExifDate = 0;
  std::string XPTitle, XPAuthor, XPComments;
  std::vector<uint8_t> Thumb;
};

// Reads a row's values into the item: the JPEG thumbnail, and when it gives a
// picture, the picture size, resolution, EXIF date and XP texts. False (the
// item's picture empty) when the thumbnail is missing, damaged or larger than
// a thumbnail can be. The file facts (date, size, key) are left alone.
bool ReadCacheRow(const TCacheRowValues& row, TThumb& item);
// The picture as the cache stores it: JPEG, quality 84, smoothing 20,
// optimal Huffman tables. Empty for an empty picture or a failed encode.
std::vector<uint8_t> EncodeCacheThumb(TIEBitmap& picture);

// The definition row could not be stored while the cache was made or
// converted (the change is undone; the cache is not used).
class EThumbsCacheError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TThumbsCache {
 public:
  explicit TThumbsCache(int busyTimeoutMs = kDefaultCacheBusyTimeoutMs);
  ~TThumbsCache();
  TThumbsCache(const TThumbsCache&) = delete;
  TThumbsCache& operator=(const TThumbsCache&) = delete;

  // location/tableName.db
  static std::string FileNameFor(const std::string& location, const std::string& tableName);

  // A connection to the file (made when missing) in WAL mode; no table is
  // checked or opened. False when the file cannot be opened at all.
  bool Connect(const std::string& fileName, const std::string& tableName);
  void Disconnect();
  bool Connected() const { return db_ != nullptr; }
  const std::string& FileName() const { return fileName_; }
  const std::string& TableName() const { return tableName_; }
  sqlite3* Handle() const { return db_; }

  // What the definition row says about the file (TCacheCheck); a file that
  // is current is also checked for damage.
  int CheckDBState();
  // Connects and makes the cache table usable: made anew, converted or
  // opened as CheckDBState says; a damaged file is moved aside first (when
  // another connection has it open, nothing is done and the result is
  // false). True when the table is open. A definition row that cannot be
  // stored throws EThumbsCacheError: only the row is given up, so a table
  // made anew stays open, and a converted one stays converted but closed.
  bool Activate(const std::string& fileName, const std::string& tableName);
  // For a second connection to a cache another connection activated: opens
  // the table when it is there with the current definition.
  bool OpenTable();
  void CloseTable() { open_ = false; }
  bool TableOpen() const { return db_ != nullptr && open_; }

  // Both tables anew (an existing cache table of that name is replaced), in
  // one transaction, and the table opened. False when they cannot be made,
  // and when their definition row cannot be stored (the tables stay, the
  // cache table open; the next activation finds no row and makes them anew).
  bool CreateDBTable();
  // The cache table converted to the current definition, keeping the fields
  // both definitions have, and the definition row updated, in one
  // transaction; nothing when the definition is current already. False when
  // the table's definition cannot be read, and when the definition row cannot
  // be stored (the table stays converted, closed).
  bool RestructureDBTable();
  // The description of the cache table this program makes, and that of the
  // table as the file holds it ("" when it cannot be read).
  static std::string BuildDBDictionary();
  std::string CurrentDBDictionary();

  // Finds the item's row (by its key, case ignored) and makes it current.
  TCacheLookup LookupThumb(TThumb& item);
  // The current row into the item (ReadCacheRow).
  bool ReadFromDB(TThumb& item);
  // Writes the item as a new row (insert; a row with the same key is
  // replaced) or into the current row (edit; false when there is none or it
  // went meanwhile, and nothing is written). Without fieldsOnly the thumbnail is
  // written too: `picture` when given, else the item's own; an item without
  // a picture empties the row's thumbnail, fieldsOnly or not, so that the
  // next visit decodes the file again. A key longer
  // than kWriteKeyLimit characters, or any error, writes nothing: false.
  bool WriteToDB(TThumb& item, bool insert, bool fieldsOnly, TIEBitmap* picture = nullptr);
  // Deletes every row with this key (case ignored).
  bool DeleteRow(const std::string& idString);
  // The number of rows (-1 when it cannot be read).
  int64_t RowCount();

  // The SQLite result of the last failed call (0 when none).
  int LastError() const { return lastError_; }
  // A call found the file damaged: the table is closed and stays closed on
  // this connection.
  bool Damaged() const { return damaged_; }

 private:
  bool Exec(const char* sql);
  bool Begin();
  bool Commit();
  void Rollback();
  sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const std::string& sql);
  void FinalizeStatements();
  bool TableExists(const std::string& name);
  // What making both tables gave: RowRefused when they were made but their
  // definition row could not be stored.
  enum class TMade { Failed, Made, RowRefused };
  TMade CreateTables();
  bool StoreDBDictionary(bool insert);
  bool ActivateTables(const std::string& fileName, const std::string& tableName);
  // Sets the damaged file aside (with its log and shared index) once no
  // connection, of this program or another, has it open; false when one has
  // (LastError is then SQLITE_BUSY) or it cannot be moved.
  bool MoveAside();
  // This connection no longer counts among the file's open connections.
  void Uncount();
  // The spellings of a key that rows hold and that differ from it in the
  // case of letters outside ASCII only (the index ignores the case of ASCII
  // letters alone); the key itself first, whether a row holds it or not.
  std::vector<std::string> StoredCaseSpellings(const std::string& key);
  // Runs the statement in `slot` (prepared from `sql`, the key as ?1) once
  // for every stored spelling of the key; false on an error. `found` (when
  // given) is called after each step that gave a row and stops the runs when
  // it returns true.
  bool ForEachSpelling(sqlite3_stmt*& slot, const std::string& sql, const std::string& key,
                       const std::function<bool(sqlite3_stmt*)>& found = {});
  std::string Quoted() const;
  std::string DictQuoted() const;
  int Fail(int rc);

  sqlite3* db_ = nullptr;
  std::string fileName_, tableName_;
  std::string key_;  // the file's name among the open connections ("" when not counted)
  int busyTimeoutMs_;
  bool open_ = false;
  bool damaged_ = false;  // a call found the file damaged
  int64_t currentRec_ = 0;
  int lastError_ = 0;
  std::string definitionError_;  // why the last definition row could not be stored
  sqlite3_stmt* lookup_ = nullptr;
  sqlite3_stmt* read_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* updateFields_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* probe_ = nullptr;
};

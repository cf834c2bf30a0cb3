// The thumbnail cache: made on first use, converted or remade by what its
// definition row says, damaged files moved aside, rows found by key whatever
// the case, and two programs on one file at the same time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QProcess>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "browser/folder_tree.h"
#include "browser/thumb_item.h"
#include "browser/thumbs_browser.h"
#include "browser/thumbs_cache.h"
#include "browser_fixtures.h"
#include "common/test_support.h"

namespace fs = std::filesystem;
using namespace browsertest;

namespace {

// A plain connection to look into a cache file or change it behind the
// cache's back.
class TRawDb {
 public:
  explicit TRawDb(const std::string& file) { sqlite3_open(file.c_str(), &db_); }
  ~TRawDb() { sqlite3_close_v2(db_); }
  TRawDb(const TRawDb&) = delete;
  TRawDb& operator=(const TRawDb&) = delete;
  bool Exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (err) {
      ADD_FAILURE() << sql << ": " << err;
      sqlite3_free(err);
    }
    return rc == SQLITE_OK;
  }
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(s, 0);
      out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    sqlite3_finalize(s);
    return out;
  }
  std::string One(const std::string& sql) {
    const std::vector<std::string> c = Column(sql);
    return c.empty() ? "(no row)" : c.front();
  }
  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// An item as the loader hands it to the cache: key, facts and a picture.
std::unique_ptr<TThumb> Item(const std::string& key, int w = 100, int h = 75) {
  auto t = std::make_unique<TThumb>();
  t->SetFileName("/pictures/" + key + ".jpg");
  t->FIDString = key;
  t->FFileDate = 45000.25;
  t->FFileSize = 123456789012;  // past 32 bits
  t->FPicture_Width = w * 16;
  t->FPicture_Height = h * 16;
  t->FPicture_Res = 300;
  t->FExifFileDate = 38113.5;
  t->FExifXPTitle = "Harbour";
  t->FExifXPAuthor = "Ann";
  t->FExifXPComments = "Low tide";
  if (w > 0) t->FPicture->Assign(Quadrants(w, h).get());
  t->PictureChanged();
  return t;
}

class ThumbsCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::MakeTempDir("cache");
    file = TThumbsCache::FileNameFor(dir.string(), table);
  }
  // A cache with rows "a", "b" and "c".
  void MakeCacheWithRows() {
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(cache.WriteToDB(*Item(key), true, false)) << key;
  }
  fs::path dir;
  const std::string table = "Qz4_Thumbs";
  std::string file;
};

TEST_F(ThumbsCacheTest, FirstUseMakesBothTablesAndTheDefinitionRow) {
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  EXPECT_TRUE(cache.TableOpen());
  EXPECT_EQ(cache.RowCount(), 0);
  EXPECT_EQ(file, (dir / "Qz4_Thumbs.db").string());

  TRawDb raw(file);
  EXPECT_EQ(raw.Column("SELECT DBKind || ' ' || DBVersion FROM Qz4_Thumbs_Dict"),
            std::vector<std::string>{"TThumbBrowser DB 2.0"});
  EXPECT_EQ(raw.One("SELECT Dictionary FROM Qz4_Thumbs_Dict"), TThumbsCache::BuildDBDictionary());
  EXPECT_EQ(raw.Column("SELECT name FROM pragma_table_info('Qz4_Thumbs')"),
            (std::vector<std::string>{"Rec", "DBKind", "DBVersion", "IDString", "Path", "FileName_Full", "FileDate",
                                      "ExifFileDate", "ExifXPTitle", "ExifXPAuthor", "ExifXPComments", "FileSize",
                                      "Picture_Res", "Picture_Width", "Picture_Height", "ThumbSize", "Thumb"}));
  EXPECT_EQ(raw.One("SELECT type FROM pragma_table_info('Qz4_Thumbs') WHERE name='FileSize'"), "BIGINT");
  EXPECT_NE(raw.One("SELECT sql FROM sqlite_master WHERE name='IX_IDString'").find("NOCASE"), std::string::npos);
  EXPECT_EQ(raw.One("PRAGMA journal_mode"), "wal");

  // A second connection finds it current.
  TThumbsCache second;
  ASSERT_TRUE(second.Connect(file, table));
  EXPECT_EQ(second.CheckDBState(), ccCurrent);
  EXPECT_TRUE(second.OpenTable());
}

// What a definition row or a table of another shape does on activation.
TEST_F(ThumbsCacheTest, ActivationKeepsConvertsOrRemakesTheTable) {
  // The cache table as an older version made it: fewer fields, a 32-bit
  // file size, no index; its rows are those of the current table.
  const std::string olderTable =
      "CREATE TABLE old AS SELECT Rec, DBKind, DBVersion, IDString, Path, FileName_Full, FileDate, ExifFileDate, "
      "FileSize, Picture_Width, Picture_Height, ThumbSize, Thumb FROM Qz4_Thumbs; DROP TABLE Qz4_Thumbs; "
      "CREATE TABLE Qz4_Thumbs (Rec INTEGER PRIMARY KEY AUTOINCREMENT, DBKind VARCHAR(50), DBVersion DOUBLE, "
      "IDString VARCHAR(800), Path BLOB, FileName_Full BLOB, FileDate DATETIME, ExifFileDate DATETIME, "
      "FileSize INTEGER, Picture_Width INTEGER, Picture_Height INTEGER, ThumbSize INTEGER, Thumb BLOB); "
      "INSERT INTO Qz4_Thumbs SELECT * FROM old; DROP TABLE old; UPDATE Qz4_Thumbs_Dict SET DBVersion=1.9;";
  struct Case {
    const char* what;
    std::string change;
    int state;
    int64_t rowsAfter;
    std::string versionAfter;
  } cases[] = {
      {"current", "", ccCurrent, 3, "2.0"},
      {"no definition table", "DROP TABLE Qz4_Thumbs_Dict;", ccNew, 0, "2.0"},
      {"no definition row", "DELETE FROM Qz4_Thumbs_Dict;", ccNew, 0, "2.0"},
      {"another kind", "UPDATE Qz4_Thumbs_Dict SET DBKind='Picture DB';", ccNew, 0, "2.0"},
      {"no cache table", "DROP TABLE Qz4_Thumbs;", ccNew, 0, "2.0"},
      // The definition already matches: opened as it is, the row left alone.
      {"version 1.9, same fields", "UPDATE Qz4_Thumbs_Dict SET DBVersion=1.9;", ccConvert, 3, "1.9"},
      {"version 1.9, older fields", olderTable, ccConvert, 3, "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    MakeCacheWithRows();
    if (!c.change.empty()) {
      TRawDb raw(file);
      ASSERT_TRUE(raw.Exec(c.change));
    }
    TThumbsCache cache;
    ASSERT_TRUE(cache.Connect(file, table));
    EXPECT_EQ(cache.CheckDBState(), c.state);
    ASSERT_TRUE(cache.Activate(file, table));
    EXPECT_EQ(cache.RowCount(), c.rowsAfter);
    EXPECT_EQ(cache.CurrentDBDictionary(), TThumbsCache::BuildDBDictionary());
    TRawDb raw(file);
    EXPECT_EQ(raw.Column("SELECT DBKind || ' ' || DBVersion FROM Qz4_Thumbs_Dict"),
              std::vector<std::string>{"TThumbBrowser DB " + c.versionAfter});
    if (c.rowsAfter > 0) {
      // The rows carried over still give their thumbnails.
      auto b = Item("b", 0, 0);
      EXPECT_EQ(cache.LookupThumb(*b).State, clComplete);
      EXPECT_TRUE(cache.ReadFromDB(*b));
      EXPECT_EQ(b->FPictureWidth, 100);
      EXPECT_EQ(raw.One("SELECT FileSize FROM Qz4_Thumbs WHERE IDString='b'"), "123456789012");
    }
    // It works after the change: a new row goes in and comes out.
    ASSERT_TRUE(cache.WriteToDB(*Item("d"), true, false));
    auto d = Item("d", 0, 0);
    EXPECT_EQ(cache.LookupThumb(*d).State, clComplete);
  }
}

// A definition row that cannot be stored is given up alone and passed on to
// whoever switched the cache on: the conversion before it stays done, the
// table closed; the next activation finds the fields current and opens it.
TEST_F(ThumbsCacheTest, ADefinitionRowThatCannotBeStoredIsPassedOn) {
  MakeCacheWithRows();
  {
    TRawDb raw(file);
    ASSERT_TRUE(raw.Exec("UPDATE Qz4_Thumbs_Dict SET DBVersion=1.9; ALTER TABLE Qz4_Thumbs DROP COLUMN ExifXPTitle; "
                         "CREATE TRIGGER keep_u BEFORE UPDATE ON Qz4_Thumbs_Dict BEGIN SELECT RAISE(ABORT, "
                         "'definition is read-only'); END; CREATE TRIGGER keep_i BEFORE INSERT ON Qz4_Thumbs_Dict "
                         "BEGIN SELECT RAISE(ABORT, 'definition is read-only'); END;"));
  }
  {
    TThumbsBrowser browser;
    browser.SetDBLocation(dir.string());
    browser.SetDBTableName(table);
    try {
      browser.SetDBActive(true);
      ADD_FAILURE() << "no error passed on";
    } catch (const EThumbsCacheError& e) {
      EXPECT_EQ(std::string(e.what()), "definition is read-only");
    }
    EXPECT_TRUE(browser.DBActive());
    EXPECT_FALSE(browser.CacheInUse());
  }
  {
    TRawDb raw(file);
    EXPECT_EQ(raw.Column("SELECT DBVersion FROM Qz4_Thumbs_Dict"), std::vector<std::string>{"1.9"});
    EXPECT_EQ(raw.One("SELECT count(*) FROM pragma_table_info('Qz4_Thumbs') WHERE name='ExifXPTitle'"), "1")
        << "the conversion stays done";
    EXPECT_EQ(raw.One("SELECT count(*) FROM Qz4_Thumbs"), "3");
  }
  TThumbsCache cache;
  EXPECT_NO_THROW(EXPECT_TRUE(cache.Activate(file, table)));
  EXPECT_TRUE(cache.TableOpen());
  EXPECT_EQ(cache.RowCount(), 3);
  TRawDb raw(file);
  EXPECT_EQ(raw.Column("SELECT DBVersion FROM Qz4_Thumbs_Dict"), std::vector<std::string>{"1.9"})
      << "a current definition leaves the row alone";
}

// Tables made anew stay made, the cache table open, when their definition
// row is refused; the next activation, finding no row, makes them again.
TEST_F(ThumbsCacheTest, TablesMadeAnewStandWithoutTheirRefusedDefinitionRow) {
  MakeCacheWithRows();
  {
    TThumbsCache cache;
    ASSERT_TRUE(cache.Connect(file, table));
    // Rows of the definition table are refused on this connection.
    const auto refuse = [](void*, int action, const char* table, const char*, const char*, const char*) {
      return action == SQLITE_INSERT && table && std::string(table) == "Qz4_Thumbs_Dict" ? SQLITE_DENY : SQLITE_OK;
    };
    sqlite3_set_authorizer(cache.Handle(), refuse, nullptr);
    EXPECT_FALSE(cache.CreateDBTable());
    EXPECT_TRUE(cache.TableOpen());
    EXPECT_EQ(cache.RowCount(), 0) << "the table was made anew";
    sqlite3_set_authorizer(cache.Handle(), nullptr, nullptr);
  }
  {
    TRawDb raw(file);
    EXPECT_EQ(raw.One("SELECT count(*) FROM Qz4_Thumbs_Dict"), "0");
  }
  TThumbsCache cache;
  ASSERT_TRUE(cache.Connect(file, table));
  EXPECT_EQ(cache.CheckDBState(), ccNew);
  ASSERT_TRUE(cache.Activate(file, table));
  TRawDb raw(file);
  EXPECT_EQ(raw.Column("SELECT DBKind || ' ' || DBVersion FROM Qz4_Thumbs_Dict"),
            std::vector<std::string>{"TThumbBrowser DB 2.0"});
}

TEST_F(ThumbsCacheTest, ADamagedFileIsMovedAsideAndANewCacheMade) {
  std::mt19937 random(7);
  std::string garbage(8192, '\0');
  for (char& c : garbage) c = char(random());
  struct Case {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"garbage bytes", [&] { WriteFile(file, garbage); }},
      {"a cache whose header is overwritten",
       [&] {
         MakeCacheWithRows();
         std::string bytes = ReadFile(file);
         ASSERT_GT(bytes.size(), 100u);
         bytes.replace(0, 100, garbage.substr(0, 100));
         WriteFile(file, bytes);
       }},
      {"a cache with a damaged page",
       [&] {
         MakeCacheWithRows();
         std::string bytes = ReadFile(file);
         ASSERT_GT(bytes.size(), 8192u);
         bytes.replace(4096, 2048, garbage.substr(0, 2048));
         WriteFile(file, bytes);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.damage();
    const std::string damaged = ReadFile(file);
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    EXPECT_EQ(cache.RowCount(), 0);
    EXPECT_EQ(ReadFile(file + ".damaged"), damaged) << "the damaged file is kept aside";
    ASSERT_TRUE(cache.WriteToDB(*Item("new"), true, false));
    auto again = Item("new", 0, 0);
    EXPECT_EQ(cache.LookupThumb(*again).State, clComplete);
    EXPECT_TRUE(cache.ReadFromDB(*again));
  }
}

// A damaged file is set aside only when no connection has it open: moved
// under one (another window's or the loader thread's in this program, or
// another program's), it takes that connection's shared index away. Until
// then the cache is unused; the next activation sets it aside and starts
// anew.
TEST_F(ThumbsCacheTest, ADamagedFileIsSetAsideOnlyWhenNoConnectionHasItOpen) {
  MakeCacheWithRows();
  std::string damaged = ReadFile(file);
  ASSERT_GT(damaged.size(), 8192u);
  damaged.replace(4096, 2048, std::string(2048, '\x5a'));
  struct Case {
    const char* who;
    std::function<std::function<void()>()> open;  // opens, and gives what closes
  } cases[] = {
      {"another connection of this program",
       [&]() -> std::function<void()> {
         auto other = std::make_shared<TThumbsCache>();
         EXPECT_TRUE(other->Connect(file, table));
         return [other] { other->Disconnect(); };
       }},
      {"another program",
       [&]() -> std::function<void()> {
         auto holder = std::make_shared<QProcess>();
         holder->start(THUMBS_CACHE_WRITER, {QString::fromStdString(file), QString::fromStdString(table), "hold"});
         EXPECT_TRUE(holder->waitForReadyRead(30000));
         EXPECT_EQ(holder->readLine().trimmed().toStdString(), "holding");
         return [holder] {
           holder->closeWriteChannel();
           EXPECT_TRUE(holder->waitForFinished(30000));
           EXPECT_EQ(holder->exitCode(), 0);
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    for (const char* name : {".damaged", "-wal", "-shm", "-wal.damaged", "-shm.damaged"}) fs::remove(file + name);
    WriteFile(file, damaged);
    const std::function<void()> close = c.open();
    {
      TThumbsCache cache;
      EXPECT_FALSE(cache.Activate(file, table)) << "not used while the damaged file is open elsewhere";
      EXPECT_EQ(cache.LastError() & 0xFF, SQLITE_BUSY);
      EXPECT_FALSE(fs::exists(file + ".damaged"));
      EXPECT_TRUE(ReadFile(file) == damaged) << "left where it is";
    }
    close();
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    EXPECT_EQ(cache.RowCount(), 0);
    EXPECT_TRUE(ReadFile(file + ".damaged") == damaged) << "the damaged file is kept aside";
    ASSERT_TRUE(cache.WriteToDB(*Item("new"), true, false));
  }
}

TEST_F(ThumbsCacheTest, ALockHeldByAnotherProgramIsNoReasonToRemakeTheCache) {
  MakeCacheWithRows();
  {
    // Another program holds the file for itself: the check cannot read.
    TRawDb other(file);
    ASSERT_TRUE(other.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM Qz4_Thumbs WHERE 0;"));
    TThumbsCache cache(50);
    EXPECT_FALSE(cache.Activate(file, table));
    EXPECT_EQ(cache.LastError() & 0xFF, SQLITE_BUSY);
    EXPECT_FALSE(cache.TableOpen());
    ASSERT_TRUE(other.Exec("COMMIT"));
  }
  EXPECT_FALSE(fs::exists(file + ".damaged"));
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  EXPECT_EQ(cache.RowCount(), 3) << "the rows survive the passing lock";
}

TEST_F(ThumbsCacheTest, LookupStates) {
  TThumbsCache cache;
  {
    auto item = Item("a");
    EXPECT_EQ(cache.LookupThumb(*item).State, clNoRow) << "no table open";
  }
  ASSERT_TRUE(cache.Activate(file, table));
  for (const char* key : {"complete", "small", "no-width", "no-exif", "negative-exif"})
    ASSERT_TRUE(cache.WriteToDB(*Item(key), true, false));
  {
    TRawDb raw(file);
    ASSERT_TRUE(raw.Exec("UPDATE Qz4_Thumbs SET Picture_Width=NULL WHERE IDString='no-width';"
                         "UPDATE Qz4_Thumbs SET ExifFileDate=NULL WHERE IDString='no-exif';"
                         "UPDATE Qz4_Thumbs SET ExifFileDate=-1 WHERE IDString='negative-exif';"));
  }
  const std::string longKey(255, 'k');
  const std::string longUtf8Key = std::string(254, 'k') + "\xC3\xA9";  // 255 characters, 256 bytes
  struct Case {
    std::string key;
    uint32_t buffer;
    int state;
  } cases[] = {
      {"", 100, clNoRow},
      {"missing", 100, clNoRow},
      {"complete", 100, clComplete},
      {"COMPLETE", 100, clComplete},
      {"complete", 90, clComplete},
      {"small", 150, clTooSmall},
      {"no-width", 100, clIncomplete},
      {"no-exif", 100, clIncomplete},
      {"negative-exif", 100, clIncomplete},
      {"no-width", 150, clTooSmall},
      {longKey, 100, clKeyTooLong},
      {longUtf8Key, 100, clKeyTooLong},
      {longKey.substr(1), 100, clNoRow},
  };
  for (const Case& c : cases) {
    auto item = Item(c.key, 0, 0);
    item->FBuffer_ThumbSize = c.buffer;
    const TCacheLookup found = cache.LookupThumb(*item);
    EXPECT_EQ(found.State, c.state) << c.key.substr(0, 20) << " at " << c.buffer;
    EXPECT_EQ(found.Rec != 0, c.state >= clTooSmall && c.state <= clComplete) << c.key.substr(0, 20);
  }
}

// Keys are paths: the case of every letter is ignored, accented and
// Cyrillic ones too, not only ASCII ones.
TEST_F(ThumbsCacheTest, KeysDifferingOnlyInTheCaseOfAnyLetterAreOneKey) {
  const std::string key = "/Fotos/\xC3\x84rger \xC3\xA9t\xC3\xA9.jpg45000.25123";  // Ärger été
  const std::string upper = "/FOTOS/\xC3\x84RGER \xC3\x89T\xC3\x89.JPG45000.25123";
  const std::string lower = "/fotos/\xC3\xA4rger \xC3\xA9t\xC3\xA9.jpg45000.25123";
  // /home/иван/Зима.jpg, then the same in capitals: every letter outside ASCII.
  const std::string cyrillic = "/home/\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD/\xD0\x97\xD0\xB8\xD0\xBC\xD0\xB0.jpg1";
  const std::string cyrillicUpper =
      "/HOME/\xD0\x98\xD0\x92\xD0\x90\xD0\x9D/\xD0\x97\xD0\x98\xD0\x9C\xD0\x90.JPG1";
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  for (const std::string& k : {key, cyrillic, std::string("/Fotos/Other.jpg1")})
    ASSERT_TRUE(cache.WriteToDB(*Item(k), true, false));
  for (const std::string& k : {key, upper, lower, cyrillic, cyrillicUpper}) {
    auto item = Item(k, 0, 0);
    item->FBuffer_ThumbSize = 100;
    EXPECT_EQ(cache.LookupThumb(*item).State, clComplete) << k;
  }
  for (const char* k : {"/Fotos/\xC3\x84rger \xC3\xA9t\xC3\xA9.jpg45000.2512", "/Fotos/Arger ete.jpg45000.25123"}) {
    auto item = Item(k, 0, 0);
    EXPECT_EQ(cache.LookupThumb(*item).State, clNoRow) << k;
  }
  // A new row for the key in other letters replaces the old one.
  ASSERT_TRUE(cache.WriteToDB(*Item(upper), true, false));
  EXPECT_EQ(cache.RowCount(), 3);
  ASSERT_TRUE(cache.DeleteRow(lower));
  ASSERT_TRUE(cache.DeleteRow(cyrillicUpper));
  EXPECT_EQ(cache.RowCount(), 1);
  for (const std::string& k : {key, cyrillic}) {
    auto item = Item(k, 0, 0);
    EXPECT_EQ(cache.LookupThumb(*item).State, clNoRow) << k;
  }
}

// Rows another program wrote for one key in two spellings all go with it.
TEST_F(ThumbsCacheTest, DeletingAKeyTakesEveryRowThatSpellsItInOtherCase) {
  MakeCacheWithRows();
  {
    TRawDb raw(file);
    ASSERT_TRUE(raw.Exec("INSERT INTO Qz4_Thumbs (IDString) VALUES ('/x/\xC3\x84rger'), ('/X/\xC3\xA4RGER'), "
                         "('/x/\xC3\xA4rger2')"));
  }
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  ASSERT_EQ(cache.RowCount(), 6);
  ASSERT_TRUE(cache.DeleteRow("/x/\xC3\xA4rger"));
  TRawDb raw(file);
  EXPECT_EQ(raw.Column("SELECT IDString FROM Qz4_Thumbs ORDER BY IDString"),
            (std::vector<std::string>{"/x/\xC3\xA4rger2", "a", "b", "c"}));
}

TEST_F(ThumbsCacheTest, RowsKeepThePictureAndItsFacts) {
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  ASSERT_TRUE(cache.WriteToDB(*Item("Harbour.JPG"), true, false));

  TThumb back;
  back.FIDString = "harbour.jpg";
  back.FFileSize = 5;
  ASSERT_EQ(cache.LookupThumb(back).State, clComplete);
  ASSERT_TRUE(cache.ReadFromDB(back));
  ASSERT_EQ(back.FPicture->GetWidth(), 100);
  ASSERT_EQ(back.FPicture->GetHeight(), 75);
  EXPECT_TRUE(Near(PixelAt(*back.FPicture, 10, 10), {220, 20, 20}));
  EXPECT_TRUE(Near(PixelAt(*back.FPicture, 90, 10), {20, 200, 20}));
  EXPECT_TRUE(Near(PixelAt(*back.FPicture, 10, 65), {20, 20, 220}));
  EXPECT_TRUE(Near(PixelAt(*back.FPicture, 90, 65), {230, 230, 20}));
  EXPECT_EQ(back.FPicture_Width, 1600);
  EXPECT_EQ(back.FPicture_Height, 1200);
  EXPECT_EQ(back.FPicture_Res, 300);
  EXPECT_DOUBLE_EQ(back.FExifFileDate, 38113.5);
  EXPECT_EQ(back.FExifXPTitle, "Harbour");
  EXPECT_EQ(back.FExifXPAuthor, "Ann");
  EXPECT_EQ(back.FExifXPComments, "Low tide");
  EXPECT_EQ(back.FFileSize, 5) << "the file facts come from the scan, not the row";

  // An edit of the fields only leaves the thumbnail as it was, whatever
  // picture the item holds.
  auto edited = Item("harbour.jpg", 60, 40);
  edited->FExifXPTitle = "Quay";
  ASSERT_EQ(cache.LookupThumb(*edited).State, clComplete);
  ASSERT_TRUE(cache.WriteToDB(*edited, false, true));
  TThumb again;
  again.FIDString = "Harbour.JPG";
  ASSERT_EQ(cache.LookupThumb(again).State, clComplete);
  ASSERT_TRUE(cache.ReadFromDB(again));
  EXPECT_EQ(again.FExifXPTitle, "Quay");
  EXPECT_EQ(again.FPicture->GetWidth(), 100);
  EXPECT_EQ(cache.RowCount(), 1);

  // Inserting a key again replaces its row.
  ASSERT_TRUE(cache.WriteToDB(*Item("HARBOUR.jpg", 60, 40), true, false));
  EXPECT_EQ(cache.RowCount(), 1);
  ASSERT_EQ(cache.LookupThumb(again).State, clComplete);
  ASSERT_TRUE(cache.ReadFromDB(again));
  EXPECT_EQ(again.FPicture->GetWidth(), 60);
}

// A row made for a larger buffer serves a smaller one as it is: the item
// takes the stored picture at its own size (the cell fits it to the buffer
// when it draws it).
TEST_F(ThumbsCacheTest, ARowMadeForALargerBufferIsReadAtItsOwnSize) {
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  auto big = Item("big", 150, 112);
  big->FBuffer_ThumbSize = 150;
  ASSERT_TRUE(cache.WriteToDB(*big, true, false));

  TThumb back;
  back.FIDString = "big";
  back.FBuffer_ThumbSize = 100;
  ASSERT_EQ(cache.LookupThumb(back).State, clComplete);
  ASSERT_TRUE(cache.ReadFromDB(back));
  EXPECT_EQ(back.FPicture->GetWidth(), 150);
  EXPECT_EQ(back.FPicture->GetHeight(), 112);
  EXPECT_EQ(back.FPictureWidth, 150);
  EXPECT_EQ(back.FPictureHeight, 112);
  EXPECT_EQ(back.FPicture->GetPixelFormat(), ieRGB24);
}

TEST_F(ThumbsCacheTest, WhatIsNotCached) {
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  // A key past 299 characters is refused; 299 are written.
  EXPECT_FALSE(cache.WriteToDB(*Item(std::string(300, 'x')), true, false));
  EXPECT_EQ(cache.RowCount(), 0);
  EXPECT_TRUE(cache.WriteToDB(*Item(std::string(299, 'x')), true, false));
  EXPECT_EQ(cache.RowCount(), 1);
  // An item without a picture leaves a row without one, which reads as nothing.
  ASSERT_TRUE(cache.WriteToDB(*Item("empty", 0, 0), true, false));
  auto empty = Item("empty", 0, 0);
  ASSERT_EQ(cache.LookupThumb(*empty).State, clComplete);
  EXPECT_FALSE(cache.ReadFromDB(*empty));
  EXPECT_TRUE(empty->FPicture->IsEmpty());
  // A row whose thumbnail is damaged reads as nothing too.
  ASSERT_TRUE(cache.WriteToDB(*Item("broken"), true, false));
  {
    TRawDb raw(file);
    ASSERT_TRUE(raw.Exec("UPDATE Qz4_Thumbs SET Thumb=substr(Thumb, 1, 40) WHERE IDString='broken'"));
  }
  auto broken = Item("broken", 0, 0);
  ASSERT_EQ(cache.LookupThumb(*broken).State, clComplete);
  EXPECT_FALSE(cache.ReadFromDB(*broken));
  EXPECT_TRUE(broken->FPicture->IsEmpty());
  // Deleting ignores the case of the key.
  EXPECT_TRUE(cache.DeleteRow("BROKEN"));
  EXPECT_EQ(cache.LookupThumb(*broken).State, clNoRow);
}

// An edit of a row made for a smaller buffer: a new picture replaces the
// stored thumbnail; an edit of the fields only leaves it as it was; an item
// whose file gave no picture this time empties it (fields only or not), so
// the row reads as nothing and the file is decoded again.
TEST_F(ThumbsCacheTest, AnEditWithoutAPictureEmptiesTheStoredThumbnail) {
  struct TCase {
    const char* name;
    bool fieldsOnly;
    int newWidth, newHeight;  // 0: the item has no picture
    int readWidth, readHeight;  // 0: the row reads as nothing
  };
  const TCase cases[] = {
      {"new picture", false, 60, 40, 60, 40},
      {"no picture", false, 0, 0, 0, 0},
      {"no picture, fields only", true, 0, 0, 0, 0},
      {"fields only", true, 60, 40, 100, 75},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    auto stored = Item("pier", 100, 75);
    stored->FBuffer_ThumbSize = 100;
    ASSERT_TRUE(cache.WriteToDB(*stored, true, false));

    auto again = Item("pier", c.newWidth, c.newHeight);
    again->FBuffer_ThumbSize = 150;
    again->FExifXPTitle = "Jetty";
    ASSERT_EQ(cache.LookupThumb(*again).State, clTooSmall);
    ASSERT_TRUE(cache.WriteToDB(*again, false, c.fieldsOnly));
    EXPECT_EQ(cache.RowCount(), 1);

    TThumb back;
    back.FIDString = "pier";
    back.FBuffer_ThumbSize = 150;
    ASSERT_EQ(cache.LookupThumb(back).State, clComplete) << "the row records the new buffer size";
    if (c.readWidth == 0) {
      EXPECT_FALSE(cache.ReadFromDB(back));
      EXPECT_TRUE(back.FPicture->IsEmpty());
      continue;
    }
    ASSERT_TRUE(cache.ReadFromDB(back));
    EXPECT_EQ(back.FPicture->GetWidth(), c.readWidth);
    EXPECT_EQ(back.FPicture->GetHeight(), c.readHeight);
    EXPECT_EQ(back.FExifXPTitle, "Jetty");
  }
}

// An edit writes into the row the lookup made current. When that row went
// meanwhile (another program deleted it), or no lookup found one, the edit
// writes nothing: no row is made for the key until a later visit inserts it.
TEST_F(ThumbsCacheTest, AnEditWithoutItsRowWritesNothing) {
  struct TCase {
    const char* name;
    bool lookedUp;  // false: no lookup made a row current
    bool fieldsOnly;
  };
  const TCase cases[] = {
      {"row deleted after the lookup, with picture", true, false},
      {"row deleted after the lookup, fields only", true, true},
      {"no current row, with picture", false, false},
      {"no current row, fields only", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    auto stored = Item("quay", 60, 40);
    stored->FBuffer_ThumbSize = 60;
    ASSERT_TRUE(cache.WriteToDB(*stored, true, false));
    auto again = Item("quay", 100, 75);
    again->FBuffer_ThumbSize = 100;
    if (c.lookedUp) {
      ASSERT_EQ(cache.LookupThumb(*again).State, clTooSmall);
      TRawDb raw(file);
      ASSERT_TRUE(raw.Exec("DELETE FROM \"Qz4_Thumbs\""));
    } else {
      TThumbsCache fresh;
      ASSERT_TRUE(fresh.Activate(file, table));
      ASSERT_TRUE(fresh.DeleteRow("quay"));
      EXPECT_FALSE(fresh.WriteToDB(*again, false, c.fieldsOnly));
      EXPECT_EQ(fresh.RowCount(), 0);
      continue;
    }
    EXPECT_FALSE(cache.WriteToDB(*again, false, c.fieldsOnly));
    EXPECT_EQ(cache.RowCount(), 0);
    EXPECT_EQ(cache.LookupThumb(*again).State, clNoRow);
  }
}

TEST_F(ThumbsCacheTest, TwoProgramsWriteAndReadTheSameCacheAtOnce) {
  TThumbsCache cache;
  ASSERT_TRUE(cache.Activate(file, table));
  QProcess child;
  child.start(THUMBS_CACHE_WRITER, {QString::fromStdString(file), QString::fromStdString(table), "child-", "150"});
  ASSERT_TRUE(child.waitForStarted());
  int failures = 0;
  for (int i = 0; i < 150; ++i) {
    auto item = Item("parent-" + std::to_string(i), 64, 48);
    if (!cache.WriteToDB(*item, true, false)) ++failures;
    TThumb back;
    back.FIDString = item->FIDString;
    if (cache.LookupThumb(back).State != clComplete || !cache.ReadFromDB(back)) ++failures;
  }
  ASSERT_TRUE(child.waitForFinished(60000));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(cache.RowCount(), 300);
  TRawDb raw(file);
  EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
}

// The folder tree asks about every entry of a folder it lists, files too.
// Were it to open and close the cache's files to tell their type, this
// program's locks on them would go (closing any descriptor of a file drops
// every lock the process holds on it), and another program would take the
// cache for unused: rebuild its shared index under this one (a bus error here
// when this program next reads it) or check it out of the write-ahead log
// under it (rows lost). The tree looks at names only.
TEST_F(ThumbsCacheTest, TheFolderTreeListingTheCacheFolderLeavesTheCacheLocked) {
  {
    TThumbsCache cache;
    ASSERT_TRUE(cache.Activate(file, table));
    ASSERT_TRUE(cache.WriteToDB(*Item("before"), true, false));
    const std::string shm = file + "-shm";
    ASSERT_TRUE(HoldsRecordLock(shm)) << "an open cache holds its shared index";
    ASSERT_TRUE(HoldsRecordLock(file));

    TFolderTree tree;
    QAbstractFileIconProvider* icons = tree.Model()->iconProvider();
    ASSERT_NE(icons, nullptr);
    for (const auto& entry : fs::directory_iterator(dir)) {
      const QFileInfo info(QString::fromStdString(entry.path().string()));
      icons->icon(info);
      icons->type(info);
    }
    // Without its locks the road below ends in a bus error: it is taken only with them.
    ASSERT_TRUE(HoldsRecordLock(shm)) << "the shared index is still locked";
    ASSERT_TRUE(HoldsRecordLock(file)) << "the cache file is still locked";

    // Another program writes into the cache while this one does.
    QProcess child;
    child.start(THUMBS_CACHE_WRITER, {QString::fromStdString(file), QString::fromStdString(table), "child-", "100"});
    ASSERT_TRUE(child.waitForStarted());
    int failures = 0;
    for (int i = 0; i < 100; ++i)
      if (!cache.WriteToDB(*Item("parent-" + std::to_string(i), 64, 48), true, false)) ++failures;
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_EQ(failures, 0);
  }
  TThumbsCache again;
  ASSERT_TRUE(again.Activate(file, table));
  EXPECT_EQ(again.RowCount(), 201) << "both programs' rows are kept";
  TRawDb raw(file);
  EXPECT_EQ(raw.One("PRAGMA integrity_check"), "ok");
}

}  // namespace

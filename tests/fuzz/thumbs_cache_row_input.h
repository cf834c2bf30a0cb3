#pragma once
// A fuzz input as a row of the thumbnail cache: its fields, each of any type
// SQLite stores, and its thumbnail blob, read back the way the loader reads a
// cached row. Shared by the fuzz target and the test that replays its inputs.
//
// Input: for each of ThumbSize, Picture_Width, Picture_Height, ExifFileDate,
// ExifXPTitle, ExifXPAuthor, ExifXPComments, Picture_Res a type byte (mod 5:
// null, integer, double, text, blob), a length byte (mod 32) and that many
// bytes (integers and doubles from their first eight); the rest is "Thumb".
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "browser/thumb_item.h"
#include "browser/thumbs_cache.h"

namespace fuzzrow {

inline TThumbsCache& Cache() {
  static TThumbsCache* cache = [] {
    auto* c = new TThumbsCache;
    c->Activate(":memory:", "T");
    return c;
  }();
  return *cache;
}

// Stores the input as the one row of key "k" and reads it into item; the
// result is ReadFromDB's. False also when the row could not be stored.
inline bool ReadRow(const uint8_t* data, size_t size, TThumb& item) {
  TThumbsCache& cache = Cache();
  sqlite3* db = cache.Handle();
  if (!db || !cache.TableOpen()) return false;
  sqlite3_exec(db, "DELETE FROM T", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO T (DBKind, DBVersion, IDString, ThumbSize, Picture_Width, Picture_Height, "
                         "ExifFileDate, ExifXPTitle, ExifXPAuthor, ExifXPComments, Picture_Res, Thumb) "
                         "VALUES ('TThumbBrowser DB', 2.0, 'k', ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         -1, &s, nullptr) != SQLITE_OK)
    return false;
  size_t at = 0;
  for (int field = 1; field <= 8; ++field) {
    const int type = at < size ? data[at++] % 5 : 0;
    const size_t want = at < size ? data[at++] % 32 : 0;
    const size_t n = std::min(want, size - at);
    const uint8_t* p = data + at;
    at += n;
    int64_t i = 0;
    double d = 0;
    std::memcpy(&i, p, std::min<size_t>(n, 8));
    std::memcpy(&d, p, std::min<size_t>(n, 8));
    switch (type) {
      case 0: sqlite3_bind_null(s, field); break;
      case 1: sqlite3_bind_int64(s, field, i); break;
      case 2: sqlite3_bind_double(s, field, d); break;
      case 3: sqlite3_bind_text(s, field, reinterpret_cast<const char*>(p), int(n), SQLITE_TRANSIENT); break;
      default: sqlite3_bind_blob(s, field, p, int(n), SQLITE_TRANSIENT); break;
    }
  }
  sqlite3_bind_blob(s, 9, data + at, int(size - at), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) return false;
  item.FIDString = "K";
  if (cache.LookupThumb(item).Rec == 0) return false;
  return cache.ReadFromDB(item);
}

// What holds for every input: a row read gives a picture no larger than a
// thumbnail can be; a row not read leaves no picture.
inline bool Sound(bool read, TThumb& item) {
  if (!read) return item.FPicture->IsEmpty();
  return !item.FPicture->IsEmpty() && item.FPicture->GetWidth() <= kMaxCachedThumbEdge &&
         item.FPicture->GetHeight() <= kMaxCachedThumbEdge;
}

}  // namespace fuzzrow

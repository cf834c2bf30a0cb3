#pragma once
// TStringList: the list of text lines the program passes around, with the
// behaviour its callers rely on.
//
// - Comparisons (IndexOf, Find, Sort, Sorted, duplicates) ignore letter case
//   unless CaseSensitive is set; see CompareText.
// - Text and SaveToFile end every line with CR LF, as the program's text
//   files are written; SetText and LoadFromFile take CR LF, LF or CR alone,
//   and LoadFromFile drops a leading UTF-8 byte order mark.
// - An index outside 0..Count()-1 raises EStringListError
//   "List index out of bounds (<index>)".
// - Lines of the form "name=value" can be read by name (Names, Values).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

// Compares two texts without regard to letter case (ASCII folding, and
// Unicode case folding when either holds UTF-8 beyond ASCII): < 0, 0 or > 0.
int CompareText(std::string_view a, std::string_view b);
inline bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }
// Sorts without regard to letter case (exchange sort, so texts that differ
// only in case keep the order it leaves them in).
void SortStringsByText(std::vector<std::string>& list);

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
 public:
  TStringList() = default;

  int Count() const { return int(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }

  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  // Replaces a line; refused on a sorted list (the order would break).
  void Put(int index, const std::string& s);

  // Appends (on a sorted list: inserts in order, Duplicates deciding about an
  // equal line). Returns the line's index (the existing one when ignored).
  int Add(const std::string& s);
  void AddStrings(const TStringList& other);
  // Refused on a sorted list.
  void Insert(int index, const std::string& s);
  void Delete(int index);
  void Clear() { items_.clear(); }
  void Exchange(int a, int b);
  void Move(int from, int to);

  // The first line equal to s, or -1.
  int IndexOf(std::string_view s) const;
  // Binary search on a sorted list: true when found; index gets the position
  // of the first equal line, or where s would go.
  bool Find(std::string_view s, int& index) const;
  // Stable sort by CompareText (or byte order when CaseSensitive).
  void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);  // sorts when switched on
  TDuplicates Duplicates = dupIgnore;
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);

  // Kept for callers that bracket many changes; the list has no change event.
  void BeginUpdate() { ++updating_; }
  void EndUpdate() { if (updating_ > 0) --updating_; }

  std::string Text() const;  // every line followed by CR LF
  void SetText(std::string_view text);

  // "name=value" lines: the part before the first "=" (empty when none), the
  // part after it, and the value of the first line with that name ("" when
  // none). SetValue replaces that line, appends one, or deletes it for "".
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  int IndexOfName(std::string_view name) const;
  std::string Values(std::string_view name) const;
  void SetValue(std::string_view name, const std::string& value);

  // Throws EFOpenError / EFCreateError. Saving writes a temporary file beside
  // the target and renames it, so a failed save leaves the old file whole.
  void LoadFromFile(const std::filesystem::path& file);
  void SaveToFile(const std::filesystem::path& file) const;

  const std::vector<std::string>& Items() const { return items_; }
  std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
  std::vector<std::string>::const_iterator end() const { return items_.end(); }

 private:
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int index) const;
  void CheckUnsorted() const;

  std::vector<std::string> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  int updating_ = 0;
};

// TStringList of string_list.h.
#include "platform/string_list.h"

#include <QString>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/safe_file.h"

int CompareText(std::string_view a, std::string_view b) {
  // Texts made only of ASCII bytes take the byte loop below; any byte of 0x80 or more sends both
  // texts through QString, whose comparison ignores case beyond ASCII as well.
  auto ascii = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  if (!ascii(a) || !ascii(b)) {
    QString qa = QString::fromUtf8(a.data(), qsizetype(a.size()));
    QString qb = QString::fromUtf8(b.data(), qsizetype(b.size()));
    int c = qa.compare(qb, Qt::CaseInsensitive);
    // QString::compare may return any magnitude; it is narrowed to -1, 0 or 1 like the loop's
    // result.
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only A to Z fold: "abc" against "ABD" meets c and d at the third byte and gives -1.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first, so "ab" < "abc".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  if (caseSensitive_) {
    // In byte order "B" sorts before "a".
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return CompareText(a, b);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckUnsorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index);
  return items_[size_t(index)];
}

void TStringList::Put(int index, const std::string& s) {
  CheckUnsorted();
  CheckIndex(index);
  items_[size_t(index)] = s;
}

int TStringList::Add(const std::string& s) {
  if (!sorted_) {
    items_.push_back(s);
    return Count() - 1;
  }
  int index;
  // Find leaves index at the first equal line or at the insertion point, so a line without an
  // equal goes straight in there.
  if (Find(s, index)) {
    if (Duplicates == dupIgnore) return index;
    if (Duplicates == dupError) throw EStringListError("String list does not allow duplicates");
    // dupAccept: after the equal lines already there, keeping insertion order.
    while (index < Count() && Compare(items_[size_t(index)], s) == 0) ++index;
  }
  items_.insert(items_.begin() + index, s);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  const std::vector<std::string> copy = other.items_;  // other may be this list
  for (const std::string& s : copy) Add(s);
}

void TStringList::Insert(int index, const std::string& s) {
  CheckUnsorted();
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(items_[size_t(a)], items_[size_t(b)]);
}

void TStringList::Move(int from, int to) {
  // Moving a line onto itself changes nothing and is allowed even on a sorted list; the index is
  // still checked.
  if (from == to) {
    CheckIndex(from);
    return;
  }
  CheckUnsorted();
  CheckIndex(from);
  CheckIndex(to);
  std::string s = std::move(items_[size_t(from)]);
  // After the erase, the line is inserted at `to` in the shorter list, so it ends at index to: [a,
  // b, c] with Move(0, 2) gives [b, c, a].
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(s));
}

int TStringList::IndexOf(std::string_view s) const {
  // The binary search is used only when sorted; an unsorted list is scanned in order, so the first
  // equal line wins.
  if (sorted_) {
    int index;
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(items_[size_t(i)], s) == 0) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  // lower_bound is valid only because a sorted list is kept in Compare order; it lands on the
  // first line not less than s.
  auto it = std::lower_bound(items_.begin(), items_.end(), s,
                             [this](const std::string& item, std::string_view key) { return Compare(item, key) < 0; });
  index = int(it - items_.begin());
  return it != items_.end() && Compare(*it, s) == 0;
}

void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

void TStringList::SetSorted(bool value) {
  // Switching off keeps the current order; switching on sorts once, and Add then keeps the list in
  // order.
  if (value && !sorted_) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  // Case handling changes the order, so a sorted list is sorted again: ["a", "B"] becomes ["B",
  // "a"] when case-sensitive.
  if (sorted_) Sort();
}

std::string TStringList::Text() const {
  // An empty list gives an empty text; a single empty line gives CR LF alone.
  std::string out;
  for (const std::string& s : items_) {
    out += s;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // CR LF counts as one break and a lone CR or LF as one each, so a CR LF LF b gives a, an empty
    // line and b; a break at the very end adds no empty line.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  if (sorted_) {
    // On a sorted list each line goes through Add, so Duplicates applies and an ignored duplicate
    // is dropped.
    for (const std::string& s : lines) Add(s);
  } else {
    items_ = std::move(lines);
  }
}

std::string TStringList::Names(int index) const {
  const std::string& s = (*this)[index];
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& s = (*this)[index];
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = items_[size_t(i)];
    size_t eq = s.find('=');
    // Lines without "=" never match; only the part before the first "=" is compared, through
    // Compare, so case is ignored unless CaseSensitive, and the first match wins.
    if (eq != std::string::npos && Compare(std::string_view(s).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, const std::string& value) {
  int i = IndexOfName(name);
  std::string line = std::string(name) + "=" + value;
  // An empty value removes the line instead of storing "name=".
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i < 0) {
    Add(line);
  } else if (sorted_) {
    // A sorted list refuses Put, so the line is deleted and added again, which lands it in order.
    Delete(i);
    Add(line);
  } else {
    items_[size_t(i)] = line;
  }
}

void TStringList::LoadFromFile(const std::filesystem::path& file) {
  std::error_code ec;
  std::ifstream in;
  // A directory is never opened and so reports as EFOpenError, like a missing file; the error_code
  // keeps is_directory from throwing.
  if (!std::filesystem::is_directory(file, ec)) in.open(file, std::ios::binary);
  if (!in.is_open()) throw EFOpenError("Cannot open file \"" + file.string() + "\"");
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that left the stream bad is reported like a failed open.
  if (in.bad()) throw EFOpenError("Cannot open file \"" + file.string() + "\"");
  std::string_view text(data);
  // Only a leading UTF-8 byte order mark is dropped; all other bytes are kept as they are.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  SetText(text);
}

void TStringList::SaveToFile(const std::filesystem::path& file) const {
  SaveFileSafely(file, Text());
}

void SortStringsByText(std::vector<std::string>& list) {
  const size_t n = list.size();
  // Pass i compares position i with each later line, starting from the end, and swaps when i's
  // text is greater: for [c, a, b], j=2 swaps c and b and j=1 swaps b and a, giving [a, b, c]
  // after the first pass; each comparison converts both strings to QString again.
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j)
      if (QString::fromStdString(list[i]).compare(QString::fromStdString(list[j]), Qt::CaseInsensitive) > 0)
        std::swap(list[i], list[j]);
}

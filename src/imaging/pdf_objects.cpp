// PDF values and their syntax.
#include "imaging/pdf_objects.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/streams.h"

void PDFWriteText(TStream& stream, const std::string& text) {
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void PDFWriteLine(TStream& stream, const std::string& text) {
  PDFWriteText(stream, text);
  // A single line feed, never CR LF as WriteLineCRLF writes.
  PDFWriteText(stream, "\n");
}

std::string PDFNumberText(double value) {
  // NaN and infinities print as "0", and so does negative zero, since -0.0 == 0.
  if (!std::isfinite(value) || value == 0) return "0";
  // 15 significant digits as d.dddddddddddddde[+-]x, then laid out without exponent.
  char buf[64];
  // Precision 14 gives one digit before the point and 14 after, 15 significant digits rounded,
  // e.g. 1234.5 becomes "1.23450000000000e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  }
  const size_t e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  // Dropping the point: "123450000000000" with exponent 3; trailing zeros then leave "12345".
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);  // 15 digits
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  // For 1234.5, pointAfter is 4, below the 5 digits, so the last branch gives "1234.5".
  const int pointAfter = exponent + 1;  // digits before the decimal point
  if (pointAfter <= 0) {
    // e.g. 0.00125: exponent -3, pointAfter -2, digits "125", giving "0." + "00" + "125".
    out = "0." + std::string(static_cast<size_t>(-pointAfter), '0') + digits;
  } else if (pointAfter >= static_cast<int>(digits.size())) {
    // e.g. 612: pointAfter 3 equals the digit count, no zeros added; 1e20 gives "1" and 20 zeros,
    // as there is never an exponent.
    out = digits + std::string(static_cast<size_t>(pointAfter) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(pointAfter)) + "." + digits.substr(static_cast<size_t>(pointAfter));
  }
  return negative ? "-" + out : out;
}

// Only the eight listed bytes are escaped; other bytes, NUL and bytes above 127 included, are
// copied raw.
std::string PDFStringText(const std::string& value) {
  std::string out = "(";
  for (char c : value) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '(': out += "\\("; break;
      case ')': out += "\\)"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back(')');
  return out;
}

std::string PDFNameText(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned value makes bytes above 127 compare as 128..255, so they are escaped too; a
    // space becomes "#20".
    if (u < '!' || u > '~') {
      out.push_back('#');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// ---------------------------------------------------------------- objects

void TIEPDFObject::RecordPosition(TStream& stream) { Position = stream.Position(); }

void TIEPDFRefObject::Write(TStream& stream) {
  // Position thus holds the offset of the object's latest write, inline writes included.
  RecordPosition(stream);
  PDFWriteText(stream, std::to_string(Number) + " " + std::to_string(Generation) + " R");
}

void TIEPDFNumericObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, PDFNumberText(Value));
}

void TIEPDFBooleanObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, Value ? "true" : "false");
}

void TIEPDFStringObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, PDFStringText(Value));
}

void TIEPDFNameObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, PDFNameText(Name));
}

TIEPDFArrayObject::~TIEPDFArrayObject() {
  // Null items are skipped; NotOwned ones are left to their owner, such as the object list.
  for (auto it = Items.rbegin(); it != Items.rend(); ++it)
    if (*it != nullptr && !(*it)->NotOwned) delete *it;
}

void TIEPDFArrayObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, "[");
  // Each item is followed by a space, the last included, e.g. "[0 0 612 792 ]"; items must not be
  // null here, unlike in the destructor.
  for (TIEPDFObject* item : Items) {
    item->Write(stream);
    PDFWriteText(stream, " ");
  }
  PDFWriteText(stream, "]");
}

TIEPDFDictionaryObject::~TIEPDFDictionaryObject() {
  for (auto it = Entries.rbegin(); it != Entries.rend(); ++it)
    if (it->second != nullptr && !it->second->NotOwned) delete it->second;
}

TIEPDFObject* TIEPDFDictionaryObject::Find(const std::string& key) const {
  // Linear search for the first match, so a duplicate appended later by Add is hidden from Find
  // and Set but still written.
  for (const auto& [k, v] : Entries)
    if (k == key) return v;
  return nullptr;
}

void TIEPDFDictionaryObject::Set(const std::string& key, TIEPDFObject* value) {
  for (auto& [k, v] : Entries) {
    if (k == key) {
      // Skips the delete when the same pointer is set again, which would leave the entry pointing
      // at freed memory.
      if (v != nullptr && v != value && !v->NotOwned) delete v;
      v = value;
      return;
    }
  }
  Entries.emplace_back(key, value);
}

void TIEPDFDictionaryObject::Write(TStream& stream) {
  RecordPosition(stream);
  PDFWriteText(stream, "<< ");
  for (const auto& [key, value] : Entries) {
    // The key goes out raw, not through PDFNameText; each entry ends with a line feed, so ">>"
    // starts a new line.
    PDFWriteText(stream, "/" + key + " ");
    value->Write(stream);
    PDFWriteText(stream, "\n");
  }
  PDFWriteText(stream, ">>");
}

TIEPDFStreamObject::TIEPDFStreamObject() : Dictionary(new TIEPDFDictionaryObject) {
  // Length exists from construction so that Write's Set replaces it in place rather than appending
  // a second entry.
  Dictionary->Add("Length", new TIEPDFNumericObject(0));
}

TIEPDFStreamObject::TIEPDFStreamObject(const void* data, int32_t length) : TIEPDFStreamObject() {
  // Null data or a length of 0 or less leaves Data empty.
  if (data != nullptr && length > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    Data.assign(p, p + length);
  }
}

TIEPDFStreamObject::~TIEPDFStreamObject() { delete Dictionary; }

void TIEPDFStreamObject::Write(TStream& stream) {
  RecordPosition(stream);
  // Refreshed on each Write from the current Data size, so Data may change up to writing; Set
  // frees the previous numeric object.
  Dictionary->Set("Length", new TIEPDFNumericObject(static_cast<double>(Data.size())));
  Dictionary->Write(stream);
  PDFWriteText(stream, "\n");
  PDFWriteText(stream, "stream\n");
  if (!Data.empty()) stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  PDFWriteText(stream, "\n");
  PDFWriteText(stream, "endstream");
}

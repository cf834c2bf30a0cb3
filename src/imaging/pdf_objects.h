#pragma once
// The PDF object model: numbers, booleans, strings, names, references, arrays,
// dictionaries and streams, each writing its own syntax to a stream.
//
// Ownership: an array or a dictionary owns the objects it holds and frees them
// (last first) unless their NotOwned flag is set; the document writer sets that
// flag on objects that an object list (pdf_frame.h) owns and a container also
// holds. A stream object owns its dictionary and its data.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TStream;

class TIEPDFObject {
 public:
  virtual ~TIEPDFObject() = default;
  TIEPDFObject(const TIEPDFObject&) = delete;
  TIEPDFObject& operator=(const TIEPDFObject&) = delete;

  // Writes the object's syntax; first records the stream position. Short
  // writes throw EWriteError.
  virtual void Write(TStream& stream) = 0;

  int32_t ObjectNumber = 0;  // 0 until listed, then the 1-based position in the list
  int64_t Position = 0;      // where the object was last written (its "n 0 obj" line when listed)
  bool NotOwned = false;     // containers holding it do not free it

 protected:
  TIEPDFObject() = default;
  void RecordPosition(TStream& stream);
};

class TIEPDFRefObject : public TIEPDFObject {
 public:
  TIEPDFRefObject(int32_t number, int32_t generation) : Number(number), Generation(generation) {}
  void Write(TStream& stream) override;
  int32_t Number;
  int32_t Generation;
};

class TIEPDFNumericObject : public TIEPDFObject {
 public:
  explicit TIEPDFNumericObject(double value) : Value(value) {}
  void Write(TStream& stream) override;
  double Value;
};

class TIEPDFBooleanObject : public TIEPDFObject {
 public:
  explicit TIEPDFBooleanObject(bool value) : Value(value) {}
  void Write(TStream& stream) override;
  bool Value;
};

class TIEPDFStringObject : public TIEPDFObject {
 public:
  explicit TIEPDFStringObject(std::string value) : Value(std::move(value)) {}
  void Write(TStream& stream) override;
  std::string Value;  // bytes
};

class TIEPDFNameObject : public TIEPDFObject {
 public:
  explicit TIEPDFNameObject(std::string name) : Name(std::move(name)) {}
  void Write(TStream& stream) override;
  std::string Name;  // bytes, without the "/"
};

class TIEPDFArrayObject : public TIEPDFObject {
 public:
  TIEPDFArrayObject() = default;
  ~TIEPDFArrayObject() override;
  void Write(TStream& stream) override;
  // Appends an item (owned unless its NotOwned flag is set); returns it.
  template <typename T>
  T* Add(T* item) {
    Items.push_back(item);
    return item;
  }
  std::vector<TIEPDFObject*> Items;
};

class TIEPDFDictionaryObject : public TIEPDFObject {
 public:
  TIEPDFDictionaryObject() = default;
  ~TIEPDFDictionaryObject() override;
  void Write(TStream& stream) override;
  // Appends an entry (keys are not checked for duplicates; a key is written
  // as "/" and its bytes as they stand, so it must be a plain name); the
  // value is owned unless its NotOwned flag is set. Returns the value.
  template <typename T>
  T* Add(std::string key, T* value) {
    Entries.emplace_back(std::move(key), value);
    return value;
  }
  // The value of the first entry with the key, nullptr when there is none.
  TIEPDFObject* Find(const std::string& key) const;
  // Replaces the value of the first entry with the key (freeing the old value
  // when owned) or appends the entry.
  void Set(const std::string& key, TIEPDFObject* value);
  std::vector<std::pair<std::string, TIEPDFObject*>> Entries;
};

class TIEPDFStreamObject : public TIEPDFObject {
 public:
  // No data, a dictionary holding "Length" -> 0.
  TIEPDFStreamObject();
  // A copy of the block.
  TIEPDFStreamObject(const void* data, int32_t length);
  static TIEPDFStreamObject* CreateFromData(const void* data, int32_t length) {
    return new TIEPDFStreamObject(data, length);
  }
  ~TIEPDFStreamObject() override;
  // "Length" becomes the data length, then the dictionary, "stream", the data
  // and "endstream".
  void Write(TStream& stream) override;
  std::vector<uint8_t> Data;
  TIEPDFDictionaryObject* Dictionary;
};

// Text forms. Numbers: up to 15 significant digits, no exponent, no trailing
// zeros, "." whatever the locale ("612", "0.5", "-1.25"). Strings: "(" + the
// bytes with \b \t \n \f \r ( ) \ escaped + ")". Names: "/" + the bytes, those
// outside "!".."~" written as "#" and two hex digits.
std::string PDFNumberText(double value);
std::string PDFStringText(const std::string& value);
std::string PDFNameText(const std::string& name);

// Writes text; a short write throws EWriteError.
void PDFWriteText(TStream& stream, const std::string& text);
// Writes text and a line feed.
void PDFWriteLine(TStream& stream, const std::string& text);

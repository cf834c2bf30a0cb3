// The PDF object model, the file frame and the PostScript encoders.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "imaging/pdf_frame.h"
#include "imaging/pdf_objects.h"
#include "imaging/ps_encoders.h"
#include "platform/streams.h"

namespace {

// Serialises one object into a memory stream and returns exactly the bytes it wrote.
std::string Written(TIEPDFObject& obj) {
  TMemoryStream s;
  obj.Write(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string Text(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Strings escape parentheses, backslashes and control characters; names hex-code each byte outside
// "!".."~", a space becoming #20; numbers are written without an exponent or trailing zeros, and
// 0.1 + 0.2 still prints as 0.3.
TEST(PDFObjects, ScalarsAndNames) {
  struct Case {
    TIEPDFObject* obj;
    std::string text;
  } cases[] = {
      {new TIEPDFStringObject("a(b)c\\d"), "(a\\(b\\)c\\\\d)"},
      {new TIEPDFStringObject("\b\t\n\f\r x"), "(\\b\\t\\n\\f\\r x)"},
      {new TIEPDFNameObject("Image 1"), "/Image#201"},
      {new TIEPDFNameObject("A\x7F\x80~!"), "/A#7F#80~!"},
      // Only bytes outside "!".."~" are written as "#" and two hex digits.
      {new TIEPDFNameObject("a#b/c(d)%"), "/a#b/c(d)%"},
      {new TIEPDFRefObject(12, 0), "12 0 R"},
      {new TIEPDFBooleanObject(true), "true"},
      {new TIEPDFBooleanObject(false), "false"},
      {new TIEPDFNumericObject(612), "612"},
      {new TIEPDFNumericObject(0.5), "0.5"},
      {new TIEPDFNumericObject(0), "0"},
      {new TIEPDFNumericObject(-2.25), "-2.25"},
      {new TIEPDFNumericObject(1e-7), "0.0000001"},
      {new TIEPDFNumericObject(1.5e16), "15000000000000000"},
      {new TIEPDFNumericObject(0.1 + 0.2), "0.3"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Written(*c.obj), c.text);
    delete c.obj;
  }
  // Checks that the literal spells what is meant: 2 delimiters, 7 characters and 3 escaping
  // backslashes make 12.
  ASSERT_EQ(std::string("(a\\(b\\)c\\\\d)").size(), 12u);
}

TEST(PDFObjects, NumbersIgnoreTheLocale) {
  // Both locales use a comma as decimal separator, so number text that followed the locale would
  // print "0,5".
  for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    std::setlocale(LC_ALL, loc);
    EXPECT_EQ(PDFNumberText(0.5), "0.5") << loc;
    EXPECT_EQ(PDFNumberText(841.89), "841.89") << loc;
  }
  // The "C" locale is restored so later tests are not affected.
  std::setlocale(LC_ALL, "C");
}

TEST(PDFObjects, ContainersAndStreams) {
  TIEPDFDictionaryObject dict;
  dict.Add("Type", new TIEPDFNameObject("XObject"));
  auto* box = dict.Add("BBox", new TIEPDFArrayObject);
  for (double v : {0.0, 0.0, 595.0, 841.5}) box->Add(new TIEPDFNumericObject(v));
  // A key is written as it stands, not encoded like a name object.
  dict.Add("Im#1", new TIEPDFRefObject(4, 0));
  // Each array element is followed by a space, so the closing bracket comes after "841.5 ".
  EXPECT_EQ(Written(dict), "<< /Type /XObject\n/BBox [0 0 595 841.5 ]\n/Im#1 4 0 R\n>>");

  const char data[] = "q 1 0 0 1 0 0 cm Q";
  // Length is taken from the data's size when the stream is written, not when it is made.
  auto* st = TIEPDFStreamObject::CreateFromData(data, 18);
  EXPECT_EQ(Written(*st), "<< /Length 18\n>>\nstream\nq 1 0 0 1 0 0 cm Q\nendstream");
  st->Data.resize(3);
  EXPECT_EQ(Written(*st), "<< /Length 3\n>>\nstream\nq 1\nendstream") << "Length follows the data";
  // After two writes the dictionary still holds one entry, so Length is replaced in place rather
  // than added again.
  EXPECT_EQ(st->Dictionary->Entries.size(), 1u);
  delete st;

  TIEPDFStreamObject empty;
  // An empty stream still writes a line break after "stream" and before "endstream".
  EXPECT_EQ(Written(empty), "<< /Length 0\n>>\nstream\n\nendstream");
}

TEST(PDFObjects, WriteRecordsThePosition) {
  TMemoryStream s;
  s.Write("12345", 5);
  TIEPDFNumericObject n(3);
  n.Write(s);
  // Position is the stream offset where the object starts, here 5, just after the five bytes
  // already there.
  EXPECT_EQ(n.Position, 5);
}

// Counts destructions, to check who frees what.
struct Counted : TIEPDFBooleanObject {
  explicit Counted(int* counter) : TIEPDFBooleanObject(true), counter_(counter) {}
  // Every destruction is counted, so double or missing frees change the total.
  ~Counted() override { ++*counter_; }
  int* counter_;
};

TEST(PDFObjects, ContainersFreeOnlyWhatTheyOwn) {
  int freed = 0;
  Counted* shared = new Counted(&freed);
  // Marked as not owned, the array and dictionary holding it must not free it; only the list does.
  shared->NotOwned = true;
  {
    TIEPDFObjectList list;
    PDFAddObject(list, shared);
    auto* arr = PDFAddObject(list, new TIEPDFArrayObject);
    arr->Add(shared);
    arr->Add(new Counted(&freed));
    auto* dict = PDFAddObject(list, new TIEPDFDictionaryObject);
    dict->Add("S", shared);
    dict->Add("T", new Counted(&freed));
    // A list without a catalog numbers its objects 1, 2, 3 in the order they are added.
    EXPECT_EQ(shared->ObjectNumber, 1);
    EXPECT_EQ(arr->ObjectNumber, 2);
    EXPECT_EQ(dict->ObjectNumber, 3);
  }
  EXPECT_EQ(freed, 3) << "each object freed once: two by their containers, the shared one by the list";
}

TEST(PDFFrame, DocumentStructureAndCrossReferences) {
  TIEPDFObjectList list;
  TIEPDFPageList pages;
  // Numbering runs catalog 1, resources 2, contents 3, page 4, page tree 5, info 6.
  TIEPDFDictionaryObject* catalog = PDFCreateCatalog(list);
  auto* resources = PDFAddObject(list, new TIEPDFDictionaryObject);
  auto* contents = PDFAddObject(list, TIEPDFStreamObject::CreateFromData("0 0 m", 5));
  auto* media = new TIEPDFArrayObject;
  for (double v : {0.0, 0.0, 200.0, 100.0}) media->Add(new TIEPDFNumericObject(v));
  TIEPDFDictionaryObject* page = PDFCreatePage(list, pages, resources, contents->ObjectNumber, media);
  TIEPDFDictionaryObject* tree = PDFCreatePages(list, pages);
  auto* info = PDFAddObject(list, new TIEPDFDictionaryObject);
  info->Add("Producer", new TIEPDFStringObject("test"));

  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(page->ObjectNumber, 4);
  EXPECT_EQ(tree->ObjectNumber, 5);
  // The page's Parent and the catalog's Pages point to object 5, made only after them by
  // PDFCreatePages.
  EXPECT_EQ(Written(*page), "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 200 100 ]\n/Contents 3 0 R\n/Parent 5 0 R\n>>");
  EXPECT_EQ(Written(*tree), "<< /Type /Pages\n/Kids [4 0 R ]\n/Count 1\n>>");
  EXPECT_EQ(Written(*catalog), "<< /Type /Catalog\n/Pages 5 0 R\n>>");

  TMemoryStream s;
  PDFWriteHeader(s);
  // The second line is a comment of bytes above 127, marking the file as binary.
  EXPECT_EQ(Text(s), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  PDFWriteObjects(s, list);
  // The cross-reference table starts right after the last object, and startxref must name this
  // offset.
  const int64_t xref = s.Position();
  PDFWriteXRefTrailer(s, list, *info);
  const std::string all = Text(s);

  // Every recorded offset points at "n 0 obj".
  for (TIEPDFObject* obj : list) {
    const std::string head = std::to_string(obj->ObjectNumber) + " 0 obj\n";
    EXPECT_EQ(all.substr(static_cast<size_t>(obj->Position), head.size()), head);
  }
  const std::string tail = all.substr(static_cast<size_t>(xref));
  // One section from object 0 with 7 entries: the free entry 0 plus the six objects, each offset
  // padded to 10 digits.
  std::string expected = "xref\n0 7\n0000000000 65535 f \n";
  for (TIEPDFObject* obj : list) {
    std::string off = std::to_string(obj->Position);
    expected += std::string(10 - off.size(), '0') + off + " 00000 n \n";
  }
  expected += "trailer\n<< /Size 7\n/Root 1 0 R\n/Info 6 0 R\n>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  EXPECT_EQ(tail, expected);
  // Every cross-reference entry is exactly 20 bytes, its line break included.
  EXPECT_EQ(std::string("0000000000 65535 f \n").size(), 20u);
}

// ---------------------------------------------------------------- encoders

std::string A85(const std::vector<uint8_t>& bytes, int* counter = nullptr) {
  // The output is sized by the bound; the encoder advances src and dst through their references,
  // so both are checked against its result.
  std::string out(static_cast<size_t>(ASCII85EncodedBound(static_cast<int64_t>(bytes.size()))), '\0');
  const uint8_t* src = bytes.data();
  char* dst = out.data();
  int localCounter = 0;
  const int n = ASCII85EncodeBuffer(src, static_cast<int>(bytes.size()), dst, counter ? *counter : localCounter);
  EXPECT_EQ(dst - out.data(), n) << "result counts every character written";
  EXPECT_EQ(src, bytes.data() + bytes.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

// An independent decoder for the ASCII base-85 filter.
std::vector<uint8_t> A85Decode(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t v = 0;
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "~" begins the "~>" end marker.
    if (c == '~') break;
    if (c == '\r' || c == '\n') continue;
    // "z" stands for four zero bytes, but only at the start of a group.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    // Each character is a digit 0..84 counted from "!", code 33.
    v = v * 85 + uint32_t(c - 33);
    if (++n == 5) {
      for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
      v = 0;
      n = 0;
    }
  }
  // A partial group of n characters holds n - 1 bytes; it is padded with the top digit 84 before
  // its bytes are read, so "!!" decodes to the single byte 0.
  if (n > 0) {
    const int got = n - 1;
    for (int k = n; k < 5; ++k) v = v * 85 + 84;
    for (int k = 0; k < got; ++k) out.push_back(uint8_t(v >> (8 * (3 - k))));
  }
  return out;
}

TEST(PSEncoders, ASCII85Cases) {
  // "Man " giving "9jqo^" is the standard base-85 example; every result ends with "~>" and CR LF.
  EXPECT_EQ(A85({0, 0, 0, 0}), "z~>\r\n");
  EXPECT_EQ(A85({0}), "!!~>\r\n") << "a partial group is never z";
  EXPECT_EQ(A85({0, 0, 0, 0, 0}), "z!!~>\r\n");
  EXPECT_EQ(A85({'M', 'a', 'n', ' '}), "9jqo^~>\r\n");

  // 80 bytes of 255 make 20 groups "s8W-!": 15 groups fill a 75-character line, then a break and
  // the last 5.
  std::string all255 = A85(std::vector<uint8_t>(80, 255));
  std::string line(75, ' ');
  for (int g = 0; g < 15; ++g) line.replace(size_t(g) * 5, 5, "s8W-!");
  std::string rest;
  for (int g = 0; g < 5; ++g) rest += "s8W-!";
  EXPECT_EQ(all255, line + "\r\n" + rest + "~>\r\n");
}

TEST(PSEncoders, ASCII85LineCounterCarriesOver) {
  int counter = 72;
  // The group takes the counter from 72 to 77, past 75, so a line break follows it and the counter
  // ends at 0.
  EXPECT_EQ(A85({1, 2, 3, 4}, &counter), std::string("!<N?+") + "\r\n~>\r\n");
  EXPECT_EQ(counter, 0);
}

TEST(PSEncoders, ASCII85RoundTrips) {
  for (int len : {1, 2, 3, 4, 5, 7, 64, 301}) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < len; ++i) bytes.push_back(uint8_t((i * 97 + 13) ^ (i % 5 == 0 ? 0 : 0xA5)));
    // Bytes 4..7 form an aligned all-zero group, so every longer case also goes through "z".
    if (len > 8) std::fill(bytes.begin() + 4, bytes.begin() + 8, 0);
    EXPECT_EQ(A85Decode(A85(bytes)), bytes) << "length " << len;
  }
}

std::vector<uint8_t> RLE(const std::vector<uint8_t>& bytes) {
  const auto bound = RLEEncodePSBound(static_cast<int64_t>(bytes.size()));
  // The 16 extra bytes are filled with 0xEE so a write past the returned length shows up.
  std::vector<uint8_t> out(static_cast<size_t>(bound) + 16, 0xEE);
  const int n = RLEEncodePS(bytes.data(), static_cast<int>(bytes.size()), out.data());
  EXPECT_LE(n, bound);
  for (size_t i = size_t(n); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the result at " << i;
  out.resize(static_cast<size_t>(n));
  return out;
}

// An independent RunLengthDecode.
std::vector<uint8_t> RLEDecode(const std::vector<uint8_t>& code) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < code.size();) {
    // A length byte below 128 is followed by len + 1 literal bytes, one above 128 by a byte
    // repeated 257 - len times, and 128 ends the data.
    const int len = code[i++];
    if (len == 128) break;
    if (len < 128) {
      out.insert(out.end(), code.begin() + long(i), code.begin() + long(i) + len + 1);
      i += size_t(len) + 1;
    } else {
      out.insert(out.end(), size_t(257 - len), code[i++]);
    }
  }
  return out;
}

TEST(PSEncoders, RunLengthCases) {
  // 1, 2, 3 go out as one literal of three (2 then the bytes); the two remaining 3s as a run of
  // 257 - 255 = 2; then a literal of one 4 and the end marker.
  EXPECT_EQ(RLE({1, 2, 3, 3, 3, 4}), (std::vector<uint8_t>{2, 1, 2, 3, 255, 3, 0, 4, 128}));
  // 300 = 128 + 128 + 44 sevens: 129 gives 257 - 129 = 128, and 213 gives 44.
  EXPECT_EQ(RLE(std::vector<uint8_t>(300, 7)), (std::vector<uint8_t>{129, 7, 129, 7, 213, 7, 128}));
  EXPECT_EQ(RLE({}), (std::vector<uint8_t>{128}));
  EXPECT_EQ(RLE({9}), (std::vector<uint8_t>{0, 9, 128}));
  std::vector<uint8_t> ramp(130);
  for (int i = 0; i < 130; ++i) ramp[size_t(i)] = uint8_t(i);
  auto code = RLE(ramp);
  EXPECT_EQ(code[0], 127) << "literals stop at 128 bytes";
  // Index 129 is 1 + 128, the header of the next literal, holding bytes 128 and 129: 2 bytes, so
  // 1.
  EXPECT_EQ(code[129], 1);
}

TEST(PSEncoders, RunLengthWorstCaseStaysWithinItsBound) {
  // Pairs make literal stretches of two bytes: far more than length / 128
  // extra bytes.
  std::vector<uint8_t> pairs = {0};
  for (int i = 1; i <= 200; ++i) pairs.insert(pairs.end(), {uint8_t(i), uint8_t(i)});
  const auto code = RLE(pairs);
  EXPECT_GT(code.size(), pairs.size() + pairs.size() / 128 + 2);
  EXPECT_EQ(RLEDecode(code), pairs);
  for (int seed = 1; seed < 40; ++seed) {
    std::vector<uint8_t> bytes;
    uint32_t x = uint32_t(seed);
    for (int i = 0; i < 500; ++i) {
      // Values taken modulo 2 to 5 mix short runs with literals.
      x = x * 1103515245 + 12345;
      bytes.push_back(uint8_t((x >> 16) % (seed % 4 + 2)));
    }
    EXPECT_EQ(RLEDecode(RLE(bytes)), bytes) << "seed " << seed;
  }
}

TEST(PSEncoders, ScaleToFitAndPadding) {
  struct Case {
    int w, h, mw, mh, nw, nh;
  } cases[] = {{400, 300, 200, 200, 200, 150}, {10, 1000, 500, 50, 1, 50}, {100, 50, 400, 400, 400, 200},
               {3, 3, 10, 1, 1, 1}};
  for (const auto& c : cases) {
    int nw = -1, nh = -1;
    // The aspect ratio is kept: 400 x 300 into 200 x 200 gives 200 x 150, pictures may grow (100 x
    // 50 to 400 x 200), and a side never drops below 1, as 10 x 1000 into 500 x 50 gives 1 x 50.
    ScaleToFit(c.w, c.h, c.mw, c.mh, nw, nh);
    EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " into " << c.mw << "x" << c.mh;
    EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " into " << c.mw << "x" << c.mh;
  }
  int nw = 7, nh = 8;
  // With a zero width the outputs are left untouched.
  ScaleToFit(0, 10, 5, 5, nw, nh);
  EXPECT_EQ(nw, 7);
  EXPECT_EQ(nh, 8);

  EXPECT_EQ(PadLeft("42", 5, '0'), "00042");
  // PadLeft only pads; a longer string comes back whole.
  EXPECT_EQ(PadLeft("123456", 5, '0'), "123456");
  TMemoryStream s;
  WriteLineCRLF(s, "%!PS");
  EXPECT_EQ(Text(s), "%!PS\r\n");
}

}  // namespace

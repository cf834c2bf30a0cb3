#pragma once
// TIOParamsVals: everything that travels with one picture between a file and
// the image container - size, depth, resolution, the format last read or
// written, every writer's encoding choices, the facts a reader found, and the
// picture's metadata.
//
// The named scalar fields come from io_params_table.h; each is a public member
// with its upper-case name (Params.JPEG_QUALITY). Fields that change together
// (resolutions and EXIF resolutions, the image indices, orientations,
// thumbnail flags) are written through their linked setters.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/format_registry.h"
#include "imaging/ie_types.h"
#include "platform/string_list.h"

class TStream;
class TIEBitmap;
class TImagingIO;
// Metadata holders of the image container (JPEG markers, IPTC records, TIFF
// tag directories, imaging annotations, ICC profiles). The parameters own them
// through TIEHolder, which needs their definitions only where one is created.
class TIEMarkerList;
class TIEIPTCInfoList;
class TIETagsHandler;
class TIEImagingAnnot;
class TIEICC;

// ---- LZW procedures ------------------------------------------------------------
// The GIF decoder fills output (width x height index bytes, in interlace order
// when interlaced) from the minimum-code-size byte and data sub-blocks at the
// stream's position; on an error it sets the position back to where the data
// started.
using TGIFLZWDecompressFunc = void (*)(TStream& stream, int height, int width, uint8_t* output, bool interlaced);
// The GIF encoder writes the minimum-code-size byte, the sub-blocks and the 0
// terminator for width x height index bytes of `bits` bits.
using TGIFLZWCompressFunc = void (*)(TStream& stream, int height, int width, int bits, const uint8_t* input,
                                     bool interlaced);
// The TIFF decoder gives the next decoded row of rowLength bytes of one strip,
// or nullptr. First call (state nullptr): the state is created over the
// dataSize coded bytes at data. Later calls decode the next row. data nullptr
// frees the state and returns nullptr. The row is read-only and valid until
// the next call.
using TTIFFLZWDecompressFunc = uint8_t* (*)(const uint8_t* data, int64_t dataSize, int rowLength, void*& state);
// The TIFF encoder codes one row into the strip of `state` (created on the
// first call); row nullptr finishes the strip, writes it to stream and frees
// the state. A short write to the stream sets *abortFlag (when not nullptr).
using TTIFFLZWCompressFunc = void (*)(const uint8_t* row, int rowLength, TStream& stream, void*& state,
                                      bool* abortFlag);

// The process-wide routines (nullptr until the LZW codecs register; the GIF
// and TIFF codecs treat nullptr as "LZW not available"). Defaults of the
// per-image fields of the same role.
extern TGIFLZWDecompressFunc GIFLZWDecompressProc;
extern TGIFLZWCompressFunc GIFLZWCompressProc;
extern TTIFFLZWDecompressFunc TIFFLZWDecompressProc;
extern TTIFFLZWCompressFunc TIFFLZWCompressProc;

// ---- owned metadata holder -------------------------------------------------------
// Owns one object of a type that may be incomplete where the holder is
// declared. Obtain<T>() (which needs T's definition) creates it on first use
// and records how to destroy, copy and clear it; holders without an object
// carry nothing. Copying uses T::Assign(const T&) or T::Assign(T*) when T has
// one, else assignment; clearing uses T::Clear() when present, else a fresh T.
template <class T>
class TIEHolder {
 public:
  TIEHolder() = default;
  ~TIEHolder() { Free(); }
  TIEHolder(const TIEHolder&) = delete;
  TIEHolder& operator=(const TIEHolder&) = delete;

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  template <class U = T>
  U& Obtain() {
    if (!object_) {
      ops_ = OpsFor<U>();
      object_ = ops_->create();
    }
    return *static_cast<U*>(object_);
  }
  void Free() {
    if (object_) ops_->destroy(object_);
    object_ = nullptr;
  }
  // Deep copy of source; an empty source empties this holder.
  void CopyFrom(const TIEHolder& source) {
    if (&source == this) return;
    if (!source.object_) {
      Free();
      return;
    }
    if (!object_) {
      ops_ = source.ops_;
      object_ = ops_->create();
    }
    source.ops_->assign(*object_, *source.object_);
  }
  // Empties the object's contents (nothing when there is no object).
  void ClearContents() {
    if (object_) ops_->clear(*object_);
  }

 private:
  struct Ops {
    T* (*create)();
    void (*destroy)(T*);
    void (*assign)(T&, const T&);
    void (*clear)(T&);
  };
  template <class U>
  static const Ops* OpsFor() {
    static const Ops ops{
        []() -> T* { return new U(); },
        [](T* p) { delete static_cast<U*>(p); },
        [](T& d, const T& s) {
          U& du = static_cast<U&>(d);
          const U& su = static_cast<const U&>(s);
          if constexpr (requires { du.Assign(su); })
            du.Assign(su);
          else if constexpr (requires { du.Assign(const_cast<U*>(&su)); })
            du.Assign(const_cast<U*>(&su));
          else
            du = su;
        },
        [](T& d) {
          U& du = static_cast<U&>(d);
          if constexpr (requires { du.Clear(); })
            du.Clear();
          else
            du = U();
        }};
    return &ops;
  }

  T* object_ = nullptr;
  const Ops* ops_ = nullptr;
};

// Today as days since 1899-12-30 (whole days, local time).
double IETodayDate();

// ---- the parameters --------------------------------------------------------------
struct TIEIcoSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TIEIcoSize&, const TIEIcoSize&) = default;
};

// Kinds of named fields (text forms of the access by name).
enum class TIEParamKind : uint8_t { Int, Byte, Bool, Bool01, Text, Colour, Double, Date, FormatId };
enum class TIEParamAccess : uint8_t { RW, RO, NA };

// One row of the parameter table, for callers that list the names (plug-ins,
// tests).
struct TIEParamInfo {
  const char* Name;
  TIEParamKind Kind;
  TIEParamAccess Access;
};

class TIOParamsVals {
 public:
  // The owner's attached bitmap gives the default size and its view receives
  // resolution changes; nullptr for a free-standing set.
  explicit TIOParamsVals(TImagingIO* owner = nullptr);
  ~TIOParamsVals();
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TImagingIO* Owner() const { return owner_; }

  // ---- named fields ------------------------------------------------------------
#define IE_PARAM_TYPE_Int int32_t
#define IE_PARAM_TYPE_Byte uint8_t
#define IE_PARAM_TYPE_Bool bool
#define IE_PARAM_TYPE_Bool01 bool
#define IE_PARAM_TYPE_Text std::string
#define IE_PARAM_TYPE_Colour TIERGB
#define IE_PARAM_TYPE_Double double
#define IE_PARAM_TYPE_Date double
#define IE_PARAM_TYPE_FormatId TIEFormatId
#define IE_PARAM(KIND, NAME, DEFAULT, ACCESS, SETTER, BADTEXT, RESET) IE_PARAM_TYPE_##KIND NAME = DEFAULT;
#include "imageio/io_params_table.h"
#undef IE_PARAM

  // ---- fields without a name -----------------------------------------------------
  TTIFFLZWDecompressFunc TIFF_LZWDECOMPRESS = nullptr;
  TTIFFLZWCompressFunc TIFF_LZWCOMPRESS = nullptr;
  TGIFLZWDecompressFunc GIF_LZWDECOMPRESS = nullptr;
  TGIFLZWCompressFunc GIF_LZWCOMPRESS = nullptr;
  TStringList GIF_COMMENTS;
  TStringList PNG_TEXTKEYS;
  TStringList PNG_TEXTVALUES;
  TStringList PXM_COMMENTS;
  TIEHolder<TIEMarkerList> JPEG_MARKERLIST;
  TIEHolder<TIEIPTCInfoList> IPTC_INFO;
  TIEHolder<TIEImagingAnnot> TIFF_ANNOTATIONS;
  TIEHolder<TIETagsHandler> EXIF_MAKERNOTE;
  TIEHolder<TIEICC> INPUT_ICC;
  TIEHolder<TIEICC> DEFAULT_ICC;
  std::unique_ptr<TIEBitmap> EXIF_THUMBNAIL;
  // The APP1 payload ("Exif", two zero bytes, a TIFF structure) the EXIF
  // fields were read from; empty when they were not read from one. Writers
  // patch it, so that GPS, interoperability, maker notes and tags without a
  // field survive a save.
  std::vector<uint8_t> EXIF_SOURCEBLOCK;
  std::array<double, 2> EXIF_WHITEPOINT{};
  std::array<double, 6> EXIF_PRIMARYCHROMATICITIES{};
  std::array<double, 3> EXIF_YCBCRCOEFFICIENTS{};
  std::array<double, 6> EXIF_REFERENCEBLACKWHITE{};
  std::array<int32_t, 2> EXIF_ISOSPEEDRATINGS{};
  std::u16string EXIF_XPTITLE, EXIF_XPCOMMENT, EXIF_XPAUTHOR, EXIF_XPKEYWORDS, EXIF_XPSUBJECT;
  std::array<TIEIcoSize, 16> ICO_SIZES{};
  std::array<int32_t, 16> ICO_BITCOUNTS{};
  // Colour management for the load under way: set by the load/save component
  // at the start of every load (from its own setting, by default the
  // process-wide IEEnableColorManagement) and read by IEConvertColorRow, so
  // that loads on different threads cannot disturb each other.
  bool ColorManagement = false;
  // The resolution a read gives to a picture whose file has none: the
  // process-wide DefaultDPIX / DefaultDPIY unless the caller sets its own here
  // (2 or more), for its loads only. Not touched by ResetInfo.
  int32_t MissingDPIX = 0;
  int32_t MissingDPIY = 0;
  // The default (output) profile: DEFAULT_ICC, created and loaded with the
  // sRGB profile on first use; a profile already there is handed back as it is.
  TIEICC& GetDefaultICC();
  // The input profile INPUT_ICC and the annotations TIFF_ANNOTATIONS, each
  // made empty on first use.
  TIEICC& GetInputICC();
  TIEImagingAnnot& GetImagingAnnot();
  int32_t DefaultResolutionX() const;
  int32_t DefaultResolutionY() const;

  // ---- colour map (the palette of the file read) ------------------------------------
  const std::vector<TIERGB>& ColorMap() const { return colorMap_; }
  // Replaces the colour map (COLORMAPCOUNT follows).
  void SetColorMap(const TIERGB* colours, int count);
  void FreeColorMap();
  // Entry index; black outside the map. Writing outside the map is ignored.
  TIERGB GetColorMapItem(int index) const;
  void SetColorMapItem(int index, TIERGB colour);

  // ---- life ------------------------------------------------------------------------
  void SetDefaultParams();
  // Before every read: metadata and per-file texts cleared, encoding choices kept.
  void ResetInfo();
  void ResetEXIF();
  // Copies every field, list and object (deep) except the owner and the JPEG
  // warning counters.
  void Assign(const TIOParamsVals& source);
  // Copies the encoding choices only.
  void AssignCompression(const TIOParamsVals& source);
  // Forgets the frame place and logical screen a GIF source gave: they belong
  // to that file, not to a picture written from it (cropped, turned,
  // converted), which then gets a screen of its own size.
  void ForgetGifPlacement();
  // No colour profile and no kept JPEG marker of the source is written.
  void ForgetSourceProfilesAndMarkers();
  // Before a picture read from a file is written again: no colour profile and
  // no kept marker is written, and the GIF placement is forgotten.
  void ForgetSourceOnlyParams();

  // ---- linked setters --------------------------------------------------------------
  void SetDPI(int32_t value);
  void SetDPIX(int32_t value);
  void SetDPIY(int32_t value);
  void SetEXIF_XRESOLUTION(double value);
  void SetEXIF_YRESOLUTION(double value);
  void SetImageIndex(int32_t value);
  void SetImageCount(int32_t value);
  void SetGetThumbnail(bool value);
  void SetJPEG_GETEXIFTHUMBNAIL(bool value);
  void SetRAW_GETEXIFTHUMBNAIL(bool value);
  void SetTIFF_ORIENTATION(int32_t value);
  void SetEXIF_ORIENTATION(int32_t value);

  // Indexed EXIF values; an index outside the array reads 0 and is ignored on write.
  double GetEXIF_WHITEPOINT(int index) const;
  void SetEXIF_WHITEPOINT(int index, double value);
  double GetEXIF_PRIMARYCHROMATICITIES(int index) const;
  void SetEXIF_PRIMARYCHROMATICITIES(int index, double value);
  double GetEXIF_YCBCRCOEFFICIENTS(int index) const;
  void SetEXIF_YCBCRCOEFFICIENTS(int index, double value);
  double GetEXIF_REFERENCEBLACKWHITE(int index) const;
  void SetEXIF_REFERENCEBLACKWHITE(int index, double value);
  int32_t GetEXIF_ISOSPEEDRATINGS(int index) const;
  void SetEXIF_ISOSPEEDRATINGS(int index, int32_t value);

  // ---- text access by name ------------------------------------------------------------
  // "INVALID PROPERTY" for an unknown name; names ignore case and control characters.
  std::string GetProperty(std::string_view name) const;
  // Unknown and read-only names are ignored.
  void SetProperty(std::string_view name, std::string_view value);
  // FILETYPESTR: "<FullName> (<first extension>)" plus the format's detail.
  std::string GetFileTypeStr() const;
  // Every named field in table order (FILETYPESTR and COLORMAPITEM<n> are extra names).
  static const std::vector<TIEParamInfo>& ParamTable();

 private:
  TImagingIO* owner_ = nullptr;
  std::vector<TIERGB> colorMap_;
};

// The resolution an owner's view receives when DPIX or DPIY changes; set by
// the view layer (nullptr: no view support).
using TIEViewDPIHook = void (*)(TImagingIO* owner, bool horizontal, int32_t dpi);
extern TIEViewDPIHook IEViewDPIHook;

// The camera-raw look of every load of the editor and the browser (gamma 0.6,
// automatic white balance, quick interpolation); other formats are not
// affected.
void SetRawLoadParams(TIOParamsVals& params);


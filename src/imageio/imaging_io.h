#pragma once
// TImagingIO: the component through which the program reads and writes picture
// files and streams. A caller creates one, attaches the image to work on,
// sets parameters in Params, calls one load, save or parameter read, tests
// Aborting (and AbortReason), and frees it.
//
// Every operation ends with a definite result: Aborting tells whether it
// completed. Work that starts (a codec found, missing, or giving up) ends with
// the finish step (progress 100, then OnFinishWork); an extension or format id
// that nothing handles, and a load with no working image, fire no event. A
// file that cannot be opened raises its exception to the caller.
//
// File saves write a temporary file beside the target and rename it over the
// target only when the writer succeeded: a failed save leaves an existing file
// whole, and no file is created for a format that cannot be written.
//
// Stream headers (StreamHeaders on; the JPEG stream loader always accepts
// one): 12 bytes little-endian before the picture - a 4-byte tag "JFIF",
// "TIFF" or "PCX2", 4 bytes 0, and the 32-bit length of the picture data that
// follows - so that several pictures can lie back to back in one stream.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "imageio/format_registry.h"
#include "imageio/io_params.h"
#include "imaging/ie_progress.h"
#include "imaging/ie_types.h"
#include "imaging/ie_view.h"
#include "platform/canvas.h"
#include "platform/types.h"

class QDialog;
class TBitmap;
class TImage;
class TStream;
class TIEBitmap;
class TIEMediaReader;
struct TIEIOThreadList;
class TImagingIO;

// Options of the save-options dialog (PreviewsParams, a bit set): the
// preview follows every change from the start, and an Apply button shows.
enum TIOPreviewsParamsItem : uint8_t { ioppDefaultLockPreview = 1, ioppApplyButton = 2 };
using TIOPreviewsParams = uint8_t;

// The unit in which the component's dialogs show sizes: inches or
// centimetres, fixed or offered for a choice that starts at the one named.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

// The pages that apply to a file name's format (0 when none does). Each page
// stands for one format, so that the dialog previews the format the file
// will have (PostScript and PDF, JP2 and the bare code stream apart).
uint16_t SaveOptionsPagesOf(const std::filesystem::path& fileName);

// The save-options dialog that DoPreviews shows: it edits io.Params() for the
// given pages with a preview of io's picture as written, and answers true for
// OK. Once its window is built, and before it shows it, it calls
// beforeShow with that window (OnIOPreview fires there). The program
// installs its window at start-up; without one DoPreviews has nothing to
// show and answers false.
using TIESaveOptionsDialog =
    std::function<bool(TImagingIO& io, uint16_t pages, const std::function<void(QDialog* form)>& beforeShow)>;
void SetSaveOptionsDialog(TIESaveOptionsDialog dialog);

class TImagingIO {
 public:
  explicit TImagingIO(void* owner = nullptr);
  virtual ~TImagingIO();
  TImagingIO(const TImagingIO&) = delete;
  TImagingIO& operator=(const TImagingIO&) = delete;

  // ---- attachment ------------------------------------------------------------------
  // Each of the four drops the others. Passing nullptr to the first two while
  // a view or a picture control is attached changes nothing.
  // Loads write straight into the caller's bitmap (wrapped, not copied).
  // nullptr returns to an owned empty image.
  void SetAttachedBitmap(TBitmap* bitmap);
  // The caller's image becomes the working image (not owned). nullptr leaves
  // none: loads and saves then end early with Aborting set, until an image,
  // bitmap, view or control is attached again.
  void SetAttachedIEBitmap(TIEBitmap* bitmap);
  // An image view: its picture becomes the working image (re-read whenever
  // the view says its picture changed). After a load the view takes the
  // resolution, is refreshed and is told that its picture changed; the
  // component's Background is the view's. A view that is destroyed is
  // dropped. nullptr returns to an owned empty image.
  TIEView* GetAttachedImaging() const { return view_; }
  void SetAttachedImaging(TIEView* view);
  // A picture control: its bitmap is wrapped as by SetAttachedBitmap, and the
  // control hears of every load through its change notice. A control that is
  // destroyed is dropped. nullptr empties the working image.
  TImage* GetAttachedTImage();
  void SetAttachedTImage(TImage* image);
  // nullptr after SetAttachedIEBitmap(nullptr).
  TIEBitmap* IEBitmap() const { return image_; }
  // The platform bitmap behind the working image, else the attached one (or nullptr).
  virtual TBitmap* GetAttachedTBitmap() const;
  // False without a working image; re-wraps an attached bitmap (the caller may
  // have resized it); with a non-empty set, false unless the layout is in it.
  bool PrepareBitmap(const std::set<TIEPixelLayout>& allowedLayouts = {});

  // ---- properties --------------------------------------------------------------------
  TIOParamsVals& Params() { return *params_; }
  const TIOParamsVals& Params() const { return *params_; }
  // Set when the last operation did not complete; AbortReason says why when
  // the component knows (codec missing, unknown format...), else empty.
  bool Aborting = false;
  std::string AbortReason;
  // Set when the last load delivered a picture whose file is damaged: its
  // data ended early or was corrupt, so part of the picture is missing.
  bool Damaged = false;
  // Set by the last load when the file is whole but its picture was shown
  // otherwise than its header declares: what was shown, for the user (a GIF
  // whose screen is far larger than what its frames paint). Empty otherwise.
  std::string Note;
  // Stream loads and saves of JPEG, TIFF and PCX use the 12-byte stream header.
  bool StreamHeaders = false;
  // After a load, resample so that horizontal and vertical resolution agree.
  bool AutoAdjustDPI = false;
  bool FilteredAdjustDPI = false;
  // Passed to the save-options dialog: fewer options when true.
  bool SimplifiedParamsDialogs = true;
  TIOPreviewsParams PreviewsParams = 0;
  // Colour management of this component's loads; empty: the process-wide
  // IEEnableColorManagement at the start of each load.
  std::optional<bool> ColorManagement;
  bool NativePixelFormat() const { return params_ && params_->ISNATIVEPIXELFORMAT; }
  void SetNativePixelFormat(bool value) { params_->ISNATIVEPIXELFORMAT = value; }
  // The attached view's background, else the component's own (black at first;
  // PNG and GIF loads set it). With a view attached the colour stays the view's.
  TColor Background() const;
  void SetBackground(TColor colour);
  // The component's dialogs (the save-options dialog): its font, the language
  // it speaks (numbers are written as that language writes them; the texts
  // are the program's own, in English, whatever the language) and the unit in
  // which it shows paper sizes.
  TFont PreviewFont;
  TMsgLanguage MsgLanguage = msSystem;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;

  // Events: percent reports, and the end of every operation.
  TIEProgressEvent OnProgress;
  std::function<void(TImagingIO* sender)> OnFinishWork;
  // Replaces the save-options dialog when it sets handled.
  std::function<void(TImagingIO* sender, bool& handled)> OnDoPreviews;
  // The save-options dialog, built and about to be shown: a caller may adjust
  // its window (caption, position, controls) before the user sees it.
  std::function<void(TImagingIO* sender, QDialog* previewForm)> OnIOPreview;
  // An acquired picture arrives; a handler that sets handled keeps it.
  std::function<void(TImagingIO* sender, const TBitmap& bitmap, bool& handled)> OnAcquireBitmap;

  // ---- save options and acquisition --------------------------------------------------
  // The save-options dialog for a set of pages (TIEDialogPage bits): true when
  // OnDoPreviews handled it, or the dialog was shown and closed with OK. The
  // picture is made 24-bit first (unless it is 24-bit or 1-bit); OnIOPreview
  // fires with the dialog before it is shown.
  virtual bool DoPreviews(uint16_t pages);
  // A picture handed over by a scanner: unless OnAcquireBitmap keeps it, it
  // becomes the working image, paramsOut points at Params, and the
  // resolution is evened out when AutoAdjustDPI asks for it.
  virtual void AcquiredBitmap(const TBitmap& bitmap, TIOParamsVals*& paramsOut);
  // Fires OnAcquireBitmap; true when the handler keeps the picture.
  virtual bool DoAcquireBitmap(const TBitmap& bitmap);

  // ---- loads -------------------------------------------------------------------------
  // The loads, saves and parameter reads can be overridden by a subclass.
  virtual void LoadFromFile(const std::filesystem::path& fileName);          // by extension
  virtual void LoadFromFileDetected(const std::filesystem::path& fileName);  // by content, else extension
  virtual void LoadFromFileFormat(const std::filesystem::path& fileName, TIEFormatId formatId);
  virtual void LoadFromStream(TStream& stream);  // by content, from the position
  virtual void LoadFromStreamFormat(TStream& stream, TIEFormatId formatId);
  virtual void LoadFromBuffer(const void* buffer, int64_t size, TIEFormatId formatId);

  // ---- saves -------------------------------------------------------------------------
  virtual void SaveToFile(const std::filesystem::path& fileName);  // by extension
  virtual void SaveToStreamFormat(TStream& stream, TIEFormatId formatId);

  // ---- parameters only ---------------------------------------------------------------
  // Fill Params without decoding pixels; failures end with FILETYPE 0 and no exception.
  virtual void ReadParamsFromFile(const std::filesystem::path& fileName);
  virtual void ReadParamsFromFileFormat(const std::filesystem::path& fileName, TIEFormatId formatId);
  virtual void ReadParamsFromStream(TStream& stream);
  virtual void ReadParamsFromStreamFormat(TStream& stream, TIEFormatId formatId);

  // ---- JPEG metadata written into an existing file, without recompressing ------------
  // Replace the IPTC block with Params' IPTC_INFO / the EXIF block with Params'
  // EXIF fields; true on success, the file untouched on failure. Aborting
  // is cleared and stays so; a failure leaves its reason in AbortReason.
  bool InjectJpegIPTC(const std::filesystem::path& fileName);
  bool InjectJpegEXIF(const std::filesystem::path& fileName);

  // ---- per-format operations of the built-in formats ------------------------------------
  void LoadFormatFile(TIEFormatId id, const std::filesystem::path& fileName);
  void LoadFormatStream(TIEFormatId id, TStream& stream);
  void SaveFormatFile(TIEFormatId id, const std::filesystem::path& fileName);
  void SaveFormatStream(TIEFormatId id, TStream& stream);

  // The file's page count (0 when it could not be read; -1 when the load
  // runs on a thread).
  int LoadTIFFFile(const std::filesystem::path& f);
  int LoadTIFFStream(TStream& s);
  void SaveTIFFFile(const std::filesystem::path& f) { SaveFormatFile(ioTIFF, f); }
  void SaveTIFFStream(TStream& s) { SaveFormatStream(ioTIFF, s); }
  // Inserts the picture as page Params().TIFF_IMAGEINDEX (or as the last page)
  // of an Intel-order TIFF file; a missing or empty file becomes a new
  // one-page file. The work is done on a copy beside the file, which replaces
  // it only when complete: a failed insert leaves the original whole. Returns
  // the number of pages afterwards, 0 on failure (Aborting set).
  int InsertTIFFFile(const std::filesystem::path& fileName);
  // The frame GIF_IMAGEINDEX composed over the frames before it; the result
  // is the file's frame count (-1 when the load runs on a thread).
  int LoadGIFFile(const std::filesystem::path& f);
  int LoadGIFStream(TStream& s);
  void SaveGIFFile(const std::filesystem::path& f) { SaveFormatFile(ioGIF, f); }
  void SaveGIFStream(TStream& s) { SaveFormatStream(ioGIF, s); }
  void LoadJpegFile(const std::filesystem::path& f) { LoadFormatFile(ioJPEG, f); }
  void LoadJpegStream(TStream& s) { LoadFormatStream(ioJPEG, s); }
  void SaveJpegFile(const std::filesystem::path& f) { SaveFormatFile(ioJPEG, f); }
  void SaveJpegStream(TStream& s) { SaveFormatStream(ioJPEG, s); }
  void LoadPCXFile(const std::filesystem::path& f) { LoadFormatFile(ioPCX, f); }
  void LoadPCXStream(TStream& s) { LoadFormatStream(ioPCX, s); }
  void SavePCXFile(const std::filesystem::path& f) { SaveFormatFile(ioPCX, f); }
  void SavePCXStream(TStream& s) { SaveFormatStream(ioPCX, s); }
  void LoadBMPFile(const std::filesystem::path& f) { LoadFormatFile(ioBMP, f); }
  void LoadBMPStream(TStream& s) { LoadFormatStream(ioBMP, s); }
  void SaveBMPFile(const std::filesystem::path& f) { SaveFormatFile(ioBMP, f); }
  void SaveBMPStream(TStream& s) { SaveFormatStream(ioBMP, s); }
  void LoadICOFile(const std::filesystem::path& f) { LoadFormatFile(ioICO, f); }
  void LoadICOStream(TStream& s) { LoadFormatStream(ioICO, s); }
  void SaveICOFile(const std::filesystem::path& f) { SaveFormatFile(ioICO, f); }
  void SaveICOStream(TStream& s) { SaveFormatStream(ioICO, s); }
  void LoadCURFile(const std::filesystem::path& f) { LoadFormatFile(ioCUR, f); }
  void LoadCURStream(TStream& s) { LoadFormatStream(ioCUR, s); }
  void LoadPNGFile(const std::filesystem::path& f) { LoadFormatFile(ioPNG, f); }
  void LoadPNGStream(TStream& s) { LoadFormatStream(ioPNG, s); }
  void SavePNGFile(const std::filesystem::path& f) { SaveFormatFile(ioPNG, f); }
  void SavePNGStream(TStream& s) { SaveFormatStream(ioPNG, s); }
  void LoadTGAFile(const std::filesystem::path& f) { LoadFormatFile(ioTGA, f); }
  void LoadTGAStream(TStream& s) { LoadFormatStream(ioTGA, s); }
  void SaveTGAFile(const std::filesystem::path& f) { SaveFormatFile(ioTGA, f); }
  void SaveTGAStream(TStream& s) { SaveFormatStream(ioTGA, s); }
  void LoadPXMFile(const std::filesystem::path& f) { LoadFormatFile(ioPXM, f); }
  void LoadPXMStream(TStream& s) { LoadFormatStream(ioPXM, s); }
  void SavePXMFile(const std::filesystem::path& f) { SaveFormatFile(ioPXM, f); }
  void SavePXMStream(TStream& s) { SaveFormatStream(ioPXM, s); }
  void LoadJP2File(const std::filesystem::path& f) { LoadFormatFile(ioJP2, f); }
  void LoadJP2Stream(TStream& s) { LoadFormatStream(ioJP2, s); }
  void SaveJP2File(const std::filesystem::path& f) { SaveFormatFile(ioJP2, f); }
  void SaveJP2Stream(TStream& s) { SaveFormatStream(ioJP2, s); }
  void LoadJ2KFile(const std::filesystem::path& f) { LoadFormatFile(ioJ2K, f); }
  void LoadJ2KStream(TStream& s) { LoadFormatStream(ioJ2K, s); }
  void SaveJ2KFile(const std::filesystem::path& f) { SaveFormatFile(ioJ2K, f); }
  void SaveJ2KStream(TStream& s) { SaveFormatStream(ioJ2K, s); }
  void LoadWBMPFile(const std::filesystem::path& f) { LoadFormatFile(ioWBMP, f); }
  void LoadWBMPStream(TStream& s) { LoadFormatStream(ioWBMP, s); }
  void SaveWBMPFile(const std::filesystem::path& f) { SaveFormatFile(ioWBMP, f); }
  void SaveWBMPStream(TStream& s) { SaveFormatStream(ioWBMP, s); }
  void SavePSFile(const std::filesystem::path& f) { SaveFormatFile(ioPS, f); }
  void SavePSStream(TStream& s) { SaveFormatStream(ioPS, s); }
  void SavePDFFile(const std::filesystem::path& f) { SaveFormatFile(ioPDF, f); }
  void SavePDFStream(TStream& s) { SaveFormatStream(ioPDF, s); }
  void LoadDCXFile(const std::filesystem::path& f) { LoadFormatFile(ioDCX, f); }
  void LoadDCXStream(TStream& s) { LoadFormatStream(ioDCX, s); }
  void SaveDCXFile(const std::filesystem::path& f) { SaveFormatFile(ioDCX, f); }
  void SaveDCXStream(TStream& s) { SaveFormatStream(ioDCX, s); }  // empties the stream first
  // Camera raw: through the format that claims the extension "RAW" (the raw
  // plug-in once it has replaced the built-in record), else the built-in reader.
  void LoadRAWFile(const std::filesystem::path& f);
  void LoadRAWStream(TStream& s);
  void LoadRawPixelsFile(const std::filesystem::path& f) {
    if (!f.empty()) LoadFormatFile(ioRawPixels, f);
  }
  void LoadRawPixelsStream(TStream& s) { LoadFormatStream(ioRawPixels, s); }

  // ---- multi-frame files, media and other sources ---------------------------------------
  // A metafile drawn at width x height (below 0: from the other side by the
  // aspect ratio; both below 0: its own size) over Background, with an alpha
  // channel when asked (metafile_import.cpp).
  void ImportMetafile(const std::filesystem::path& fileName, int width, bool alpha, int height);
  // Video frames (media_frames.h): opening gives the frame count (0 and
  // Aborting on failure); a frame index outside the file loads nothing.
  int OpenAVIFile(const std::filesystem::path& fileName);
  void LoadAVIFrame(int index);
  void CloseAVIFile();
  // A picture by HTTP ("http://host[:port]/path"), read from memory by
  // content (url_source.cpp). The proxy is used when ProxyAddress is set.
  void LoadFromURL(const std::string& address);
  std::string ProxyAddress, ProxyUser, ProxyPassword;
  // The picture, saved in the format into memory, as program source text
  // (mode 0 Pascal bytes, 1 C bytes, 2 Base64) or, mode 3, as a character
  // picture of a 24-bit image (multi_frame.cpp).
  virtual void SaveToSourceArray(const std::filesystem::path& fileName, TIEFormatId formatId, int mode);

  // ---- background threads (io_threads.cpp) ------------------------------------------------
  // With AsyncMode on and an attached TIEBitmap (or a view's own picture),
  // loads and saves run on a thread of their own: the call returns at once,
  // the events come from that thread (with a view inside a window attached,
  // as messages posted to the view instead), and destruction waits for it.
  bool AsyncMode = false;
  bool IsInsideIOThread() const;
  // Waits until no thread of this component runs; with abort, keeps setting Aborting meanwhile.
  void WaitThreads(bool abort = false);

  // ---- events and resolution -------------------------------------------------------------
  // Calls OnProgress when assigned; from one of the component's threads with
  // a view inside a window attached, posts IEM_PROGRESS to the view instead.
  virtual void DoProgress(void* sender, int percent);
  // Progress 100, then OnFinishWork (from one of the component's threads
  // with a view inside a window attached, IEM_FINISHWORK posted to the view).
  virtual void DoFinishWork();
  // After a load: a wrapped platform bitmap drops the alpha channel and, with
  // no view attached, is marked changed; an attached view is refreshed (from
  // one of the component's threads, only a view inside a window, by a posted
  // IEM_UPDATE) and told that its picture changed.
  void UpdateAfterLoad();
  // Resolutions below 2 become the defaults (the parameters' MissingDPIX /
  // MissingDPIY, else DefaultDPIX / DefaultDPIY).
  void ApplyDefaultDPI();
  // Resamples so that both resolutions agree (see the .cpp).
  void AdjustDPI();

  // The progress record an operation hands to codecs (event = DoProgress,
  // sender = this component, abort flag = Aborting).
  TIEProgressRec MakeProgressRec();

 private:
  // A codec call for a format id: nullptr (and Aborting + AbortReason set)
  // when no codec for that direction has registered.
  const TIEInternalCodec* CodecFor(TIEFormatId id, bool write);
  void Fail(const std::string& reason);  // Aborting + reason + finish step
  void Refuse(const std::string& reason);  // Aborting + reason, no event
  bool ResolveColorManagement() const;
  // True on one of the component's threads with a view inside a window
  // attached: events then go to the view as posted messages.
  bool PostsToView() const;
  void ConvertBeforeSave(TIEFormatId id, bool fileSave);
  // Before a JPEG is written: the IPTC and EXIF markers rebuilt from the
  // parameters (the EXIF block patched, so that tags without a field survive).
  void PrepareJpegMarkers();
  // The common start of a save: the picture checked, the writer found and the
  // picture converted for it; nullptr (after the finish step) when it cannot go on.
  const TIEInternalCodec* BeginSave(TIEFormatId id, bool fileSave);
  void RunInternalRead(TIEFormatId id, TStream& stream, const std::string& fileName);
  void RunRecordRead(const TIEFormatRecord& record, TStream& stream, const std::string& fileName, bool byExtension);
  void LoadRecordFile(const TIEFormatRecord& record, const std::filesystem::path& fileName, bool byExtension);
  // byContent: reached from LoadFromStream, whose own call a thread repeats.
  void LoadRecordStream(const TIEFormatRecord& record, TStream& stream, bool byContent);
  void SaveRecordFile(const TIEFormatRecord& record, const std::filesystem::path& fileName);
  void SaveRecordStream(const TIEFormatRecord& record, TStream& stream);
  // Writes through a temporary file beside fileName; renames it over the
  // target when `write` leaves Aborting false.
  void WriteFileSafely(const std::filesystem::path& fileName, const std::function<void(TStream&)>& write);
  // fileName: what FILENAME becomes (file reads); a stream read leaves it.
  void ReadParamsCommon(TIEFormatId id, const TIEFormatRecord* record, TStream& stream,
                        const std::optional<std::string>& fileName);

  // Starts `call` on a thread of this component when AsyncMode asks for it;
  // false when the caller must do the work itself. A thread that cannot be
  // made raises its error (io_threads.cpp).
  bool StartAsync(std::function<void()> call);
  // Loads frame IMAGEINDEX of an AVI file (the ".avi" path of LoadFromFile).
  void LoadAVIFileFrame(const std::filesystem::path& fileName);
  // Back to an owned, empty working image; with wrappedGone, without
  // touching the bitmap it wrapped (its owner destroyed it).
  void OwnWorkingImage(bool wrappedGone = false);
  // Forgets the view (unregistering unless it is going away) and the picture control.
  void DropViewAndControl(bool viewGoing = false);
  // The view's picture (or its bitmap, wrapped) as the working image.
  void ReadView();
  // Drops a picture control that was destroyed.
  void CheckAttachment();
  // After a load, the view takes the picture's resolution.
  void PassResolutionToView();

  std::shared_ptr<TIEMediaReader> avi_;
  std::shared_ptr<TIEIOThreadList> threads_;
  std::unique_ptr<TIOParamsVals> params_;
  std::unique_ptr<TIEBitmap> ownedImage_;
  TIEBitmap* image_ = nullptr;
  TBitmap* attachedBitmap_ = nullptr;
  TIEView* view_ = nullptr;
  int viewHandle_ = -1;  // our registration with the view; -1 when none
  TImage* control_ = nullptr;
  std::weak_ptr<const void> controlToken_;
  TColor background_ = 0;
  void* owner_ = nullptr;
};

// Default resolutions given to pictures read without one (300 at start-up).
extern int32_t DefaultDPIX;
extern int32_t DefaultDPIY;

#include "formats/tiff_jpeg_decoder.h"

#include <csetjmp>

#include "formats/reader_support.h"
#include "imageio/jpeg_codec.h"
#include "platform/notice.h"

namespace {

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

TTIFFJPEGDecoder* OwnerOf(j_decompress_ptr cinfo) { return static_cast<TTIFFJPEGDecoder*>(cinfo->client_data); }

}  // namespace

TTIFFJPEGDecoder::TTIFFJPEGDecoder(const TImageProperties* properties) : FReaderProperties(properties) {
  FError.owner = this;
}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() { Release(); }

template <class F>
bool TTIFFJPEGDecoder::Guard(F&& call) {
  if (setjmp(FError.glue.jump) != 0) return false;
  call();
  return true;
}

void TTIFFJPEGDecoder::RaiseLibraryError() {
  throw EInvalidGraphic("JPEG error #" + std::to_string(FError.glue.errorCode));
}

void TTIFFJPEGDecoder::Warn(const std::string& text) {
  if (OnWarning)
    OnWarning(text);
  else
    ShowWarningBox(text);
}

void TTIFFJPEGDecoder::EmitMessage(j_common_ptr cinfo, int level) {
  auto* record = reinterpret_cast<TErrorRecord*>(cinfo->err);
  if (record->chainedEmit) record->chainedEmit(cinfo, level);
  // As the library's own handler does: the first warning of a strip is
  // shown, the ones after it only counted; the text is the library's own,
  // with its numbers filled in.
  if (level != -1 || record->glue.warnings != 1) return;
  char text[JMSG_LENGTH_MAX] = {};
  if (record->glue.libraryFormat) record->glue.libraryFormat(cinfo, text);
  record->owner->Warn(text[0] ? std::string(text) : IEJpegMessageText(record->glue.lastWarningCode));
}

// ---- sources ----------------------------------------------------------------------------------------

void TTIFFJPEGDecoder::InitTableSource(j_decompress_ptr cinfo) {
  const TImageProperties* p = OwnerOf(cinfo)->FReaderProperties;
  cinfo->src->next_input_byte = p->JPEGTableData.data();
  cinfo->src->bytes_in_buffer = p->JPEGTableData.size();
}

void TTIFFJPEGDecoder::InitStripSource(j_decompress_ptr cinfo) {
  TTIFFJPEGDecoder* self = OwnerOf(cinfo);
  cinfo->src->next_input_byte = self->FStrip;
  cinfo->src->bytes_in_buffer = self->FStripSize;
}

boolean TTIFFJPEGDecoder::FillStripSource(j_decompress_ptr cinfo) {
  // Data that ends early is completed with an end-of-image marker; the
  // library fills the missing rows itself.
  TTIFFJPEGDecoder* self = OwnerOf(cinfo);
  if (!self->FEndWarned) {
    self->FEndWarned = true;
    self->Warn(jpeg_strip_messages::kUnexpectedEnd);
  }
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

void TTIFFJPEGDecoder::SkipStripSource(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  if (size_t(count) > cinfo->src->bytes_in_buffer) {
    FillStripSource(cinfo);
    return;
  }
  cinfo->src->next_input_byte += count;
  cinfo->src->bytes_in_buffer -= size_t(count);
}

void TTIFFJPEGDecoder::TermSource(j_decompress_ptr) {}

// ---- set-up and release -----------------------------------------------------------------------------

void TTIFFJPEGDecoder::BeginDecoding() {
  Release();
  FDecompressor.err = IEJpegSetupErrorMgr(FError.glue, &FAborted);
  FError.chainedEmit = FError.glue.pub.emit_message;
  FError.glue.pub.emit_message = EmitMessage;
  if (!Guard([&] { jpeg_create_decompress(&FDecompressor); })) RaiseLibraryError();
  FCreated = true;
  FDecompressor.client_data = this;
  IEJpegInstallScanLimit(&FDecompressor, FError.glue);

  const TImageProperties& p = *FReaderProperties;
  // The TIFF reader fills in the YCbCr default itself; without factors the
  // chroma is taken as full size.
  if (p.ChromaSubsampling.size() >= 2) {
    FSubsampleX = p.ChromaSubsampling[0];
    FSubsampleY = p.ChromaSubsampling[1];
  } else {
    FSubsampleX = FSubsampleY = 1;
  }

  for (jpeg_source_mgr* src : {&FTableSource, &FStripSource}) {
    src->fill_input_buffer = FillStripSource;
    src->skip_input_data = SkipStripSource;
    src->resync_to_restart = jpeg_resync_to_restart;
    src->term_source = TermSource;
  }
  FTableSource.init_source = InitTableSource;
  FStripSource.init_source = InitStripSource;

  if (!p.JPEGTableData.empty()) {
    FDecompressor.src = &FTableSource;
    int result = 0;
    if (!Guard([&] { result = jpeg_read_header(&FDecompressor, FALSE); })) RaiseLibraryError();
    if (result != JPEG_HEADER_TABLES_ONLY) RaiseCompressionError(jpeg_strip_messages::kBogusTables);
  }
  FDecompressor.src = &FStripSource;
}

void TTIFFJPEGDecoder::Release() {
  if (!FCreated) return;
  FCreated = false;
  Guard([&] { jpeg_destroy_decompress(&FDecompressor); });
}

void TTIFFJPEGDecoder::EndDecoding() { Release(); }

// ---- one strip --------------------------------------------------------------------------------------

void TTIFFJPEGDecoder::DecodeData(const uint8_t*& source, uint8_t*& target, int64_t packedSize,
                                  int64_t unpackedSize) {
  if (!FCreated) BeginDecoding();
  j_decompress_ptr d = &FDecompressor;
  if (!Guard([&] { jpeg_abort_decompress(d); })) RaiseLibraryError();
  FStrip = source;
  FStripSize = packedSize > 0 ? size_t(packedSize) : 0;
  FEndWarned = false;
  if (!Guard([&] { jpeg_read_header(d, TRUE); })) RaiseLibraryError();

  // The size this segment must have.
  const TImageProperties& p = *FReaderProperties;
  int64_t width, height;
  if (p.Flags & flTiled) {
    // A tile is checked against the tile width and the image height.
    width = p.TileW;
    height = p.Height;
  } else {
    width = p.Width;
    height = int64_t(p.Height) - p.RowCounter;
    if (!p.StripRows.empty() && p.StripRows[0] < height) height = p.StripRows[0];
  }
  if (p.PlanarLayout == 2 && p.StripIndex == p.StripTotal) {
    width = (width + FSubsampleX - 1) / FSubsampleX;
    height = (height + FSubsampleY - 1) / FSubsampleY;
  }
  if (int64_t(d->image_width) != width || int64_t(d->image_height) != height)
    RaiseCompressionError(jpeg_strip_messages::kImproperSize);
  const int components = p.PlanarLayout == 2 ? 1 : p.SampleCount;
  if (d->num_components != components) RaiseCompressionError(jpeg_strip_messages::kImproperComponents);
  if (d->data_precision != p.SampleBits) RaiseCompressionError(jpeg_strip_messages::kImproperPrecision);
  for (int c = 0; c < d->num_components; ++c) {
    const jpeg_component_info& ci = d->comp_info[c];
    const int wantX = (c == 0 && p.PlanarLayout == 1) ? FSubsampleX : 1;
    const int wantY = (c == 0 && p.PlanarLayout == 1) ? FSubsampleY : 1;
    if (ci.h_samp_factor != wantX || ci.v_samp_factor != wantY)
      RaiseCompressionError(jpeg_strip_messages::kImproperSampling);
  }

  // Only YCbCr strips turn into colours: the library refuses to convert any
  // other one ("JPEG error") when it starts.
  d->jpeg_color_space = p.Scheme == ssYCbCr ? JCS_YCbCr : JCS_UNKNOWN;
  d->out_color_space = JCS_EXT_BGR;
  d->buffered_image = FALSE;
  if (!Guard([&] { jpeg_start_decompress(d); })) RaiseLibraryError();

  bool failed = false;
  const int64_t rowBytes = int64_t(d->output_width) * d->output_components;
  if (rowBytes <= 0 || unpackedSize % rowBytes != 0) {
    Guard([&] { jpeg_abort_decompress(d); });
    RaiseCompressionError(jpeg_strip_messages::kFractionalScanline);
  }
  const int64_t lines = unpackedSize / rowBytes;
  uint8_t* row = target;
  // A target with more rows than the strip: the library warns that too many
  // lines were asked for and delivers none, which ends the reading.
  for (int64_t i = 0; i < lines; ++i) {
    JDIMENSION got = 0;
    JSAMPROW rows[1] = {row};
    if (!Guard([&] { got = jpeg_read_scanlines(d, rows, 1); })) {
      failed = true;
      break;
    }
    if (got != 1) break;
    row += rowBytes;
  }
  if (failed) {
    const int code = FError.glue.errorCode;
    Guard([&] { jpeg_abort_decompress(d); });
    FError.glue.errorCode = code;
    RaiseLibraryError();
  }
  // The library itself refuses to finish a strip whose rows were not all read.
  if (!Guard([&] { jpeg_finish_decompress(d); })) {
    const int code = FError.glue.errorCode;
    Guard([&] { jpeg_abort_decompress(d); });
    FError.glue.errorCode = code;
    RaiseLibraryError();
  }
}

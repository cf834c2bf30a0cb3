// Video frames over FFmpeg (libavformat, libavcodec, libswscale), reading
// through our stream with a custom I/O context.
#include "imageio/media_frames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "imaging/ie_bitmap.h"
#include "platform/dynamic_library.h"
#include "platform/limits.h"
#include "platform/streams.h"

namespace {

// FFmpeg's libraries are opened the first time a video file is read: most
// runs of the program never read one.
#define AVFORMAT_FUNCTIONS(F) \
  F(avformat_alloc_context) F(avformat_open_input) F(avformat_find_stream_info) F(av_find_best_stream) \
  F(av_read_frame) F(av_seek_frame) F(avformat_seek_file) F(avformat_close_input) F(avio_alloc_context) \
  F(avio_context_free)
#define AVCODEC_FUNCTIONS(F) \
  F(avcodec_find_decoder) F(avcodec_alloc_context3) F(avcodec_parameters_to_context) F(avcodec_open2) \
  F(avcodec_send_packet) F(avcodec_receive_frame) F(avcodec_flush_buffers) F(avcodec_free_context) \
  F(av_packet_alloc) F(av_packet_free) F(av_packet_unref) F(av_packet_get_side_data) \
  F(av_packet_new_side_data)
#define AVUTIL_FUNCTIONS(F) \
  F(av_log_set_level) F(av_max_alloc) F(av_malloc) F(av_free) F(av_freep) F(av_frame_alloc) F(av_frame_free) \
  F(av_frame_unref) F(av_fourcc_make_string)
#define SWSCALE_FUNCTIONS(F) \
  F(sws_getCachedContext) F(sws_scale) F(sws_freeContext)
struct TMediaApi {
  AVFORMAT_FUNCTIONS(VARDO_ROAD_FUNCTION)
  AVCODEC_FUNCTIONS(VARDO_ROAD_FUNCTION)
  AVUTIL_FUNCTIONS(VARDO_ROAD_FUNCTION)
  SWSCALE_FUNCTIONS(VARDO_ROAD_FUNCTION)
};
TMediaApi gAv;

// libavformat's handle finds the functions of libavcodec and libavutil too:
// it loads them as its own dependencies.
bool MediaLibrariesReady(std::string& error) {
  static TRoadLibrary avformat(VARDO_AVFORMAT_LIBRARY, "Reading video files", [](TRoadLibrary& library) {
    TMediaApi& api = gAv;
    AVFORMAT_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
    AVCODEC_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
    AVUTIL_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
  });
  static TRoadLibrary swscale(VARDO_SWSCALE_LIBRARY, "Reading video files", [](TRoadLibrary& library) {
    TMediaApi& api = gAv;
    SWSCALE_FUNCTIONS(VARDO_BIND_ROAD_FUNCTION)
  });
  return avformat.Ready(&error) && swscale.Ready(&error);
}

constexpr int kIOBufferSize = 1 << 16;

// FFmpeg quiet, and its single allocations bounded: a damaged header can
// make a demuxer ask for (and clear) gigabytes from a few hundred bytes.
// Video frames of any sensible size fit well within the bound.
constexpr size_t kMaxMediaAllocation = size_t(256) << 20;

void SetUpLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    gAv.av_log_set_level(AV_LOG_QUIET);
    gAv.av_max_alloc(kMaxMediaAllocation);
  });
}

// The stream as FFmpeg reads it, with a budget: some damaged files make a
// demuxer read and seek back and forth for a long time; past the budget every
// read and seek fails, so that opening or decoding ends.
struct TIOSource {
  TStream* stream = nullptr;
  int64_t calls = 0;
  int64_t bytes = 0;
  int64_t maxCalls = 0;
  int64_t maxBytes = 0;
  bool Spent() const { return calls > maxCalls || bytes > maxBytes; }
};

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* src = static_cast<TIOSource*>(opaque);
  if (++src->calls, src->Spent()) return AVERROR_EXIT;
  try {
    const int64_t n = src->stream->Read(buf, size);
    if (n > 0) src->bytes += n;
    return n > 0 ? int(n) : AVERROR_EOF;
  } catch (...) {
    return AVERROR(EIO);
  }
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* src = static_cast<TIOSource*>(opaque);
  TStream* s = src->stream;
  try {
    if (whence & AVSEEK_SIZE) return s->Size();
    if (++src->calls, src->Spent()) return -1;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = s->Position(); break;
      case SEEK_END: base = s->Size(); break;
      default: return -1;
    }
    int64_t target = 0;
    if (!CheckedAdd(base, offset, target) || target < 0 || target > s->Size()) return -1;
    return s->Seek(target, TSeekOrigin::soBeginning);
  } catch (...) {
    return -1;
  }
}

}  // namespace

struct TIEMediaReader::TState {
  std::unique_ptr<TStream> stream;
  TIOSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int streamIndex = -1;
  int nextIndex = -1;  // the index the next decoded frame has when decoding on (-1: unknown)
  bool drained = false;
  // Palette frames get their colours as side data of the stream's first
  // packet only; the demuxer does not send them again after a seek, so they
  // are kept here and handed to the first packet decoded after a rewind.
  std::vector<uint8_t> palette;
  bool paletteDue = false;

  ~TState() {
    gAv.sws_freeContext(sws);
    gAv.av_packet_free(&packet);
    gAv.av_frame_free(&frame);
    gAv.avcodec_free_context(&codec);
    gAv.avformat_close_input(&format);
    if (io) {
      gAv.av_freep(&io->buffer);
      gAv.avio_context_free(&io);
    }
  }

  // The next decoded frame in stream order; false at the end or on an error.
  bool NextFrame() {
    for (;;) {
      const int r = gAv.avcodec_receive_frame(codec, frame);
      if (r == 0) return true;
      if (r != AVERROR(EAGAIN)) return false;
      if (drained) return false;
      const int rr = gAv.av_read_frame(format, packet);
      if (rr < 0) {
        drained = true;
        gAv.avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == streamIndex) {
        KeepOrRestorePalette(*packet);
        const int sr = gAv.avcodec_send_packet(codec, packet);
        gAv.av_packet_unref(packet);
        if (sr < 0 && sr != AVERROR(EAGAIN)) return false;
      } else {
        gAv.av_packet_unref(packet);
      }
    }
  }

  void KeepOrRestorePalette(AVPacket& p) {
    size_t size = 0;
    const uint8_t* sent = gAv.av_packet_get_side_data(&p, AV_PKT_DATA_PALETTE, &size);
    if (sent && palette.empty()) palette.assign(sent, sent + size);
    if (paletteDue && !sent && !palette.empty()) {
      if (uint8_t* d = gAv.av_packet_new_side_data(&p, AV_PKT_DATA_PALETTE, palette.size()))
        std::memcpy(d, palette.data(), palette.size());
    }
    paletteDue = false;
  }

  bool Rewind() {
    gAv.avcodec_flush_buffers(codec);
    drained = false;
    nextIndex = 0;
    paletteDue = true;
    const AVStream* st = format->streams[streamIndex];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (gAv.av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD) >= 0) return true;
    return gAv.avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0) >= 0;
  }
};

TIEMediaReader::TIEMediaReader() = default;
TIEMediaReader::~TIEMediaReader() = default;

bool TIEMediaReader::IsOpen() const { return s_ != nullptr; }

void TIEMediaReader::Close() {
  s_.reset();
  frameCount_ = 0;
  rate_ = 0;
  scale_ = 1;
  bitCount_ = 0;
}

bool TIEMediaReader::OpenFile(const std::filesystem::path& fileName) {
  try {
    return Open(std::make_unique<TFileStream>(fileName, fmOpenRead));
  } catch (const std::exception& e) {
    Close();
    error_ = e.what();
    return false;
  }
}

bool TIEMediaReader::Open(std::unique_ptr<TStream> stream) {
  Close();
  error_.clear();
  if (!MediaLibrariesReady(error_)) return false;
  SetUpLibraries();
  auto s = std::make_unique<TState>();
  s->stream = std::move(stream);
  s->stream->SetPosition(0);
  auto* buffer = static_cast<uint8_t*>(gAv.av_malloc(kIOBufferSize));
  if (!buffer) {
    error_ = "out of memory";
    return false;
  }
  // Reading a file through from end to end a few dozen times is plenty for
  // opening it and decoding frames in any order.
  s->source.stream = s->stream.get();
  s->source.maxBytes = 64 * std::max<int64_t>(s->stream->Size(), 1 << 20);
  s->source.maxCalls = 64 * std::max<int64_t>(s->stream->Size() / 512, 4096);
  s->io = gAv.avio_alloc_context(buffer, kIOBufferSize, 0, &s->source, ReadPacket, nullptr, SeekStream);
  if (!s->io) {
    gAv.av_free(buffer);
    error_ = "out of memory";
    return false;
  }
  s->format = gAv.avformat_alloc_context();
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (gAv.avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0) {
    s->format = nullptr;  // freed by the failed open
    error_ = "not a media file";
    return false;
  }
  if (gAv.avformat_find_stream_info(s->format, nullptr) < 0) {
    error_ = "media file without stream information";
    return false;
  }
  const AVCodec* decoder = nullptr;
  s->streamIndex = gAv.av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (s->streamIndex < 0) {
    error_ = "no video stream";
    return false;
  }
  AVStream* st = s->format->streams[s->streamIndex];
  decoder = gAv.avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder) {
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    gAv.av_fourcc_make_string(tag, st->codecpar->codec_tag);
    error_ = std::string("no decoder for the video codec \"") + tag + "\"";
    return false;
  }
  s->codec = gAv.avcodec_alloc_context3(decoder);
  if (!s->codec || gAv.avcodec_parameters_to_context(s->codec, st->codecpar) < 0) {
    error_ = "cannot set up the decoder";
    return false;
  }
  s->codec->max_pixels = kMaxPicturePixels;
  s->codec->thread_count = 1;
  if (gAv.avcodec_open2(s->codec, decoder, nullptr) < 0) {
    error_ = std::string("cannot open the ") + decoder->name + " decoder";
    return false;
  }
  s->frame = gAv.av_frame_alloc();
  s->packet = gAv.av_packet_alloc();
  if (!s->frame || !s->packet) {
    error_ = "out of memory";
    return false;
  }
  AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{0, 1};
  rate_ = rate.num;
  scale_ = rate.den;
  bitCount_ = st->codecpar->bits_per_coded_sample;
  int64_t frames = st->nb_frames;
  if (frames <= 0) {
    // No count in the header: count the stream's packets.
    frames = 0;
    while (gAv.av_read_frame(s->format, s->packet) >= 0) {
      if (s->packet->stream_index == s->streamIndex) {
        ++frames;
        s->KeepOrRestorePalette(*s->packet);
      }
      gAv.av_packet_unref(s->packet);
    }
    if (!s->Rewind()) s->nextIndex = -1;
  } else {
    // Nothing read yet: the packets that finding the stream information
    // looked at are still queued, the first one with its palette, so the
    // stream is at its first frame without a seek.
    s->nextIndex = 0;
  }
  frameCount_ = int(std::min<int64_t>(frames, INT32_MAX));
  s_ = std::move(s);
  return true;
}

bool TIEMediaReader::ReadFrame(int index, TIEBitmap& bitmap) {
  error_.clear();
  if (!s_) {
    error_ = "no media file open";
    return false;
  }
  if (index < 0 || index >= frameCount_) {
    error_ = "no frame " + std::to_string(index);
    return false;
  }
  // Frames are decoded in order; going back starts again from the beginning.
  if (s_->nextIndex < 0 || index < s_->nextIndex) {
    if (!s_->Rewind()) {
      error_ = "cannot seek in the media file";
      return false;
    }
  }
  while (s_->nextIndex <= index) {
    if (!s_->NextFrame()) {
      error_ = "frame " + std::to_string(index) + " cannot be decoded";
      s_->nextIndex = -1;
      return false;
    }
    ++s_->nextIndex;
    if (s_->nextIndex <= index) gAv.av_frame_unref(s_->frame);
  }
  AVFrame* f = s_->frame;
  const int w = f->width, h = f->height;
  if (!PictureSizeAllowed(w, h)) {
    error_ = "frame too large";
    gAv.av_frame_unref(f);
    return false;
  }
  s_->sws = gAv.sws_getCachedContext(s_->sws, w, h, AVPixelFormat(f->format), w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr);
  if (!s_->sws) {
    error_ = "cannot convert the frame's colours";
    gAv.av_frame_unref(f);
    return false;
  }
  const int stride = w * 3;
  std::vector<uint8_t> out(size_t(stride) * size_t(h));
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dstStride[4] = {stride, 0, 0, 0};
  gAv.sws_scale(s_->sws, f->data, f->linesize, 0, h, dst, dstStride);
  gAv.av_frame_unref(f);
  bitmap.Allocate(w, h, ieRGB24);
  for (int y = 0; y < h; ++y) std::memcpy(bitmap.GetScanline(y), out.data() + size_t(y) * size_t(stride), size_t(stride));
  return true;
}

int CountMediaFrames(const std::filesystem::path& fileName) {
  TIEMediaReader reader;
  return reader.OpenFile(fileName) ? reader.FrameCount() : 0;
}

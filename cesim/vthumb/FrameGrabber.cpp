// FrameGrabber.cpp - decoding for the video-thumbnail object with libavformat,
// libavcodec, libswscale and libavutil.
//
// The file is read through CreateFileW/ReadFile/SetFilePointer behind a custom
// AVIOContext, so a path never leaves the device folder.  Demuxers may not open
// further files (io_open refuses), only the containers of video files are
// accepted, and every request is bounded: probe size, packets read, frames
// decoded, picture size and a real-time limit.  Everything a request takes is
// owned by its Session and given back when the request ends.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// The platform headers come last: they define names of the device's C runtime.
#include "FrameGrabber.h"
#include "VideoThumb.h"

namespace vthumb {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds of one request.
constexpr int kIoBufferSize = 32 * 1024;
constexpr int64_t kProbeSize = 1 << 20;           // bytes the demuxer may look at to find the format
constexpr int64_t kAnalyzeDuration = 2 * AV_TIME_BASE;
constexpr int kMaxPackets = 4096;                 // packets read per request
constexpr int kMaxFrames = 300;                   // frames decoded per request
constexpr int kMaxFramesAfterTarget = 30;         // frames looked at for a better one (automatic choice)
constexpr int64_t kMaxSourcePixels = VTHUMB_MAX_SOURCE_PIXELS;
constexpr auto kTimeLimit = std::chrono::seconds(4);
constexpr long kDefaultPermille = 100;            // the automatic choice starts at a tenth of the length

// Containers of video files (demuxer names as libavformat spells them).
const char kFormats[] = "mov,mp4,m4a,3gp,3g2,mj2,avi,asf,matroska,webm,mpeg,mpegts,flv,ogg,rm,h263,h264,m4v,hevc";

// A frame is taken by the automatic choice when its picture varies (not one
// flat colour) and is not dark; luma on the 0..255 scale of 8-bit video.
constexpr double kMinDeviation = 8.0;
constexpr double kMinMeanLuma = 40.0;
// After dark or flat frames, or on a dim one, the picture may still be fading
// in: the frames after it are taken while they grow brighter.
constexpr double kBrightEnough = 96.0;
constexpr double kMinRise = 2.0;
constexpr int kMaxLookAhead = 15;

class Session {
 public:
  ~Session() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
    av_frame_free(&chosen_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  HRESULT Open(const WCHAR *path);
  HRESULT FindVideo();
  HRESULT Info(VideoInfo *out) const;
  HRESULT Grab(long permille);
  HRESULT Render(int boxWidth, int boxHeight, DWORD fit, Picture *out);

 private:
  static int ReadPacket(void *opaque, uint8_t *buf, int size);
  static int64_t Seek(void *opaque, int64_t offset, int whence);
  static int Interrupt(void *opaque);
  static int RefuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
  }
  bool OutOfTime() const { return Clock::now() > deadline_; }
  HRESULT Failure(int averr, HRESULT otherwise) const {
    if (averr == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (averr == AVERROR_EXIT || OutOfTime()) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    return otherwise;
  }
  int Rotation() const;
  AVRational SampleAspect(const AVFrame *frame) const;
  void DisplaySize(int width, int height, AVRational sar, int rotation, double *w, double *h) const;
  bool Acceptable(const AVFrame *frame, double *score, double *mean) const;

  HANDLE file_ = INVALID_HANDLE_VALUE;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  AVIOContext *io_ = nullptr;
  AVFormatContext *format_ = nullptr;
  AVStream *stream_ = nullptr;
  AVCodecContext *decoder_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVFrame *chosen_ = nullptr;
  SwsContext *sws_ = nullptr;
  Clock::time_point deadline_ = Clock::now() + kTimeLimit;
};

int Session::ReadPacket(void *opaque, uint8_t *buf, int size) {
  Session *s = static_cast<Session *>(opaque);
  if (s->OutOfTime()) return AVERROR_EXIT;
  if (size <= 0) return 0;
  DWORD got = 0;
  if (!ReadFile(s->file_, buf, DWORD(size), &got, nullptr)) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  s->pos_ += got;
  return int(got);
}

int64_t Session::Seek(void *opaque, int64_t offset, int whence) {
  Session *s = static_cast<Session *>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return s->size_;
  int64_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = s->pos_ + offset; break;
    case SEEK_END: target = s->size_ + offset; break;
    default: return AVERROR(EINVAL);
  }
  if (target < 0 || target > s->size_) return AVERROR(EINVAL);
  LONG high = LONG(target >> 32);
  DWORD low = SetFilePointer(s->file_, LONG(uint32_t(target)), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return AVERROR(EIO);
  s->pos_ = target;
  return target;
}

int Session::Interrupt(void *opaque) { return static_cast<Session *>(opaque)->OutOfTime() ? 1 : 0; }

HRESULT Session::Open(const WCHAR *path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(GetLastError());
  // A folder is no file to read, as CreateFileW on a folder says on the platform.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    return HRESULT_FROM_WIN32(err ? err : ERROR_GEN_FAILURE);
  }
  DWORD high = 0;
  DWORD low = GetFileSize(file_, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return HRESULT_FROM_WIN32(GetLastError());
  size_ = (int64_t(high) << 32) | low;
  if (size_ == 0) return VTHUMB_E_NOTVIDEO;

  uint8_t *buffer = static_cast<uint8_t *>(av_malloc(kIoBufferSize));
  if (!buffer) return E_OUTOFMEMORY;
  io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, ReadPacket, nullptr, Seek);
  if (!io_) {
    av_free(buffer);
    return E_OUTOFMEMORY;
  }
  format_ = avformat_alloc_context();
  if (!format_) return E_OUTOFMEMORY;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->probesize = kProbeSize;
  format_->max_analyze_duration = kAnalyzeDuration;
  format_->interrupt_callback.callback = Interrupt;
  format_->interrupt_callback.opaque = this;
  format_->io_open = RefuseOpen;
  format_->max_streams = 64;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormats, 0);
  av_dict_set(&opts, "protocol_whitelist", "none", 0);
  int rc = avformat_open_input(&format_, nullptr, nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) return Failure(rc, VTHUMB_E_NOTVIDEO);  // format_ is freed by the failed open
  return S_OK;
}

HRESULT Session::FindVideo() {
  // The headers of the usual containers describe their streams; only formats
  // that find streams in the data (or a stream without size) are analysed.
  bool analyse = (format_->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  int index = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters *par = format_->streams[index]->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->codec_id == AV_CODEC_ID_NONE) analyse = true;
  } else {
    analyse = true;
  }
  if (analyse) {
    int rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0 && (rc == AVERROR(ENOMEM) || OutOfTime())) return Failure(rc, VTHUMB_E_UNDECODABLE);
    index = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  }
  if (index == AVERROR_STREAM_NOT_FOUND || index == AVERROR_DECODER_NOT_FOUND) {
    // A stream that is there but of no known codec is a video we cannot decode.
    for (unsigned i = 0; i < format_->nb_streams; ++i)
      if (format_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return VTHUMB_E_UNDECODABLE;
    return VTHUMB_E_NOVIDEOSTREAM;
  }
  if (index < 0) return Failure(index, VTHUMB_E_UNDECODABLE);
  stream_ = format_->streams[index];
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (int(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
  const AVCodecParameters *par = stream_->codecpar;
  if (par->width > VTHUMB_MAX_SOURCE_SIDE || par->height > VTHUMB_MAX_SOURCE_SIDE ||
      int64_t(par->width) * par->height > kMaxSourcePixels)
    return VTHUMB_E_UNDECODABLE;
  return S_OK;
}

// The quarter turns that show the picture upright, clockwise: 0, 90, 180, 270.
int Session::Rotation() const {
  const uint8_t *matrix = av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  double angle = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
  if (std::isnan(angle)) return 0;
  long turned = std::lround(-angle / 90.0) % 4;
  if (turned < 0) turned += 4;
  return int(turned * 90);
}

AVRational Session::SampleAspect(const AVFrame *frame) const {
  AVRational sar = av_guess_sample_aspect_ratio(format_, stream_, const_cast<AVFrame *>(frame));
  if (sar.num <= 0 || sar.den <= 0) return AVRational{1, 1};
  // Nothing real is stretched more than this; larger values are damage.
  double r = av_q2d(sar);
  if (r < 0.125 || r > 8.0) return AVRational{1, 1};
  return sar;
}

void Session::DisplaySize(int width, int height, AVRational sar, int rotation, double *w, double *h) const {
  double dw = double(width) * sar.num / sar.den;
  double dh = height;
  if (rotation == 90 || rotation == 270) std::swap(dw, dh);
  *w = dw;
  *h = dh;
}

HRESULT Session::Info(VideoInfo *out) const {
  const AVCodecParameters *par = stream_->codecpar;
  if (par->width <= 0 || par->height <= 0) return VTHUMB_E_UNDECODABLE;
  double w, h;
  DisplaySize(par->width, par->height, SampleAspect(nullptr), Rotation(), &w, &h);
  out->width = std::max(1, int(std::lround(w)));
  out->height = std::max(1, int(std::lround(h)));
  int64_t ms = 0;
  if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE)
    ms = av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, 1000});
  else if (format_->duration > 0 && format_->duration != AV_NOPTS_VALUE)
    ms = format_->duration / (AV_TIME_BASE / 1000);
  out->durationMs = DWORD(std::clamp<int64_t>(ms, 0, 0xFFFFFFFF));
  return S_OK;
}

// Luma statistics on a grid of samples: a picture that varies enough and is
// not dark is acceptable; *score ranks the others, *mean is its brightness.
bool Session::Acceptable(const AVFrame *frame, double *score, double *mean) const {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  *score = 0;
  *mean = 255;
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                               AV_PIX_FMT_FLAG_BITSTREAM)) ||
      desc->nb_components < 1 || desc->comp[0].plane != 0 || !frame->data[0])
    return true;  // no luma plane to look at: take the frame as it is
  const AVComponentDescriptor &c = desc->comp[0];
  const bool wide = c.depth > 8;
  const bool bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
  const int steps = 32;
  double sum = 0, sum2 = 0;
  int n = 0;
  for (int j = 0; j < steps; ++j) {
    int y = int((int64_t(frame->height) * (2 * j + 1)) / (2 * steps));
    const uint8_t *row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
    for (int i = 0; i < steps; ++i) {
      int x = int((int64_t(frame->width) * (2 * i + 1)) / (2 * steps));
      const uint8_t *p = row + ptrdiff_t(x) * c.step + c.offset;
      double v;
      if (wide) {
        unsigned raw = bigEndian ? (unsigned(p[0]) << 8 | p[1]) : (unsigned(p[1]) << 8 | p[0]);
        v = double((raw >> c.shift) & ((1u << c.depth) - 1)) / double(1u << (c.depth - 8));
      } else {
        v = double((p[0] >> c.shift) & ((1u << c.depth) - 1));
      }
      sum += v;
      sum2 += v * v;
      ++n;
    }
  }
  const double m = sum / n;
  const double deviation = std::sqrt(std::max(0.0, sum2 / n - m * m));
  *score = deviation + m / 4;
  *mean = m;
  return deviation >= kMinDeviation && m >= kMinMeanLuma;
}

HRESULT Session::Grab(long permille) {
  const AVCodec *codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!codec) return VTHUMB_E_UNDECODABLE;
  decoder_ = avcodec_alloc_context3(codec);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  chosen_ = av_frame_alloc();
  if (!decoder_ || !packet_ || !frame_ || !chosen_) return E_OUTOFMEMORY;
  int rc = avcodec_parameters_to_context(decoder_, stream_->codecpar);
  if (rc < 0) return Failure(rc, VTHUMB_E_UNDECODABLE);
  decoder_->pkt_timebase = stream_->time_base;
  decoder_->thread_count = 1;
  decoder_->max_pixels = kMaxSourcePixels;
  rc = avcodec_open2(decoder_, codec, nullptr);
  if (rc < 0) return Failure(rc, VTHUMB_E_UNDECODABLE);

  const bool automatic = permille < 0;
  if (automatic) permille = kDefaultPermille;
  // Where the wanted frame is, in the stream's time base.
  int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  int64_t length = 0;
  if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE)
    length = stream_->duration;
  else if (format_->duration > 0 && format_->duration != AV_NOPTS_VALUE)
    length = av_rescale_q(format_->duration, AV_TIME_BASE_Q, stream_->time_base);
  int64_t target = start + av_rescale(length, permille, 1000);
  bool haveTarget = length > 0 && permille > 0;
  if (haveTarget && target > start) {
    if (av_seek_frame(format_, stream_->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
      // No index to seek with: read from where the demuxer stands, as far as
      // the bounds allow.
    }
  }

  int packets = 0, frames = 0, looked = 0, ahead = 0;
  bool haveChosen = false, done = false, flushing = false;
  bool rejected = false, lookingAhead = false;
  double bestScore = -1, lastMean = 0;
  auto choose = [&](AVFrame *f) {
    av_frame_unref(chosen_);
    haveChosen = av_frame_ref(chosen_, f) == 0;
  };
  auto consider = [&](AVFrame *f) {
    ++frames;
    int64_t ts = f->best_effort_timestamp;
    if (haveTarget && ts != AV_NOPTS_VALUE && ts < target) {
      // Keep the latest frame before the target in case the target is never reached.
      choose(f);
      if (frames >= kMaxFrames) done = true;
      return;
    }
    if (!automatic) {
      choose(f);
      done = true;
      return;
    }
    double score, mean;
    bool good = Acceptable(f, &score, &mean);
    if (lookingAhead) {
      // Following a fade-in: take the next frame while it is brighter.
      if (mean >= lastMean + kMinRise) {
        choose(f);
        lastMean = mean;
      } else {
        done = true;
      }
      if (++ahead >= kMaxLookAhead) done = true;
    } else if (good) {
      choose(f);
      if (rejected || mean < kBrightEnough) {
        lookingAhead = true;
        lastMean = mean;
      } else {
        done = true;
      }
    } else {
      // Flat or dark: remember the best of them in case nothing better comes.
      if (!rejected || score > bestScore) {
        choose(f);
        bestScore = score;
      }
      rejected = true;
      if (++looked >= kMaxFramesAfterTarget) done = true;
    }
    if (frames >= kMaxFrames) done = true;
  };

  while (!done) {
    if (OutOfTime()) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    if (!flushing) {
      if (packets >= kMaxPackets) {
        flushing = true;
        avcodec_send_packet(decoder_, nullptr);
      } else {
        rc = av_read_frame(format_, packet_);
        if (rc < 0) {
          if (rc == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
          if (rc == AVERROR_EXIT) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
          flushing = true;  // end of the file, or damage: what was decoded counts
          avcodec_send_packet(decoder_, nullptr);
        } else {
          ++packets;
          if (packet_->stream_index == stream_->index) {
            rc = avcodec_send_packet(decoder_, packet_);
            if (rc == AVERROR(ENOMEM)) {
              av_packet_unref(packet_);
              return E_OUTOFMEMORY;
            }
            // Other errors: a damaged packet; the decoder goes on with the next.
          }
          av_packet_unref(packet_);
        }
      }
    }
    while (!done) {
      rc = avcodec_receive_frame(decoder_, frame_);
      if (rc == AVERROR(EAGAIN)) break;
      if (rc == AVERROR_EOF) {
        done = true;
        break;
      }
      if (rc < 0) {
        if (rc == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
        if (flushing) done = true;
        break;
      }
      if (frame_->width > 0 && frame_->height > 0 && frame_->width <= VTHUMB_MAX_SOURCE_SIDE &&
          frame_->height <= VTHUMB_MAX_SOURCE_SIDE && int64_t(frame_->width) * frame_->height <= kMaxSourcePixels)
        consider(frame_);
      av_frame_unref(frame_);
    }
  }
  return haveChosen ? S_OK : VTHUMB_E_UNDECODABLE;
}

HRESULT Session::Render(int boxWidth, int boxHeight, DWORD fit, Picture *out) {
  AVFrame *f = chosen_;
  const int rotation = Rotation();
  double dispW, dispH;
  DisplaySize(f->width, f->height, SampleAspect(f), rotation, &dispW, &dispH);

  // The picture's size in the box (shown orientation), and the bitmap's.
  const double fitScale = std::min(boxWidth / dispW, boxHeight / dispH);
  int picW, picH, outW, outH;
  if (fit == VTHUMB_FIT_CROP) {
    const double cover = std::max(boxWidth / dispW, boxHeight / dispH);
    // Cut the frame to the part that the box shows.
    double keepX = std::min(1.0, boxWidth / (dispW * cover));
    double keepY = std::min(1.0, boxHeight / (dispH * cover));
    if (rotation == 90 || rotation == 270) std::swap(keepX, keepY);
    size_t cutX = size_t(f->width * (1.0 - keepX));
    size_t cutY = size_t(f->height * (1.0 - keepY));
    f->crop_left = cutX / 2;
    f->crop_right = cutX - cutX / 2;
    f->crop_top = cutY / 2;
    f->crop_bottom = cutY - cutY / 2;
    if (av_frame_apply_cropping(f, AV_FRAME_CROP_UNALIGNED) < 0) return VTHUMB_E_UNDECODABLE;
    picW = outW = boxWidth;
    picH = outH = boxHeight;
  } else {
    picW = std::clamp(int(std::lround(dispW * fitScale)), 1, boxWidth);
    picH = std::clamp(int(std::lround(dispH * fitScale)), 1, boxHeight);
    if (fit == VTHUMB_FIT_SHRINK) {
      outW = picW;
      outH = picH;
    } else {
      outW = boxWidth;
      outH = boxHeight;
    }
  }

  // Scale in the stored orientation, then turn while copying into place.
  const bool quarter = rotation == 90 || rotation == 270;
  const int sw = quarter ? picH : picW;
  const int sh = quarter ? picW : picH;
  AVPixelFormat srcFormat = AVPixelFormat(f->format);
  int srcRange = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  switch (srcFormat) {  // the old full-range formats say so by their name
    case AV_PIX_FMT_YUVJ420P: srcFormat = AV_PIX_FMT_YUV420P; srcRange = 1; break;
    case AV_PIX_FMT_YUVJ422P: srcFormat = AV_PIX_FMT_YUV422P; srcRange = 1; break;
    case AV_PIX_FMT_YUVJ444P: srcFormat = AV_PIX_FMT_YUV444P; srcRange = 1; break;
    case AV_PIX_FMT_YUVJ440P: srcFormat = AV_PIX_FMT_YUV440P; srcRange = 1; break;
    case AV_PIX_FMT_YUVJ411P: srcFormat = AV_PIX_FMT_YUV411P; srcRange = 1; break;
    default: break;
  }
  sws_ = sws_getContext(f->width, f->height, srcFormat, sw, sh, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr,
                        nullptr);
  if (!sws_) return VTHUMB_E_UNDECODABLE;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(srcFormat);
  if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
    int colorspace = f->colorspace;
    if (colorspace == AVCOL_SPC_UNSPECIFIED || colorspace == AVCOL_SPC_RGB || colorspace >= AVCOL_SPC_NB)
      colorspace = (f->height > 576) ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int *coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(sws_, coefficients, srcRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
  }
  std::vector<uint32_t> scaled;
  try {
    scaled.resize(size_t(sw) * size_t(sh));
    out->pixels.assign(size_t(outW) * size_t(outH), 0u);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(scaled.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {sw * 4, 0, 0, 0};
  if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != sh) return VTHUMB_E_UNDECODABLE;

  const int offX = (outW - picW) / 2;
  const int offY = (outH - picH) / 2;
  uint32_t *pixels = out->pixels.data();
  for (int v = 0; v < sh; ++v) {
    const uint32_t *src = scaled.data() + size_t(v) * sw;
    for (int u = 0; u < sw; ++u) {
      int x, y;
      switch (rotation) {
        case 90: x = sh - 1 - v; y = u; break;
        case 180: x = sw - 1 - u; y = sh - 1 - v; break;
        case 270: x = v; y = sw - 1 - u; break;
        default: x = u; y = v; break;
      }
      pixels[size_t(offY + y) * outW + size_t(offX + x)] = src[u] & 0x00FFFFFFu;  // BGRA in memory: 0xAARRGGBB
    }
  }
  out->width = outW;
  out->height = outH;
  return S_OK;
}

}  // namespace

HRESULT GrabThumbnail(const WCHAR *path, int boxWidth, int boxHeight, const GrabOptions &options, Picture *out) {
  Session s;
  HRESULT hr = s.Open(path);
  if (SUCCEEDED(hr)) hr = s.FindVideo();
  if (SUCCEEDED(hr)) hr = s.Grab(options.permille);
  if (SUCCEEDED(hr)) hr = s.Render(boxWidth, boxHeight, options.fit, out);
  return hr;
}

HRESULT ReadVideoInfo(const WCHAR *path, VideoInfo *out) {
  Session s;
  HRESULT hr = s.Open(path);
  if (SUCCEEDED(hr)) hr = s.FindVideo();
  if (SUCCEEDED(hr)) hr = s.Info(out);
  return hr;
}

}  // namespace vthumb

// FrameGrabber.cpp - decoding for the video-thumbnail object with libavformat,
// libavcodec, libswscale and libavutil.
//
// The file is read through CreateFileW/ReadFile/SetFilePointer behind a custom
// AVIOContext, so a path never leaves the device folder.  Demuxers may not open
// further files (io_open refuses), only the containers of video files are
// accepted, and every request is bounded: probe size, packets read, frames
// decoded, picture size, the memory the container's tables claim and a
// real-time limit.  Everything a request takes is owned by its Session and
// given back when the request ends.
//
// Reaching the picture: a video's keyframes may lie seconds apart (H.264
// encoders default to one every 250 frames), and decoding every frame from
// the keyframe before the target costs far more than the picture itself.  The
// automatic choice therefore starts at the keyframe at or after the target
// when the container's index has one, and at the keyframe before it
// otherwise; on the way from a keyframe to the target, frames that no other
// frame refers to are not decoded, and a long way is decoded with frame
// threads.  Decoders that can (Motion-JPEG, H.263, MPEG-4 Part 2 and their
// kin) decode at a reduced size that is still at least the thumbnail's.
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
#include <memory>
#include <thread>

#include "FramePicker.h"
#include "Mp4Survey.h"

// The platform headers come last: they define names of the device's C runtime.
#include "FrameGrabber.h"
#include "VideoThumb.h"

namespace vthumb {
namespace {

// Bounds of one request.
constexpr int kIoBufferSize = 32 * 1024;
constexpr int64_t kProbeSize = 1 << 20;           // bytes the demuxer may look at to find the format
constexpr int64_t kAnalyzeDuration = 2 * AV_TIME_BASE;
constexpr int kMaxPackets = 4096;                 // packets read per request
constexpr int64_t kMaxSourcePixels = VTHUMB_MAX_SOURCE_PIXELS;
constexpr long kDefaultPermille = 100;            // the automatic choice starts at a tenth of the length
// Streams the demuxer may make before it gives up (more than VTHUMB_MAX_STREAMS
// are refused with their own code once the file is open).
constexpr int kDemuxerStreams = 4 * VTHUMB_MAX_STREAMS;
// Frames from a keyframe to the target above which frame threads decode.
constexpr int kThreadedApproach = 24;
constexpr int kMaxThreads = 4;
constexpr double kNoDeblockShrink = 0.25;
constexpr int kMaxHops = 2;                       // keyframes passed over by the automatic choice

// Containers of video files (demuxer names as libavformat spells them).
const char kFormats[] = "mov,mp4,m4a,3gp,3g2,mj2,avi,asf,matroska,webm,mpeg,mpegts,flv,ogg,rm,h263,h264,m4v,hevc";

// A picture the object decodes: no larger than the sources it takes.
bool WithinSourceBounds(int width, int height) {
  return width > 0 && height > 0 && width <= VTHUMB_MAX_SOURCE_SIDE && height <= VTHUMB_MAX_SOURCE_SIDE &&
         int64_t(width) * height <= kMaxSourcePixels;
}

// How the stored picture is turned and mirrored to be shown: a pixel at
// (u, v) of the stored picture, measured from its centre, is shown at
// (xu * u + xv * v, yu * u + yv * v).
struct Orientation {
  int xu = 1, xv = 0, yu = 0, yv = 1;
  bool Quarter() const { return xu == 0; }  // width and height swap
};

class Session {
 public:
  explicit Session(Clock::time_point deadline) : deadline_(deadline) {}
  ~Session() {
    sws_freeContext(sws_);
    av_frame_free(&frame_);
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
  HRESULT Grab(long permille, int boxWidth, int boxHeight, DWORD fit);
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
  HRESULT SurveyTables();
  Orientation Orient() const;
  AVRational SampleAspect(const AVFrame *frame) const;
  void DisplaySize(int width, int height, AVRational sar, const Orientation &o, double *w, double *h) const;
  bool ShownSize(double *w, double *h) const;
  int64_t Length() const;
  double Shrink(int boxWidth, int boxHeight, DWORD fit) const;
  int Lowres(const AVCodec *codec, double shrink) const;
  int ThreadsToReach(int64_t target) const;
  struct Approach;
  HRESULT Decode(FramePicker *picker, int64_t target, bool hop);
  HRESULT DecodePacket(const AVPacket *packet, FramePicker *picker, Approach *way);
  void Offer(FramePicker *picker, Approach *way);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  int64_t size_ = 0;
  int64_t pos_ = 0;
  AVIOContext *io_ = nullptr;
  AVFormatContext *format_ = nullptr;
  AVStream *stream_ = nullptr;
  const AVCodec *codec_ = nullptr;
  AVCodecContext *decoder_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  AVFrame *chosen_ = nullptr;  // owned by the picker of Grab; valid until Render ends
  SwsContext *sws_ = nullptr;
  Clock::time_point deadline_;
  std::unique_ptr<FramePicker> picker_;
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

// The MP4 family's tables, counted before the demuxer allocates for them.
HRESULT Session::SurveyTables() {
  ReadAt read = [this](int64_t offset, void *buffer, int64_t size) -> int64_t {
    LONG high = LONG(offset >> 32);
    DWORD low = SetFilePointer(file_, LONG(uint32_t(offset)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, DWORD(size), &got, nullptr)) return -1;
    return got;
  };
  Mp4Tables tables;
  bool family = SurveyMp4(read, size_, &tables);
  LONG high = 0;
  SetFilePointer(file_, 0, &high, FILE_BEGIN);
  pos_ = 0;
  if (!family) return S_OK;
  if (tables.tracks > VTHUMB_MAX_STREAMS) return VTHUMB_E_TOOMANYSTREAMS;
  if (tables.indexBytes > uint64_t(VTHUMB_MAX_INDEX_BYTES) || tables.topLevelBoxes > (1 << 16))
    return VTHUMB_E_UNDECODABLE;
  return S_OK;
}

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
  HRESULT hr = SurveyTables();
  if (FAILED(hr)) return hr;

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
  format_->max_streams = kDemuxerStreams;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormats, 0);
  av_dict_set(&opts, "protocol_whitelist", "none", 0);
  int rc = avformat_open_input(&format_, nullptr, nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) return Failure(rc, VTHUMB_E_NOTVIDEO);  // format_ is freed by the failed open
  if (format_->nb_streams > VTHUMB_MAX_STREAMS) return VTHUMB_E_TOOMANYSTREAMS;
  return S_OK;
}

HRESULT Session::FindVideo() {
  // The headers of the usual containers describe their streams; only formats
  // that find streams in the data (or a stream without size) are analysed.
  bool analyse = (format_->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  int index = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec_, 0);
  if (index >= 0) {
    const AVCodecParameters *par = format_->streams[index]->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->codec_id == AV_CODEC_ID_NONE) analyse = true;
  } else if (index == AVERROR_DECODER_NOT_FOUND) {
    analyse = true;  // the data may still tell the codec that the header does not name
  } else if (index == AVERROR_STREAM_NOT_FOUND) {
    analyse = true;
  }
  if (analyse) {
    int rc = avformat_find_stream_info(format_, nullptr);
    if (rc < 0 && (rc == AVERROR(ENOMEM) || OutOfTime())) return Failure(rc, VTHUMB_E_UNDECODABLE);
    if (format_->nb_streams > VTHUMB_MAX_STREAMS) return VTHUMB_E_TOOMANYSTREAMS;
    index = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec_, 0);
  }
  // A video stream that is there but of no codec we decode is a video we cannot decode.
  if (index == AVERROR_DECODER_NOT_FOUND) return VTHUMB_E_UNDECODABLE;
  if (index == AVERROR_STREAM_NOT_FOUND) return VTHUMB_E_NOVIDEOSTREAM;
  if (index < 0 || !codec_) return Failure(index, VTHUMB_E_UNDECODABLE);
  stream_ = format_->streams[index];
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (int(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
  // A size the stream does not say is learnt from its frames (each checked as it comes).
  const AVCodecParameters *par = stream_->codecpar;
  if (!WithinSourceBounds(std::max(par->width, 1), std::max(par->height, 1))) return VTHUMB_E_UNDECODABLE;
  return S_OK;
}

// The display matrix, reduced to the nearest of the eight quarter turns with
// or without a mirror.  Matrix entries (16.16 fixed point) a = m[0], b = m[1],
// c = m[3], d = m[4] show a stored pixel (u, v) at (a u + c v, b u + d v).
Orientation Session::Orient() const {
  Orientation o;
  const int32_t *m = reinterpret_cast<const int32_t *>(
      av_stream_get_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!m) return o;
  double a = m[0] / 65536.0, b = m[1] / 65536.0, c = m[3] / 65536.0, d = m[4] / 65536.0;
  const double det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-6) return o;  // no picture to show: damage
  const bool mirror = det < 0;
  if (mirror) a = -a, c = -c;  // take the mirror of x away: a rotation is left
  long quarter = std::lround(std::atan2(b, a) * 2 / M_PI) % 4;
  if (quarter < 0) quarter += 4;
  static const int kTurn[4][4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};  // clockwise
  o.xu = kTurn[quarter][0];
  o.xv = kTurn[quarter][1];
  o.yu = kTurn[quarter][2];
  o.yv = kTurn[quarter][3];
  if (mirror) o.xu = -o.xu, o.xv = -o.xv;
  return o;
}

AVRational Session::SampleAspect(const AVFrame *frame) const {
  AVRational sar = av_guess_sample_aspect_ratio(format_, stream_, const_cast<AVFrame *>(frame));
  if (sar.num <= 0 || sar.den <= 0) return AVRational{1, 1};
  // Nothing real is stretched more than this; larger values are damage.
  double r = av_q2d(sar);
  if (r < 0.125 || r > 8.0) return AVRational{1, 1};
  return sar;
}

void Session::DisplaySize(int width, int height, AVRational sar, const Orientation &o, double *w,
                          double *h) const {
  double dw = double(width) * sar.num / sar.den;
  double dh = height;
  if (o.Quarter()) std::swap(dw, dh);
  *w = dw;
  *h = dh;
}

// The stored picture's size as shown (its samples' aspect and its
// orientation applied); false when the stream does not say its size.
bool Session::ShownSize(double *w, double *h) const {
  const AVCodecParameters *par = stream_->codecpar;
  if (par->width <= 0 || par->height <= 0) return false;
  DisplaySize(par->width, par->height, SampleAspect(nullptr), Orient(), w, h);
  return true;
}

// The stream's length in its time base; 0 when the file does not say.
int64_t Session::Length() const {
  if (stream_->duration > 0 && stream_->duration != AV_NOPTS_VALUE) return stream_->duration;
  if (format_->duration > 0 && format_->duration != AV_NOPTS_VALUE)
    return av_rescale_q(format_->duration, AV_TIME_BASE_Q, stream_->time_base);
  return 0;
}

HRESULT Session::Info(VideoInfo *out) const {
  double w, h;
  if (!ShownSize(&w, &h)) return VTHUMB_E_UNDECODABLE;
  out->width = std::max(1, int(std::lround(w)));
  out->height = std::max(1, int(std::lround(h)));
  int64_t ms = av_rescale_q(Length(), stream_->time_base, AVRational{1, 1000});
  out->durationMs = DWORD(std::clamp<int64_t>(ms, 0, 0xFFFFFFFF));
  return S_OK;
}

// How much the stored picture shrinks into the box: the larger of its two
// directions' scales (1 or more: not at all).
double Session::Shrink(int boxWidth, int boxHeight, DWORD fit) const {
  double dispW, dispH;
  if (!ShownSize(&dispW, &dispH)) return 1;
  const AVRational sar = SampleAspect(nullptr);
  const double scale = fit == VTHUMB_FIT_CROP ? std::max(boxWidth / dispW, boxHeight / dispH)
                                              : std::min(boxWidth / dispW, boxHeight / dispH);
  return std::max(scale * av_q2d(sar), scale);
}

// The largest reduction (a power of two, up to 8) that still leaves the
// decoded picture at least as large as the part of it the box shows, for
// decoders that can decode at a reduced size.
int Session::Lowres(const AVCodec *codec, double shrink) const {
  switch (codec->id) {
    case AV_CODEC_ID_MJPEG: case AV_CODEC_ID_H263: case AV_CODEC_ID_H263P: case AV_CODEC_ID_H263I:
    case AV_CODEC_ID_MPEG4: case AV_CODEC_ID_MSMPEG4V1: case AV_CODEC_ID_MSMPEG4V2: case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1: case AV_CODEC_ID_WMV2: case AV_CODEC_ID_MPEG1VIDEO: case AV_CODEC_ID_MPEG2VIDEO:
      break;
    default:
      return 0;
  }
  int lowres = 0;
  while (lowres < 3 && shrink * double(2 << lowres) <= 1.0) ++lowres;
  return lowres;
}

// Frame threads pay off only on a long way from the keyframe to the target.
int Session::ThreadsToReach(int64_t target) const {
  if (target == AV_NOPTS_VALUE) return 1;
  const AVIndexEntry *key = avformat_index_get_entry_from_timestamp(stream_, target, AVSEEK_FLAG_BACKWARD);
  AVRational rate = stream_->avg_frame_rate.num > 0 ? stream_->avg_frame_rate : stream_->r_frame_rate;
  if (!key || rate.num <= 0 || rate.den <= 0) return 1;
  const int64_t frames = av_rescale_q(target - key->timestamp, stream_->time_base, av_inv_q(rate));
  if (frames <= kThreadedApproach) return 1;
  unsigned cores = std::thread::hardware_concurrency();
  return int(std::clamp<unsigned>(cores, 1, kMaxThreads));
}

HRESULT Session::Grab(long permille, int boxWidth, int boxHeight, DWORD fit) {
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!packet_ || !frame_) return E_OUTOFMEMORY;

  const bool automatic = permille < 0;
  if (automatic) permille = kDefaultPermille;
  // Where the wanted frame is, in the stream's time base.
  const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  const int64_t length = Length();
  int64_t target = AV_NOPTS_VALUE;
  int threads = 1;
  bool forward = false;
  if (length > 0 && permille > 0) {
    target = start + av_rescale(length, permille, 1000);
    // The automatic choice takes the keyframe at or after the target; a
    // frame at the target exactly needs the keyframe before it.  Without an
    // index to seek with, reading starts where the demuxer stands.
    forward = automatic && av_seek_frame(format_, stream_->index, target, 0) >= 0;
    if (!forward) {
      av_seek_frame(format_, stream_->index, target, AVSEEK_FLAG_BACKWARD);
      threads = ThreadsToReach(target);
    }
  }

  decoder_ = avcodec_alloc_context3(codec_);
  if (!decoder_) return E_OUTOFMEMORY;
  int rc = avcodec_parameters_to_context(decoder_, stream_->codecpar);
  if (rc < 0) return Failure(rc, VTHUMB_E_UNDECODABLE);
  decoder_->pkt_timebase = stream_->time_base;
  decoder_->thread_count = threads;
  decoder_->thread_type = FF_THREAD_FRAME;
  decoder_->max_pixels = kMaxSourcePixels;
  const double shrink = Shrink(boxWidth, boxHeight, fit);
  decoder_->lowres = Lowres(codec_, shrink);
  // A picture shown at a quarter of its size or less shows nothing of the
  // deblocking filter's work, which is a good part of decoding H.264 and HEVC.
  if (shrink <= kNoDeblockShrink) decoder_->skip_loop_filter = AVDISCARD_ALL;
  // The same frame on every machine: the decoders' inverse transforms are
  // otherwise chosen by the processor's vector instructions, and their
  // results differ in the last bit (saved screens are compared to the pixel).
  decoder_->flags |= AV_CODEC_FLAG_BITEXACT;
  rc = avcodec_open2(decoder_, codec_, nullptr);
  if (rc < 0) return Failure(rc, VTHUMB_E_UNDECODABLE);

  picker_ = std::make_unique<FramePicker>(automatic, target);
  HRESULT hr = Decode(picker_.get(), target, forward);
  if (FAILED(hr)) return hr;
  chosen_ = picker_->Chosen();
  return chosen_ ? S_OK : VTHUMB_E_UNDECODABLE;
}

// The way from where reading starts to the picker's frame: with `hop`
// (reading starts at a keyframe that the index gave), a keyframe that leaves
// the picker searching (dark, flat, the start of a fade-in) is followed by
// the next keyframe rather than by the frames after it, at most kMaxHops
// times.
struct Session::Approach {
  bool hop = false;
  int hops = 0;
  int sinceSeek = 0;  // frames decoded since reading started or jumped
};

// Reads packets and decodes those of the video stream until the picker has
// its frame; at the end of the file, damage or the packet bound, the frames
// the decoder still holds count.  Frames that nothing refers to are skipped
// before the target and while the picker searches past it.
HRESULT Session::Decode(FramePicker *picker, int64_t target, bool hop) {
  Approach way;
  way.hop = hop;
  int packets = 0;
  while (!picker->Done()) {
    if (OutOfTime()) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    int rc = packets < kMaxPackets ? av_read_frame(format_, packet_) : AVERROR_EOF;
    if (rc == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (rc == AVERROR_EXIT) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    HRESULT hr = S_OK;
    if (rc >= 0) {
      ++packets;
      if (packet_->stream_index == stream_->index) {
        const int64_t pts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        const bool before = target != AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE && pts < target;
        decoder_->skip_frame = (before || picker->Searching()) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        hr = DecodePacket(packet_, picker, &way);
      }
      av_packet_unref(packet_);
    } else {
      decoder_->skip_frame = AVDISCARD_DEFAULT;
      // S_OK only when a jump to the next keyframe emptied the decoder: reading goes on from there.
      hr = DecodePacket(nullptr, picker, &way);
    }
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  }
  return S_OK;
}

// Sends the decoder a packet (none: the end, it gives what it holds) and
// offers the picker every frame it gives back.  S_OK when the decoder wants
// the next packet, S_FALSE when it has given its last frame or the picker
// has its frame.
HRESULT Session::DecodePacket(const AVPacket *packet, FramePicker *picker, Approach *way) {
  int rc = avcodec_send_packet(decoder_, packet);
  if (packet && rc == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  // Other errors: a damaged packet; the decoder goes on with the next.
  while (!picker->Done()) {
    rc = avcodec_receive_frame(decoder_, frame_);
    if (rc == AVERROR(EAGAIN)) return S_OK;
    if (rc == AVERROR_EOF) return S_FALSE;
    if (rc == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
    if (rc < 0) return packet ? S_OK : S_FALSE;  // a damaged frame: on with the next packet, or the end
    Offer(picker, way);
    av_frame_unref(frame_);
  }
  return S_FALSE;
}

// Offers the picker a decoded frame of a size the object takes, and jumps to
// the next keyframe when the way allows it and the picker passed the first
// frame after the start or the last jump over.
void Session::Offer(FramePicker *picker, Approach *way) {
  if (!WithinSourceBounds(frame_->width, frame_->height)) return;
  picker->Offer(frame_);
  const int64_t ts = frame_->best_effort_timestamp;
  if (way->hop && ++way->sinceSeek == 1 && way->hops < kMaxHops && picker->PassedOver() && !picker->Done() &&
      ts != AV_NOPTS_VALUE && av_seek_frame(format_, stream_->index, ts + 1, 0) >= 0) {
    ++way->hops;
    way->sinceSeek = 0;
    avcodec_flush_buffers(decoder_);
    picker->Jumped();
  }
}

HRESULT Session::Render(int boxWidth, int boxHeight, DWORD fit, Picture *out) {
  AVFrame *f = chosen_;
  const Orientation o = Orient();
  const bool quarter = o.Quarter();
  double dispW, dispH;
  DisplaySize(f->width, f->height, SampleAspect(f), o, &dispW, &dispH);

  // The picture's size in the box (shown orientation), and the bitmap's.
  const double fitScale = std::min(boxWidth / dispW, boxHeight / dispH);
  int picW, picH, outW, outH;
  if (fit == VTHUMB_FIT_CROP) {
    const double cover = std::max(boxWidth / dispW, boxHeight / dispH);
    // Cut the frame to the part that the box shows.
    double keepX = std::min(1.0, boxWidth / (dispW * cover));
    double keepY = std::min(1.0, boxHeight / (dispH * cover));
    if (quarter) std::swap(keepX, keepY);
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

  // Scale in the stored orientation, then turn (and mirror) while copying into place.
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
  // Bit-exact and accurately rounded: the scaler's vector paths otherwise
  // differ from one processor to another.
  sws_ = sws_getContext(f->width, f->height, srcFormat, sw, sh, AV_PIX_FMT_BGRA,
                        SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!sws_) return VTHUMB_E_UNDECODABLE;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(srcFormat);
  if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB)) {
    int colorspace = f->colorspace;
    if (colorspace == AVCOL_SPC_UNSPECIFIED || colorspace == AVCOL_SPC_RGB || colorspace >= AVCOL_SPC_NB)
      colorspace = (stream_->codecpar->height > 576) ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int *coefficients = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(sws_, coefficients, srcRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                             1 << 16);
  }
  std::vector<uint32_t> scaled;
  try {
    // The scaler's fast paths (same size, no scaling) store whole vectors
    // and may run past the last pixel: room for that behind it.
    scaled.resize(size_t(sw) * size_t(sh) + size_t(sw) + 64);
    out->pixels.assign(size_t(outW) * size_t(outH), 0u);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  uint8_t *dst[4] = {reinterpret_cast<uint8_t *>(scaled.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {sw * 4, 0, 0, 0};
  if (sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != sh) return VTHUMB_E_UNDECODABLE;

  // In doubled coordinates from the centre, so that every step is whole.
  const int offX = (outW - picW) / 2;
  const int offY = (outH - picH) / 2;
  uint32_t *pixels = out->pixels.data();
  for (int v = 0; v < sh; ++v) {
    const uint32_t *src = scaled.data() + size_t(v) * sw;
    const int vc = 2 * v - (sh - 1);
    for (int u = 0; u < sw; ++u) {
      const int uc = 2 * u - (sw - 1);
      const int x = (o.xu * uc + o.xv * vc + (picW - 1)) / 2;
      const int y = (o.yu * uc + o.yv * vc + (picH - 1)) / 2;
      pixels[size_t(offY + y) * outW + size_t(offX + x)] = src[u] & 0x00FFFFFFu;  // BGRA in memory: 0xAARRGGBB
    }
  }
  out->width = outW;
  out->height = outH;
  return S_OK;
}

}  // namespace

HRESULT GrabThumbnail(const WCHAR *path, int boxWidth, int boxHeight, const GrabOptions &options, Picture *out) {
  Session s(options.deadline);
  HRESULT hr = s.Open(path);
  if (SUCCEEDED(hr)) hr = s.FindVideo();
  if (SUCCEEDED(hr)) hr = s.Grab(options.permille, boxWidth, boxHeight, options.fit);
  if (SUCCEEDED(hr)) hr = s.Render(boxWidth, boxHeight, options.fit, out);
  return hr;
}

HRESULT ReadVideoInfo(const WCHAR *path, Clock::time_point deadline, VideoInfo *out) {
  Session s(deadline);
  HRESULT hr = s.Open(path);
  if (SUCCEEDED(hr)) hr = s.FindVideo();
  if (SUCCEEDED(hr)) hr = s.Info(out);
  return hr;
}

}  // namespace vthumb

/*
 * Receives screen-cast frames from PipeWire and lends the newest one to a caller. connect() starts
 * a loop thread and joins the daemon, and open() adds a stream for one node, offering the pixel
 * formats that can be read. Callbacks on the loop thread then agree on buffers and keep the newest
 * whole frame, while read() waits for it on the caller's thread. Both sides share one State per
 * stream, guarded by the loop's lock, and the callbacks signal the loop to wake read(). Streams
 * must be destroyed before the PipeWireFrames that opened them, because their destructor locks its
 * loop.
 */
#include "platform/wayland/pipewire_frames.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace drivane::platform::wayland {

// Written by the callbacks on the loop thread, which run with the loop's lock held, and read by
// callers that take the same lock.
struct PipeWireFrames::Stream::State {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_video_info_raw format{};
  bool formatKnown = false;
  // Never reset: once a stream has failed, later reads fail too.
  bool failed = false;
  std::string failure;
  // The newest frame, held until a newer one replaces it.
  pw_buffer* held = nullptr;
  // When `held` was taken from the queue, on the steady clock so that read() can compare it with
  // the time of an action.
  std::chrono::steady_clock::time_point arrived;
};

namespace {

using State = PipeWireFrames::Stream::State;

// Accepts the same four formats that open() offers; a format added there needs a case here and in
// PixelOrder.
std::optional<PixelOrder> orderOf(std::uint32_t format) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRA:
      return PixelOrder::BGRA;
    case SPA_VIDEO_FORMAT_BGRx:
      return PixelOrder::BGRx;
    case SPA_VIDEO_FORMAT_RGBA:
      return PixelOrder::RGBA;
    case SPA_VIDEO_FORMAT_RGBx:
      return PixelOrder::RGBx;
    default:
      return std::nullopt;
  }
}

// Whether a buffer carries a whole frame (not a damaged one or an empty, cursor-only one).
bool carriesFrame(const pw_buffer* buffer) {
  const spa_buffer* frame = buffer->buffer;
  if (frame->n_datas < 1 || frame->datas[0].data == nullptr || frame->datas[0].chunk == nullptr ||
      frame->datas[0].chunk->size == 0) {
    return false;
  }
  auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(frame, SPA_META_Header, sizeof(spa_meta_header)));
  // The header is optional: a buffer without one counts as whole.
  return header == nullptr || (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) == 0;
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
  auto* self = static_cast<State*>(data);
  // A disconnect counts as a failure as well, since no more frames will come. The signal lets a
  // waiting read() return at once instead of at its limit.
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
    self->failed = true;
    self->failure = error != nullptr ? error : "the stream was disconnected";
    pw_thread_loop_signal(self->loop, false);
  }
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
  auto* self = static_cast<State*>(data);
  // A null param means the format was cleared; the last one parsed is then kept.
  if (param == nullptr || id != SPA_PARAM_Format) return;
  std::uint32_t mediaType = 0;
  std::uint32_t mediaSubtype = 0;
  if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
      mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return;
  }
  if (spa_format_video_raw_parse(param, &self->format) < 0) return;
  self->formatKnown = true;
  // Buffers in memory the process can read: no GPU buffers.
  std::uint8_t storage[1024];
  // The params point into this stack storage, which has to last until pw_stream_update_params
  // returns.
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[3];
  // Asks for 4 buffers, and accepts 2 to 8. One stays held between frames, so with fewer than two
  // the compositor would have none to draw into.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
  // Metadata has to be asked for: the header brings the corrupted flag that carriesFrame() tests,
  // the crop region the part of the frame that read() reports.
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
      SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
      SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size,
      SPA_POD_Int(static_cast<int>(sizeof(spa_meta_region)))));
  pw_stream_update_params(self->stream, params, 3);
}

void onProcess(void* data) {
  auto* self = static_cast<State*>(data);
  bool fresh = false;
  // Empties the queue so that the newest whole frame wins: with A, B and C waiting, A is held,
  // given back when B comes, and B when C comes.
  while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
    if (!carriesFrame(buffer)) {
      pw_stream_queue_buffer(self->stream, buffer);
      continue;
    }
    // Each buffer that is not kept must be queued again, or the stream runs out of buffers to
    // fill.
    if (self->held != nullptr) pw_stream_queue_buffer(self->stream, self->held);
    self->held = buffer;
    fresh = true;
  }
  // When there were only damaged or empty buffers, the held frame and its time stay as they were
  // and nobody is woken.
  if (!fresh) return;
  self->arrived = std::chrono::steady_clock::now();
  pw_thread_loop_signal(self->loop, false);
}

// Buffers go when the stream disconnects or renegotiates: the held one is then no longer ours to
// read or give back.
void onRemoveBuffer(void* data, pw_buffer* buffer) {
  auto* self = static_cast<State*>(data);
  if (self->held == buffer) self->held = nullptr;
}

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = onStateChanged;
  events.param_changed = onParamChanged;
  events.process = onProcess;
  events.remove_buffer = onRemoveBuffer;
  return events;
}();

// Holds the loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

}  // namespace

std::unique_ptr<PipeWireFrames> PipeWireFrames::connect(std::string& error) {
  // Paired with pw_deinit() in the destructor. The object is made right after it, so the failing
  // returns below undo it too.
  pw_init(nullptr, nullptr);
  std::unique_ptr<PipeWireFrames> frames(new PipeWireFrames());
  frames->loop_ = pw_thread_loop_new("drivane-frames", nullptr);
  if (frames->loop_ == nullptr) {
    error = "cannot start a PipeWire loop";
    return nullptr;
  }
  frames->context_ = pw_context_new(pw_thread_loop_get_loop(frames->loop_), nullptr, 0);
  if (frames->context_ == nullptr || pw_thread_loop_start(frames->loop_) < 0) {
    error = "cannot start a PipeWire context";
    return nullptr;
  }
  // The loop is running by now, so the core is connected under its lock. Being declared after
  // `frames`, the lock is released before a failing return destroys the object, whose destructor
  // stops the loop.
  LoopLock lock(frames->loop_);
  frames->core_ = pw_context_connect(frames->context_, nullptr, 0);
  if (frames->core_ == nullptr) {
    error = std::string(
                "cannot connect to PipeWire (screen casts need the pipewire service "
                "of the session): ") +
            std::strerror(errno);
    return nullptr;
  }
  return frames;
}

// Also cleans up after a connect() that failed halfway, hence the null checks. The core goes
// first, under the lock while the loop still runs; the loop is then stopped without the lock,
// because stopping joins a thread that needs it. The context uses the loop and so is destroyed
// before it.
PipeWireFrames::~PipeWireFrames() {
  if (loop_ != nullptr && core_ != nullptr) {
    LoopLock lock(loop_);
    pw_core_disconnect(core_);
  }
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
  pw_deinit();
}

std::unique_ptr<PipeWireFrames::Stream> PipeWireFrames::open(std::uint32_t node,
                                                             std::string& error) {
  std::unique_ptr<Stream> stream(new Stream(*this));
  State& state = *stream->state_;
  LoopLock lock(loop_);
  state.stream = pw_stream_new(core_, "drivane-window",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                 "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (state.stream == nullptr) {
    error = std::string("cannot create a PipeWire stream: ") + std::strerror(errno);
    return nullptr;
  }
  // The listener keeps pointers to the event table and to `state`: the table is static, and the
  // state lives on the heap until the Stream's destructor has removed the listener.
  pw_stream_add_listener(state.stream, &state.listener, &kStreamEvents, &state);
  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  spa_rectangle size{1280, 800};
  spa_rectangle smallest{1, 1};
  spa_rectangle largest{16384, 16384};
  // A rate of 0/1 means a variable rate, with frames sent as the content changes; the maximum rate
  // below sets the upper bound.
  spa_fraction rate{0, 1};
  spa_fraction slowest{0, 1};
  spa_fraction fastest{kMaxFramesPerSecond, 1};
  spa_fraction maxRate{kMaxFramesPerSecond, 1};
  spa_fraction maxSlowest{1, 1};
  const spa_pod* params[1];
  // The first of the five format ids is the default, the other four are the choices. The size is
  // likewise a default with a range, so the compositor decides the real one.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
      SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
      SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRx,
                             SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_RGBx),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest),
      SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest),
      SPA_FORMAT_VIDEO_maxFramerate,
      SPA_POD_CHOICE_RANGE_Fraction(&maxRate, &maxSlowest, &maxRate)));
  // MAP_BUFFERS maps the memory into this process; without it a MemFd buffer could arrive with
  // null data and carriesFrame() would turn it down. As real-time processing is not requested,
  // onProcess runs on the loop thread, under its lock.
  const int connected = pw_stream_connect(
      state.stream, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
      1);
  if (connected < 0) {
    error = std::string("cannot connect to the screen-cast stream: ") + std::strerror(-connected);
    return nullptr;
  }
  return stream;
}

PipeWireFrames::Stream::Stream(PipeWireFrames& owner)
    : owner_(owner), state_(std::make_unique<State>()) {
  state_->loop = owner.loop_;
}

PipeWireFrames::Stream::~Stream() {
  LoopLock lock(owner_.loop_);
  // Still null when open() could not create the stream; no listener was added then.
  if (state_->stream == nullptr) return;
  // Removed first, so that destroying the stream does not call back into a state that is going
  // away.
  spa_hook_remove(&state_->listener);
  if (state_->held != nullptr) pw_stream_queue_buffer(state_->stream, state_->held);
  pw_stream_destroy(state_->stream);
}

bool PipeWireFrames::Stream::failed() const {
  LoopLock lock(owner_.loop_);
  return state_->failed;
}

bool PipeWireFrames::Stream::read(const std::function<void(const View&)>& read,
                                  std::chrono::milliseconds limit,
                                  std::optional<std::chrono::steady_clock::time_point> after,
                                  std::chrono::milliseconds quiet, std::string& error) {
  using Clock = std::chrono::steady_clock;
  // Taken before the lock, so time spent waiting for the lock counts towards the limit.
  const auto end = Clock::now() + limit;
  LoopLock lock(owner_.loop_);
  State& state = *state_;
  // Waits for the PipeWire thread's next signal, or until `until`; false once that has passed.
  auto waitUntil = [&](Clock::time_point until) {
    const auto rest = until - Clock::now();
    if (rest <= Clock::duration::zero()) return false;
    timespec abstime{};
    pw_thread_loop_get_time(owner_.loop_, &abstime,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count());
    // Releases the lock while it waits, which lets the callbacks run. It may wake by signal or by
    // timeout, so the loops below test their conditions again.
    pw_thread_loop_timed_wait_full(owner_.loop_, &abstime);
    return true;
  };
  // Without `after` any held frame will do, however old, and read() does not wait.
  auto fresh = [&] { return state.held != nullptr && (!after || state.arrived > *after); };
  while (!state.failed && !fresh() && waitUntil(end)) {
  }
  // A picture after an action: a frame drawn `quiet` after it (an application that keeps
  // drawing, a spinner, has handled the action by then), or one after which the window has
  // drawn nothing for `quiet`.
  if (after) {
    // With `quiet` 100 ms and a frame 30 ms after the action, this waits until 130 ms. A newer
    // frame at 80 ms moves that to 180 ms, and one at 120 ms ends the wait at once, being past the
    // 100 ms. The overall limit cuts every wait short.
    while (!state.failed && fresh() && state.arrived < *after + quiet &&
           Clock::now() - state.arrived < quiet &&
           waitUntil(std::min(end, state.arrived + quiet))) {
    }
  }
  if (state.failed) {
    error = "the screen-cast stream failed: " + state.failure;
    return false;
  }
  // Only a stream without a frame fails here. When the limit passes with no frame newer than
  // `after`, the older held one is still handed over, and `arrived` tells the caller its age.
  if (state.held == nullptr || !state.formatKnown) {
    error = "the compositor sent no frame of the window within " + std::to_string(limit.count()) +
            " ms";
    return false;
  }
  std::optional<PixelOrder> order = orderOf(state.format.format);
  if (!order) {
    error = "the screen-cast stream's pixel format is not one this program reads";
    return false;
  }
  const spa_buffer* frame = state.held->buffer;
  const spa_data& plane = frame->datas[0];
  View view;
  view.pixels.data = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
  view.pixels.width = static_cast<int>(state.format.size.width);
  view.pixels.height = static_cast<int>(state.format.size.height);
  // Without a positive stride the rows are taken as packed at 4 bytes a pixel: 1280 pixels make
  // 5120 bytes.
  view.pixels.stride =
      plane.chunk->stride > 0 ? plane.chunk->stride : static_cast<int>(state.format.size.width) * 4;
  view.pixels.order = *order;
  // Never more rows than the chunk holds.
  const auto rows =
      static_cast<int>(plane.chunk->size / static_cast<std::uint32_t>(view.pixels.stride));
  // A chunk of 3686400 bytes at stride 5120 holds 720 rows, so a format height of 800 is cut to
  // 720.
  view.pixels.height = std::min(view.pixels.height, rows);
  view.cropWidth = view.pixels.width;
  view.cropHeight = view.pixels.height;
  if (auto* crop = static_cast<const spa_meta_region*>(
          spa_buffer_find_meta_data(frame, SPA_META_VideoCrop, sizeof(spa_meta_region)));
      crop != nullptr && crop->region.size.width > 0 && crop->region.size.height > 0) {
    view.cropX = crop->region.position.x;
    view.cropY = crop->region.position.y;
    view.cropWidth = static_cast<int>(crop->region.size.width);
    view.cropHeight = static_cast<int>(crop->region.size.height);
  }
  view.arrived = state.arrived;
  // Called with the loop's lock held, which keeps onProcess from giving the buffer back meanwhile.
  // The pixel pointer is therefore valid only during the call, and a slow callback holds up the
  // loop thread.
  read(view);
  return true;
}

}  // namespace drivane::platform::wayland

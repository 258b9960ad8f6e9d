// Screen-cast frames read in process from PipeWire: one connection to the PipeWire daemon with a
// thread of its own, and one stream per screen-cast node.
//
// A stream keeps the newest frame the compositor sent (holding its buffer, not a copy) and
// hands it back to PipeWire when a newer one comes, so that reading a picture costs one
// conversion and nothing is converted for frames no one reads. The compositor sends a frame
// when the window is drawn again, at most `kMaxFramesPerSecond` a second.
//
// Thread safety: PipeWireFrames and its streams may be used from any thread; a stream must be
// destroyed before the connection that opened it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/frame_pixels.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;

namespace drivane::platform::wayland {

class PipeWireFrames {
 public:
  static constexpr int kMaxFramesPerSecond = 30;

  // Connects to the PipeWire daemon of the session ($PIPEWIRE_REMOTE, else pipewire-0 in
  // $XDG_RUNTIME_DIR); none, with the reason, when there is none.
  static std::unique_ptr<PipeWireFrames> connect(std::string& error);
  ~PipeWireFrames();
  PipeWireFrames(const PipeWireFrames&) = delete;
  PipeWireFrames& operator=(const PipeWireFrames&) = delete;

  class Stream;
  // A stream reading the frames of `node`; none, with the reason, when PipeWire refuses it.
  std::unique_ptr<Stream> open(std::uint32_t node, std::string& error);

 private:
  PipeWireFrames() = default;
  friend class Stream;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
};

class PipeWireFrames::Stream {
 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // What a frame shows: its pixels and the part of them that holds the window (the
  // compositor's crop region; the whole frame when it gives none).
  struct View {
    FramePixels pixels;
    int cropX = 0;
    int cropY = 0;
    int cropWidth = 0;
    int cropHeight = 0;
    std::chrono::steady_clock::time_point arrived;
  };
  // Waits until the stream holds a frame that arrived after `after` (or any frame, when none
  // is given) and, with `after`, either one that arrived `quiet` after it or one after which no
  // newer frame came for `quiet` (the application has handled the action and drawn it), for at
  // most `limit` in all; then calls `read` with the newest frame
  // under the stream's lock (the pixels stay valid only during the call). False, with the
  // reason, when no frame came in time or the stream failed; when a frame older than `after` is
  // all there is after `limit`, that one is read.
  bool read(const std::function<void(const View&)>& read, std::chrono::milliseconds limit,
            std::optional<std::chrono::steady_clock::time_point> after,
            std::chrono::milliseconds quiet, std::string& error);
  // Whether the stream has failed or was disconnected (its node went away).
  bool failed() const;

  // What the PipeWire thread keeps of a stream (pipewire_frames.cpp).
  struct State;

 private:
  friend class PipeWireFrames;
  explicit Stream(PipeWireFrames& owner);
  PipeWireFrames& owner_;
  std::unique_ptr<State> state_;
};

}  // namespace drivane::platform::wayland

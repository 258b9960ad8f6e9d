// Reading a drawable's pixels through shared memory (MIT-SHM): the X server writes them straight
// into a segment both sides have attached instead of sending megabytes over the socket. The
// segment is kept for the next read and replaced by a larger one when needed.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>

#include "platform/x11/x_display.h"

namespace drivane::platform::x11 {

// One segment attached to this process and to the X server; detached from both and gone when it
// is destroyed (it is marked for removal as soon as both have attached, so that not even a
// crash leaves it behind).
class SharedSegment {
 public:
  // None when the system or the server refuses (no shared memory, a server on another machine).
  static std::unique_ptr<SharedSegment> attach(XDisplay& display, std::size_t bytes);
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  XShmSegmentInfo& info() { return info_; }
  std::size_t size() const { return size_; }

 private:
  SharedSegment(Display* display, XShmSegmentInfo info, std::size_t size)
      : display_(display), info_(info), size_(size) {}

  Display* display_;
  XShmSegmentInfo info_;
  std::size_t size_;
};

class SharedPixels {
 public:
  // An XImage whose pixels live in the segment: valid until the next read.
  struct ImageDeleter {
    void operator()(XImage* image) const;
  };
  using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

  // `enabled` false never uses shared memory.
  SharedPixels(XDisplay& display, bool enabled);

  // Whether reads may go through shared memory: the server offers it and no attach failed.
  bool usable() const { return usable_; }
  // The pixels of `drawable` (of this visual and depth) from its top-left corner; none when the
  // read failed, the caller then reads them over the socket. The caller holds the display lock.
  ImagePtr read(Drawable drawable, Visual* visual, unsigned depth, unsigned width, unsigned height);

 private:
  XDisplay& x_;
  bool usable_ = false;
  std::unique_ptr<SharedSegment> segment_;
};

}  // namespace drivane::platform::x11

/*
 * Reads drawables into XImages whose pixels lie in a shared memory segment. The constructor asks
 * the server for the extension, and each read lays out an image, makes sure the segment is large
 * enough, and points the image at it. Images borrow that memory, so the segment must outlive their
 * use.
 */
#include "platform/x11/x_shared_pixels.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace drivane::platform::x11 {

std::unique_ptr<SharedSegment> SharedSegment::attach(XDisplay& display, std::size_t bytes) {
  XShmSegmentInfo info{};
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) return nullptr;
  void* address = shmat(info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(info.shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = False;
  bool attached = false;
  {
    XErrorTrap trap(display.get());
    // XShmAttach has no reply, so a refusal by the server shows up only as a later error; check
    // syncs to bring it in before the segment is marked for removal.
    attached = XShmAttach(display.get(), &info) != 0 && !trap.check();
  }
  // Attached by both sides (or failed): the segment goes when the last one detaches.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return nullptr;
  }
  return std::unique_ptr<SharedSegment>(new SharedSegment(display.get(), info, bytes));
}

SharedSegment::~SharedSegment() {
  {
    XErrorTrap trap(display_);
    XShmDetach(display_, &info_);
    trap.check();
  }
  shmdt(info_.shmaddr);
}

void SharedPixels::ImageDeleter::operator()(XImage* image) const {
  // The pixels belong to the segment: only the image's own record is freed.
  image->data = nullptr;
  XDestroyImage(image);
}

SharedPixels::SharedPixels(XDisplay& display, bool enabled) : x_(display) {
  if (!enabled) return;
  std::lock_guard guard(x_.lock());
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  usable_ = XShmQueryExtension(x_.get()) && XShmQueryVersion(x_.get(), &major, &minor, &pixmaps);
}

// The image is created without memory first because its bytes_per_line decides the size: 7680
// bytes a line and 1080 lines need 8294400 bytes.
SharedPixels::ImagePtr SharedPixels::read(Drawable drawable, Visual* visual, unsigned depth,
                                          unsigned width, unsigned height) {
  if (!usable_ || width == 0 || height == 0) return nullptr;
  Display* display = x_.get();
  ImagePtr image(XShmCreateImage(display, visual, depth, ZPixmap, nullptr, nullptr, width, height));
  if (!image) return nullptr;
  const auto bytes =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
  if (!segment_ || segment_->size() < bytes) {
    segment_.reset();
    segment_ = SharedSegment::attach(x_, bytes);
    if (!segment_) {
      // Refused once, refused always (another machine, no shared memory): reads go over the
      // socket from now on.
      usable_ = false;
      return nullptr;
    }
  }
  image->data = segment_->info().shmaddr;
  // XShmGetImage finds the segment through obdata, so it must be set before the request.
  image->obdata = reinterpret_cast<char*>(&segment_->info());
  XErrorTrap trap(display);
  // This request has a reply, so its errors have arrived by now and no extra sync is needed. A
  // failure here leaves shared memory usable for the next read.
  if (XShmGetImage(display, drawable, image.get(), 0, 0, AllPlanes) == 0 || trap.checkReplied()) {
    return nullptr;
  }
  return image;
}

}  // namespace drivane::platform::x11

// An accessibility element: a reference-counted handle whose meaning only the backend knows.
#pragma once

#include <memory>

namespace drivane::platform {

// Backends derive their element state from this. Elements are immutable handles; the state
// they point at (the live UI) may change or die under them.
class ElementData {
 public:
  virtual ~ElementData() = default;
  // Two handles may denote the same UI element; the backend says when.
  virtual bool sameElement(const ElementData& other) const { return this == &other; }
};

class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<const ElementData> data) : data_(std::move(data)) {}

  explicit operator bool() const { return data_ != nullptr; }
  const ElementData* get() const { return data_.get(); }

  template <typename T>
  const T* as() const {
    return dynamic_cast<const T*>(data_.get());
  }

  friend bool operator==(const Element& a, const Element& b) {
    if (a.data_ == b.data_) return true;
    if (!a.data_ || !b.data_) return false;
    return a.data_->sameElement(*b.data_);
  }

 private:
  std::shared_ptr<const ElementData> data_;
};

}  // namespace drivane::platform

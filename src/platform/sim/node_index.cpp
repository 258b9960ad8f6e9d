/*
 * Looks up and adds nodes by name in an open-addressing table with linear probing. A probe reads a
 * node only when the slot's 32 stored hash bits agree, so collisions seldom touch the nodes.
 * Adding grows the table beforehand, which keeps enough slots empty for each probe loop to end.
 */
#include "platform/sim/node_index.h"

#include <functional>
#include <stdexcept>

#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {

std::uint32_t NodeIndex::hashOf(std::string_view name) {
  std::size_t h = std::hash<std::string_view>{}(name);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

const std::shared_ptr<Node>* NodeIndex::find(std::string_view name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t hash = hashOf(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return nullptr;
    if (static_cast<std::uint32_t>(slot >> 32) == hash) {
      const std::shared_ptr<Node>& node = nodes_[static_cast<std::uint32_t>(slot) - 1];
      if (node->c.name == name) return &node;
    }
  }
}

const std::shared_ptr<Node>& NodeIndex::at(std::string_view name) const {
  const std::shared_ptr<Node>* node = find(name);
  if (node == nullptr) throw std::out_of_range("no element named " + std::string(name));
  return *node;
}

const std::shared_ptr<Node>* NodeIndex::add(std::shared_ptr<Node> node) {
  // Growing comes before probing because it moves the slots. With 64 slots, 32 nodes still fit;
  // the 33rd gives 66 > 64 and doubles the table.
  if ((nodes_.size() + 1) * 2 > slots_.size()) grow();
  const std::string_view name = node->c.name;
  const std::uint32_t hash = hashOf(name);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  for (;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    if (static_cast<std::uint32_t>(slot >> 32) == hash &&
        nodes_[static_cast<std::uint32_t>(slot) - 1]->c.name == name) {
      return nullptr;
    }
  }
  nodes_.push_back(std::move(node));
  // Taken after the push, the size is already the new node's place plus one.
  slots_[i] = (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint64_t>(nodes_.size());
  return &nodes_.back();
}

// Doubles the table; the stored hashes place every entry again without touching the nodes.
void NodeIndex::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t slot : old) {
    if (slot == 0) continue;
    // The entries have distinct names, so any free slot along the probe will do.
    std::size_t i = (slot >> 32) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace drivane::platform::sim

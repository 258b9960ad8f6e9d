// The simulated desktop's elements by identity (the scene id, else the path id): a flat table of
// open addressing over a list of the nodes in the order they were added. A large scene adds one
// entry per element while loading; a node-based hash map would cost an allocation and a cache
// miss or two per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace drivane::platform::sim {

class Node;

class NodeIndex {
 public:
  // The node named `name`, or null.
  const std::shared_ptr<Node>* find(std::string_view name) const;
  // Like `find`, but an absent name throws std::out_of_range.
  const std::shared_ptr<Node>& at(std::string_view name) const;
  // Adds `node` under its name (`node->c.name`, which must not change while it is listed) and
  // returns its entry, which stays where it is; null, adding nothing, when the name is listed.
  const std::shared_ptr<Node>* add(std::shared_ptr<Node> node);

  std::size_t size() const { return nodes_.size(); }
  // Every listed node, in the order added.
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  static std::uint32_t hashOf(std::string_view name);
  void grow();

  std::deque<std::shared_ptr<Node>> nodes_;
  // Each slot: the name's hash in the high half, the node's place in `nodes_` plus one in the low
  // half (0: empty). A power of two in size, at most half full.
  std::vector<std::uint64_t> slots_;
};

}  // namespace drivane::platform::sim

// The element index of the simulated desktop: every name found through the table's growth,
// duplicates refused without touching the first, entries kept in place.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/scene_model.h"

namespace drivane::platform::sim {
namespace {

std::shared_ptr<Node> named(std::string name) {
  auto node = std::make_shared<Node>();
  node->c.name = std::move(name);
  return node;
}

TEST(NodeIndex, FindsEveryNameThroughGrowthAndKeepsEntriesInPlace) {
  NodeIndex index;
  std::vector<std::string> names;
  std::vector<const std::shared_ptr<Node>*> entries;
  // Path ids and scene ids of similar shape, many table doublings.
  for (int i = 0; i < 20000; ++i) {
    names.push_back(i % 3 == 0 ? "id" + std::to_string(i)
                               : "11/" + std::to_string(i / 7) + "/" + std::to_string(i % 7));
  }
  for (const std::string& name : names) {
    const std::shared_ptr<Node>* entry = index.add(named(name));
    ASSERT_NE(entry, nullptr) << name;
    entries.push_back(entry);
  }
  ASSERT_EQ(index.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_EQ(index.find(names[i]), entries[i]);
    EXPECT_EQ((*entries[i])->c.name, names[i]);
    EXPECT_EQ(&index.at(names[i]), entries[i]);
  }
  std::size_t i = 0;
  for (const std::shared_ptr<Node>& node : index) EXPECT_EQ(node->c.name, names[i++]);
}

TEST(NodeIndex, RefusesADuplicateAndAnswersAbsentNames) {
  NodeIndex index;
  EXPECT_EQ(index.find("a"), nullptr);
  EXPECT_THROW(index.at("a"), std::out_of_range);
  auto first = named("a");
  ASSERT_NE(index.add(first), nullptr);
  EXPECT_EQ(index.add(named("a")), nullptr);
  EXPECT_EQ(index.size(), 1u);
  EXPECT_EQ(index.at("a"), first);
  for (const char* absent : {"", "b", "a ", "A"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(index.find(absent), nullptr);
    EXPECT_THROW(index.at(absent), std::out_of_range);
  }
  ASSERT_NE(index.add(named("")), nullptr);
  EXPECT_NE(index.find(""), nullptr);
}

}  // namespace
}  // namespace drivane::platform::sim

/*
 * Calls Ops::dispatch directly, without the request lines or the worker, and checks what a caller
 * gets back: a result object, or a thrown HelperError for a name it does not know. A ServerHarness
 * comes first in each test because it installs the runtime whose gated input supplies the idle
 * reading.
 */
#include "server/ops.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace drivane {
namespace {

using testing::ServerHarness;

// `text` must be a JSON object: EXPECT_TRUE records a failure but does not stop the function
// before the dereference.
Args request(const char* text) {
  std::optional<json::Value> parsed = json::parse(text);
  EXPECT_TRUE(parsed && parsed->isObject());
  return Args(parsed->asObject());
}

TEST(Ops, NamesOutsideTheTableAreUnknown) {
  ServerHarness harness;
  // Exact, case-sensitive names; "cancel" is answered by the reader and never gets here.
  const char* kNames[] = {"",       "HELLO",  "Idle", "idle ",  " idle",
                          "cancel", "Cancel", "nope", "idle\n", "unknown « op »"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    try {
      Ops::dispatch(name, request(R"({"id":1})"));
      ADD_FAILURE() << "dispatched";
    } catch (const HelperError& error) {
      EXPECT_EQ(error, fail("bad_request", std::string("Unknown op: ") + name));
    }
  }
}

TEST(Ops, IdleReportsSecondsAsAFractionalNumber) {
  ServerHarness harness;
  // 2.0 is the telling case: a whole number of seconds must still come back as a Double.
  for (double seconds : {0.0, 2.0, 12.75}) {
    SCOPED_TRACE(seconds);
    harness.input().setSeconds(seconds);
    // Extra keys change nothing.
    json::Object result = Ops::dispatch("idle", request(R"({"id":1,"op":"idle","x":[1]})"));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].first, "seconds");
    EXPECT_EQ(result[0].second.type(), json::Value::Type::Double);
    EXPECT_EQ(result[0].second.asDouble(), seconds);
  }
}

}  // namespace
}  // namespace drivane

// A small form application to act on, and shorthands for running operations against it.
//
// "Form" (pid 10, active) has window 100 at (100, 50), 400 x 300 points, on a screen of backing
// scale 2, so its snapshots have scale 2. Its elements, with their centres on the screen:
//   OK        button                     (440, 315)  under the Panel's window
//   Agree     check box, value 0         (180, 210)
//   Ann       text field, focused        (220, 102)
//   Password  secure text field          (220, 142)
//   Hello     static text, no actions    (170, 180)
//   More      menu button (AXShowMenu)   (370, 102)
//   Broken    button whose actions fail  (370, 142)
//   Frameless button without a frame     window centre (300, 200)
//   Notes     text area, only focus settable (220, 250)
// "Panel" (pid 20) has a floating window 200 at (420, 250), 100 x 100, over the OK button.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/args.h"
#include "common/helper_error.h"
#include "common/json.h"
#include "platform/ax_names.h"
#include "server/ops.h"
#include "support/posted_events.h"
#include "support/sim_fixture.h"

namespace drivane::testing {

inline constexpr const char* kFormScene = R"({
  "screens": [{"frame": [0, 0, 1440, 900], "scale": 2}],
  "apps": [
    {"pid": 10, "bundleId": "com.example.Form", "active": true, "windows": [
      {"id": 100, "title": "Form", "frame": [100, 50, 400, 300], "children": [
        {"id": "ok", "role": "AXButton", "title": "OK", "frame": [300, 250, 80, 30]},
        {"id": "agree", "role": "AXCheckBox", "title": "Agree", "value": 0,
         "frame": [20, 150, 120, 20]},
        {"id": "name", "role": "AXTextField", "value": "Ann", "focused": true,
         "frame": [20, 40, 200, 24]},
        {"id": "pw", "role": "AXTextField", "subrole": "AXSecureTextField",
         "description": "Password", "value": "hunter2", "frame": [20, 80, 200, 24]},
        {"id": "label", "role": "AXStaticText", "value": "Hello", "frame": [20, 120, 100, 20]},
        {"id": "menu", "role": "AXMenuButton", "title": "More", "frame": [240, 40, 60, 24]},
        {"id": "broken", "role": "AXButton", "title": "Broken", "actions": ["AXPress", "AXShowMenu"],
         "failingActions": {"AXPress": -25204, "AXShowMenu": -25200},
         "frame": [240, 80, 60, 24]},
        {"id": "frameless", "role": "AXButton", "title": "Frameless"},
        {"id": "notes", "role": "AXTextArea", "description": "Notes", "value": "", "settable": ["AXFocused"],
         "frame": [20, 180, 200, 40]}]}]},
    {"pid": 20, "bundleId": "com.example.Panel", "windows": [
      {"id": 200, "title": "Panel", "subrole": "AXFloatingWindow", "layer": 3,
       "frame": [420, 250, 100, 100]}]}
  ]
})";

class ActionTest : public SimTest {
 protected:
  void SetUp() override { load(kFormScene); }

  // Runs `op` with the arguments (JSON object text); "app" is the form unless given.
  static json::Object run(const std::string& op, const std::string& args = "{}") {
    std::optional<json::Value> value = json::parse(args);
    EXPECT_TRUE(value && value->isObject()) << args;
    json::Object object = value ? value->asObject() : json::Object{};
    bool hasApp = false;
    for (const auto& [key, item] : object) hasApp = hasApp || key == "app";
    if (!hasApp) object.emplace_back("app", json::Object{{"mac", "com.example.Form"}});
    return Ops::dispatch(op, Args(std::move(object)));
  }

  static std::optional<HelperError> errorOf(const std::string& op, const std::string& args) {
    try {
      run(op, args);
      return std::nullopt;
    } catch (const HelperError& e) {
      return e;
    }
  }

  static std::string methodOf(const json::Object& reply) {
    return reply.size() == 1 && reply[0].first == "method" && reply[0].second.isString()
               ? reply[0].second.asString()
               : "<" + toJson(json::Value(reply)) + ">";
  }

  // Takes a snapshot of the form without its image; returns its id.
  std::string snapshot(const std::string& app = "com.example.Form") {
    json::Object reply = run("snapshot", R"({"image": false, "app": {"mac": ")" + app + R"("}})");
    nodes_ = json::Value(reply).find("nodes")->asArray();
    return json::Value(reply).find("snapshotId")->asString();
  }

  // The reference of the last snapshot's node with this name (or, failing that, value).
  std::string ref(const std::string& text) const {
    for (const char* key : {"name", "value"}) {
      for (const json::Value& node : nodes_) {
        const json::Value* v = node.find(key);
        if (v != nullptr && v->isString() && v->asString() == text) {
          return node.find("ref")->asString();
        }
      }
    }
    ADD_FAILURE() << "no node " << text;
    return "";
  }

  // Arguments aiming at the node named `text` of snapshot `id`, plus `extra` keys.
  std::string at(const std::string& id, const std::string& text, const std::string& extra = "") {
    return R"({"snapshotId": ")" + id + R"(", "ref": ")" + ref(text) + "\"" +
           (extra.empty() ? "" : ", " + extra) + "}";
  }

  // Attribute values of the scene's elements as they are now.
  std::string value(const char* element) {
    platform::AXResult r = platform().accessibility().copyAttributeValue(
        sim().element(element), platform::kAXValueAttribute);
    if (!r.value) return "<none>";
    if (const auto* s = r.value->get<std::string>()) return *s;
    if (const auto* n = r.value->get<platform::Number>()) return n->stringValue();
    return "<other>";
  }

  std::vector<std::string> posted() { return testing::posted(sim()); }
  std::vector<json::Value> changes() { return testing::changes(sim()); }
  // The "action" and "set" entries as "element action" and "element attribute=value".
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const json::Value& entry : changes()) {
      const std::string kind = entry.find("kind")->asString();
      if (kind == "action") {
        out.push_back(entry.find("element")->asString() + " " + entry.find("action")->asString());
      } else if (kind == "set") {
        out.push_back(entry.find("element")->asString() + " " +
                      entry.find("attribute")->asString() + "=" + toJson(*entry.find("value")));
      }
    }
    return out;
  }

 private:
  json::Array nodes_;
};

}  // namespace drivane::testing

/*
 * Turns the system-wide part of a JSON scene, and its list of screens, into the model that the
 * simulated desktop runs on. system() reads one object key by key and hands the permission entries
 * to permission() and the keyboard to layout(), which uses utf16() for key texts; screens() works
 * separately on its own array. Absent keys take defaults through orDefault(), so an empty scene
 * still describes a usable desktop. Bad input ends in fail() with the JSON pointer of the
 * offending value, and the code after such a call relies on fail() not returning.
 */
#include "platform/sim/scene_builder.h"

#include <algorithm>

#include "platform/sim/json_patch.h"
#include "platform/sim/us_layout.h"

namespace drivane::platform::sim {

void SceneBuilder::system(json::Value& v, const std::string& pointer) {
  // A scene without this section is handled as an empty object, so each key below falls back to
  // its default.
  if (v.isNull()) v = json::Object{};
  object(v, pointer);
  keys(v, pointer,
       {"version", "accessibility", "screenRecording", "session", "displayAsleep", "secureInput",
        "idleSeconds", "pointer", "keyboardLayout", "home", "cwd", "symlinks", "windowListFails",
        "shareableContent", "folders", "files", "unreadableFolders", "applicationFolders",
        "bundleSuffix"});
  SystemFacts& s = model_->system;
  auto at = [&](const char* key) { return childPointer(pointer, key); };

  const std::string& version = string(orDefault(v, "version", "14.4.0"), at("version"));
  // Components that the text leaves out stay zero: "14" becomes 14.0.0.
  int parts[3] = {0, 0, 0};
  {
    std::size_t part = 0, i = 0;
    bool digits = false;
    // The index runs one step past the last character so that the end of the text closes a
    // component just as a dot does. For "14.4.0" the components close at i = 2, 4 and 6, and the
    // last of these ends the loop with i equal to the size.
    for (; i <= version.size(); ++i) {
      if (i == version.size() || version[i] == '.') {
        if (!digits || part >= 3) break;
        ++part;
        digits = false;
        if (i == version.size()) break;
      } else if (version[i] >= '0' && version[i] <= '9' && parts[part] < 100000) {
        // A further digit is taken only while the component is below 100000, so it can reach
        // 999999 at most and the multiplication cannot overflow an int.
        parts[part] = parts[part] * 10 + (version[i] - '0');
        digits = true;
      } else {
        break;
      }
    }
    // A stray character stops the loop early and leaves i short of the size, as "14.x" does at i =
    // 3 of 4. Empty text reaches its end at once, but with no component closed.
    if (i != version.size() || part == 0) {
      fail(at("version"), "expected a version like \"14.4.0\"");
    }
  }
  s.version = {parts[0], parts[1], parts[2]};

  permission(orDefault(v, "accessibility", json::Object{}), at("accessibility"), "trusted",
             s.trusted, s.trustPromptGrants);
  permission(orDefault(v, "screenRecording", json::Object{}), at("screenRecording"), "allowed",
             s.captureAllowed, s.capturePromptGrants);

  json::Object defaultSession;
  defaultSession.emplace_back("CGSSessionScreenIsLocked", false);
  defaultSession.emplace_back("kCGSSessionOnConsoleKey", true);
  const json::Value& session = orDefault(v, "session", json::Value(defaultSession));
  // The default is an unlocked session on the console, so null gets here only when the scene says
  // so, and it leaves s.session unset.
  if (!session.isNull()) s.session = dictionary(session, at("session"));

  s.displayAsleep = boolean(orDefault(v, "displayAsleep", false), at("displayAsleep"));
  s.secureInput = boolean(orDefault(v, "secureInput", false), at("secureInput"));
  s.idleSeconds = number(orDefault(v, "idleSeconds", 60), at("idleSeconds"));
  const json::Value& pointerValue = orDefault(v, "pointer", json::Array{720, 450});
  // As with the session, an explicit null leaves the pointer position unset instead of choosing
  // the default of 720, 450.
  if (!pointerValue.isNull()) s.pointer = point(pointerValue, at("pointer"));
  layout(orDefault(v, "keyboardLayout", "us"), at("keyboardLayout"));
  s.home = absolutePath(orDefault(v, "home", "/Users/demo"), at("home"));
  s.cwd = absolutePath(orDefault(v, "cwd", "/Users/demo"), at("cwd"));
  const json::Value& links = orDefault(v, "symlinks", json::Object{});
  object(links, at("symlinks"));
  // Only the link's own name has to be absolute. The target may be relative and is merely required
  // not to be empty.
  for (const auto& [from, to] : links.asObject()) {
    std::string linkAt = childPointer(at("symlinks"), from);
    if (from.empty() || from[0] != '/') fail(linkAt, "a link is named by an absolute path");
    s.symlinks.emplace_back(from, string(to, linkAt));
    if (s.symlinks.back().second.empty()) fail(linkAt, "expected a path");
  }
  s.windowListFails = boolean(orDefault(v, "windowListFails", false), at("windowListFails"));
  s.shareableContent = capture(orDefault(v, "shareableContent", "image"), at("shareableContent"));
  // capture() can yield outcomes that make no sense for the list of shareable content, so these
  // two are refused here.
  if (s.shareableContent.outcome == CaptureOutcome::Vanished ||
      s.shareableContent.outcome == CaptureOutcome::Null) {
    fail(at("shareableContent"),
         "expected \"image\", \"declined\", \"never\" or {\"error\": text}");
  }
  for (const char* key : {"folders", "files", "unreadableFolders"}) {
    const json::Value& list = orDefault(v, key, json::Array{});
    array(list, at(key));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < list.asArray().size(); ++i) {
      paths.push_back(absolutePath(list.asArray()[i], childPointer(at(key), i)));
    }
    // The key is a plain C string, so it is wrapped in std::string to compare its text; == on the
    // pointers would compare addresses.
    if (std::string(key) == "folders") s.folders = paths;
    if (std::string(key) == "files") s.files = paths;
    if (std::string(key) == "unreadableFolders") s.unreadableFolders = paths;
  }
  // Without a list of its own, the desktop has the macOS folders, which depend on the home
  // folder: the default is not written into the scene, so that it follows a changed home.
  if (const json::Value* folders = v.find("applicationFolders")) {
    array(*folders, at("applicationFolders"));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < folders->asArray().size(); ++i) {
      paths.push_back(
          absolutePath(folders->asArray()[i], childPointer(at("applicationFolders"), i)));
    }
    // A list that is present replaces the value even when it is empty, which is not the same as
    // leaving the key out.
    s.applicationFolders = std::move(paths);
  }
  s.bundleSuffix = string(orDefault(v, "bundleSuffix", ".app"), at("bundleSuffix"));
  if (s.bundleSuffix.empty()) fail(at("bundleSuffix"), "expected a non-empty string");
}

// Accepts either a bare boolean or an object. The boolean is first rewritten in the scene itself,
// so false for "accessibility" becomes {"trusted": false} and both forms share the code below. An
// omitted flag counts as granted, and a prompt grants nothing unless the scene asks for it.
void SceneBuilder::permission(json::Value& v, const std::string& pointer, const char* flagKey,
                              bool& flag, bool& promptGrants) {
  if (v.isBool()) {
    // Read before the assignment below overwrites the value it comes from.
    bool granted = v.asBool();
    v = json::Object{};
    v[flagKey] = granted;
  }
  object(v, pointer);
  keys(v, pointer, {flagKey, "promptGrants"});
  flag = boolean(orDefault(v, flagKey, true), childPointer(pointer, flagKey));
  promptGrants =
      boolean(orDefault(v, "promptGrants", false), childPointer(pointer, "promptGrants"));
}

// Fills the layout from the built-in US table or from an object that maps decimal key codes to
// texts. "none" returns without touching the layout pointer, so the system stays without one.
void SceneBuilder::layout(const json::Value& v, const std::string& pointer) {
  if (v.isString() && v.asString() == "us") {
    model_->system.layout = std::make_shared<TableLayout>(usAnsiLayout());
    return;
  }
  if (v.isString() && v.asString() == "none") return;
  if (!v.isObject()) fail(pointer, "expected \"us\", \"none\" or an object of key codes");
  // One entry for each code from 0 to 127; codes that the scene does not mention keep a default
  // entry.
  std::vector<TableLayout::Entry> entries(128);
  for (const auto& [key, text] : v.asObject()) {
    std::string at = childPointer(pointer, key);
    int code = -1;
    // Three digits at most keep std::stoi from overflowing, and the digit test keeps out signs and
    // blanks. A key that fails either test leaves code at -1 and is refused by the same range
    // check as "128".
    if (!key.empty() && key.size() <= 3 &&
        std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      code = std::stoi(key);
    }
    if (code < 0 || code > 127) fail(at, "expected a key code from 0 to 127");
    if (text.isNull()) {
      entries[code].status = -50;  // the translation reports an error for this key
    } else {
      const std::string& utf8 = string(text, at);
      entries[code].text = utf16(utf8);
    }
  }
  model_->system.layout = std::make_shared<TableLayout>(std::move(entries));
}

// Decodes UTF-8 by hand, expecting well-formed input. The high bits of the lead byte tell how many
// continuation bytes follow, each adding six bits: E2 82 AC starts with 2, becomes 130 and then
// 0x20AC, a single unit.
std::u16string SceneBuilder::utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c, extra = 0;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1f, extra = 1;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0f, extra = 2;
    } else {
      cp = c & 0x07, extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
    }
    if (cp >= 0x10000) {
      // Code points beyond 16 bits need a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
      // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Null stands for one 1440 by 900 screen at scale 2, written back into the scene before parsing.
// An empty array is different: it passes and adds no screens.
void SceneBuilder::screens(json::Value& v, const std::string& pointer) {
  if (v.isNull()) {
    json::Object screen;
    screen.emplace_back("frame", json::Array{0, 0, 1440, 900});
    screen.emplace_back("scale", 2);
    v = json::Array{json::Value(screen)};
  }
  array(v, pointer);
  for (std::size_t i = 0; i < v.asArray().size(); ++i) {
    json::Value& item = v.asArray()[i];
    std::string at = childPointer(pointer, i);
    object(item, at);
    keys(item, at, {"frame", "scale"});
    const json::Value* frame = item.find("frame");
    // The frame has no default, unlike the scale, and the dereference below depends on this check.
    if (frame == nullptr) fail(childPointer(at, "frame"), "missing required key \"frame\"");
    Screen screen;
    screen.frame = rect(*frame, childPointer(at, "frame"));
    screen.backingScale = number(orDefault(item, "scale", 2), childPointer(at, "scale"));
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(screen.backingScale > 0)) fail(childPointer(at, "scale"), "expected a positive number");
    model_->screens.push_back(screen);
  }
}

}  // namespace drivane::platform::sim

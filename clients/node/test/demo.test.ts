// The client against the built helper on the built-in demo desktop (examples/scenes/demo.json).
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import {
  DrivaneAbortError,
  DrivaneClient,
  DrivaneError,
  type NodeRef,
  type Snapshot,
} from "../src";
import {
  pngSize,
  rejection,
  skipUnlessLanded,
  startHelper,
  stopAll,
  HANG_GUARD_MS,
} from "./support";

after(stopAll);

const textEdit = { mac: "com.example.TextEdit" };
const settings = { mac: "com.example.Settings" };

function ref(snapshot: Snapshot, name: string): NodeRef {
  const node = snapshot.nodes.find((n) => n.name === name);
  assert.ok(node, `no node named ${name}`);
  return node.ref;
}

describe("the client on the demo desktop", { timeout: HANG_GUARD_MS }, () => {
  let client: DrivaneClient;

  before(async () => {
    client = await startHelper();
  });

  after(async () => {
    assert.deepEqual(await client.close(), { code: 0, signal: null });
  });

  test("hello, requestPermissions and idle", async () => {
    const hello = await client.hello();
    assert.deepEqual(hello, {
      os: "mac",
      version: "1.0.0",
      display: "mac",
      permissions: { accessibility: true, screenRecording: true },
      locked: false,
      secureInput: false,
    });
    assert.deepEqual(await client.requestPermissions(), {
      accessibility: true,
      screenRecording: true,
    });
    assert.deepEqual(await client.idle(), { seconds: 60 });
  });

  test("snapshot: nodes with refs and the window as a PNG Buffer of the reported size", async () => {
    const snapshot = await client.snapshot({ app: textEdit, maxEdge: 800 });
    assert.match(snapshot.snapshotId, /^s\d+$/);
    assert.equal(snapshot.windowId, 11);
    assert.equal(snapshot.title, "Notes.txt");
    assert.deepEqual(snapshot.nodes[0], {
      ref: "e1",
      role: "button",
      name: "Bold",
      states: [],
      frame: [11, 11, 39, 25],
    });
    const doc = snapshot.nodes.find((n) => n.name === "Document");
    assert.equal(doc?.role, "textarea");
    assert.deepEqual(doc?.states, ["focused"]);
    assert.ok(snapshot.image instanceof Buffer);
    assert.equal("imageBase64" in snapshot, false);
    assert.deepEqual(pngSize(snapshot.image), {
      width: snapshot.imageWidth,
      height: snapshot.imageHeight,
    });
    assert.deepEqual([snapshot.imageWidth, snapshot.imageHeight], [800, 569]);
  });

  test("snapshot without image, with a node limit", async () => {
    const snapshot = await client.snapshot({ app: settings, image: false, maxNodes: 2 });
    assert.equal(snapshot.image, undefined);
    assert.deepEqual(
      snapshot.nodes.map((n) => [n.ref, n.name]),
      [
        ["e1", "General"],
        ["e2", "Privacy"],
      ],
    );
    assert.deepEqual([snapshot.imageWidth, snapshot.imageHeight], [1280, 1024]);
  });

  test("refusals come back as DrivaneError with the helper's code and message", async () => {
    const cases = [
      { args: {}, code: "bad_request", message: "Missing app." },
      {
        args: { app: {} },
        code: "unsupported",
        message: "This app has no macOS identifier in the project's list.",
      },
      {
        args: { app: { mac: "com.example.Nothing" } },
        code: "not_running",
        message: "The app is not running: use app_launch first.",
      },
      {
        args: { app: { mac: "com.example.Preview" } },
        code: "minimized",
        message: "The app's window is minimized: use app_launch to bring it back.",
      },
      {
        args: { app: textEdit, window: 99 },
        code: "no_window",
        message: "No window 99 in this app: call app_list for its windows.",
      },
    ];
    for (const c of cases) {
      const error = await rejection(client.snapshot(c.args as never));
      assert.ok(error instanceof DrivaneError, `${JSON.stringify(c.args)}: ${error}`);
      assert.deepEqual([error.code, error.message, error.op], [c.code, c.message, "snapshot"]);
    }
    const unknown = await rejection(client.request("Hello"));
    assert.ok(unknown instanceof DrivaneError);
    assert.deepEqual([unknown.code, unknown.message], ["bad_request", "Unknown op: Hello"]);
  });

  test("requests in flight together each get their own reply", async () => {
    const [hello, idle, snapshot, failed, permissions] = await Promise.allSettled([
      client.hello(),
      client.idle(),
      client.snapshot({ app: textEdit, image: false }),
      client.snapshot({ app: { mac: "com.example.Nothing" } }),
      client.requestPermissions(),
    ]);
    assert.equal(hello.status === "fulfilled" && hello.value.version, "1.0.0");
    assert.equal(idle.status === "fulfilled" && idle.value.seconds, 60);
    assert.equal(snapshot.status === "fulfilled" && snapshot.value.windowId, 11);
    assert.equal(failed.status === "rejected" && failed.reason.code, "not_running");
    assert.equal(permissions.status === "fulfilled" && permissions.value.accessibility, true);
  });

  test("an argument named id or op does not change the request", async () => {
    const result = await client.request("idle", { id: "mine", op: "hello" });
    assert.deepEqual(result, { seconds: 60 });
  });

  test("running and installed", async (t) => {
    if (!(await skipUnlessLanded(t, client, "running"))) return;
    const running = await client.running();
    assert.deepEqual(
      running.apps.map((a) => a.id),
      [
        "com.example.TextEdit",
        "com.example.Settings",
        "com.example.Palette",
        "com.example.Preview",
      ],
    );
    assert.deepEqual(running.apps[0], {
      name: "TextEdit",
      id: "com.example.TextEdit",
      path: "/System/Applications/TextEdit.app",
    });
    if (!(await skipUnlessLanded(t, client, "installed"))) return;
    const installed = await client.installed();
    assert.deepEqual(installed.apps[0], {
      name: "Palette",
      id: "com.example.Palette",
      path: "/Applications/Palette.app",
    });
    assert.equal(installed.apps.filter((a) => a.id === "com.example.NotesPro").length, 1);
  });

  test("status", async (t) => {
    if (!(await skipUnlessLanded(t, client, "status"))) return;
    const status = await client.status({
      apps: [
        { key: "editor", app: textEdit },
        { key: "viewer", app: { mac: "com.example.Preview" } },
        { key: "notes", app: { mac: "com.example.NotesPro" } },
        { key: "nothing", app: {} },
      ],
    });
    assert.deepEqual(status, {
      apps: [
        {
          key: "editor",
          running: true,
          windows: [{ id: 11, title: "Notes.txt", minimized: false }],
        },
        {
          key: "viewer",
          running: true,
          windows: [{ id: 41, title: "Photo.jpg", minimized: true }],
        },
        { key: "notes", running: false, windows: [] },
        { key: "nothing", running: false, windows: [], unsupported: true },
      ],
      locked: false,
      secureInput: false,
    });
  });

  test("launch", async (t) => {
    if (!(await skipUnlessLanded(t, client, "launch"))) return;
    assert.deepEqual(await client.launch({ app: { mac: "com.example.Preview" } }), {
      pid: 504,
      windowId: 41,
    });
    const error = await rejection(client.launch({ app: { mac: "com.example.NotInstalled" } }));
    assert.ok(error instanceof DrivaneError);
    assert.deepEqual(
      [error.code, error.message],
      ["launch_failed", "This app is not installed on this Mac."],
    );
  });

  test("click, type, key and scroll, with their refusals", async (t) => {
    for (const op of ["click", "type", "key", "scroll"]) {
      if (!(await skipUnlessLanded(t, client, op))) return;
    }
    const before = await client.snapshot({ app: settings, image: false });
    const target = { app: settings, snapshotId: before.snapshotId };
    const openAtLogin = ref(before, "Open at login");

    assert.deepEqual(await client.click({ ...target, ref: openAtLogin }), { method: "ax" });
    assert.deepEqual(
      await client.type({ ...target, ref: ref(before, "Computer name"), text: "!" }),
      {
        method: "ax",
      },
    );
    assert.deepEqual(await client.scroll({ app: textEdit, dy: 3 }), { method: "ax" });
    assert.deepEqual(await client.key({ app: textEdit, key: "end" }), { method: "ax" });

    const refusals = [
      {
        run: () => client.type({ ...target, ref: ref(before, "Password"), text: "secret" }),
        code: "secure_field",
        message:
          "This is a password field: Velmora never types credentials. Ask the user to type it.",
      },
      {
        run: () => client.key({ app: textEdit, key: "q", modifiers: ["cmd"] }),
        code: "bad_request",
        message: "This shortcut leaves the app (switch app, quit, lock, screenshot): refused.",
      },
      {
        run: () => client.click({ ...target, ref: "e999" }),
        code: "unknown_ref",
        message: "Unknown ref e999: call app_snapshot again.",
      },
      {
        run: () => client.click({ ...target, x: -5, y: 10 }),
        code: "bad_request",
        message: "x and y are outside the window.",
      },
    ];
    for (const r of refusals) {
      const error = await rejection(r.run());
      assert.ok(error instanceof DrivaneError, String(error));
      assert.deepEqual([error.code, error.message], [r.code, r.message]);
    }

    const after = await client.snapshot({ app: settings, image: false });
    assert.ok(after.nodes.find((n) => n.name === "Open at login")?.states.includes("checked"));
    assert.equal(after.nodes.find((n) => n.name === "Computer name")?.value, "Demo’s Mac!");
  });
});

describe("cancelling through an AbortSignal", { timeout: HANG_GUARD_MS }, () => {
  test("an abort while the helper waits for a window answers cancelled", async (t) => {
    const client = await startHelper();
    t.after(() => client.terminate());
    if (!(await skipUnlessLanded(t, client, "launch"))) return;
    // Menu Clock starts but never shows a window: the launch would wait 10 s for one.
    const controller = new AbortController();
    const launch = client.launch(
      { app: { path: "/Applications/Menu Clock.app" } },
      { signal: controller.signal },
    );
    setTimeout(() => controller.abort(), 300);
    const error = await rejection(launch);
    assert.ok(error instanceof DrivaneAbortError, String(error));
    assert.deepEqual([error.sent, error.mayHaveActed, error.timedOut], [true, true, false]);
    // The helper's own answer follows: the cancel stopped the wait.
    const answer = await error.answer;
    assert.ok(!answer.ok && answer.error);
    assert.deepEqual(
      [answer.error.code, answer.error.message],
      ["cancelled", "Stopped by the user."],
    );
    // The cancel stopped only that request.
    assert.equal((await client.idle()).seconds, 60);
  });

  test("an abort after the reply changes nothing; an aborted signal sends nothing", async () => {
    const client = await startHelper();
    const controller = new AbortController();
    assert.equal((await client.idle({ signal: controller.signal })).seconds, 60);
    controller.abort();
    const early = await rejection(client.hello({ signal: controller.signal }));
    assert.ok(early instanceof DrivaneAbortError);
    assert.equal(early.name, "AbortError");
    assert.deepEqual([early.sent, early.mayHaveActed], [false, false]);
    assert.equal((await client.hello()).version, "1.0.0");
    assert.deepEqual(await client.close(), { code: 0, signal: null });
  });
});

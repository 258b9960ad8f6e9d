// The MCP server end to end: the SDK's own client starts it over stdio, and it drives the built
// helper on the demo desktop (or a stand-in program for cancels and crashes).
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test, type TestContext } from "node:test";

import type { Client } from "@modelcontextprotocol/sdk/client/index.js";

import { TOOL_NAMES } from "../src/server.js";
import {
  call,
  closeAll,
  connect,
  data,
  helperPath,
  here,
  refOn,
  text,
  HANG_GUARD_MS,
} from "./support.js";

after(closeAll);

const textEdit = { mac: "com.example.TextEdit" };
const settings = { mac: "com.example.Settings" };

/** The tool's JSON text; fails when the tool reported an error. */
function json(result: Awaited<ReturnType<typeof call>>): any {
  assert.ok(!result.isError, `tool error: ${text(result)}`);
  return JSON.parse(text(result));
}

// A call of each tool that every operation answers without acting: the selector names an
// application that is not running (or not installed).
const PROBES: Record<string, object> = {
  app_list: { apps: [] },
  app_click: { app: { mac: "com.example.Nothing" }, x: 1, y: 1, snapshotId: "s0" },
  app_type_text: { app: { mac: "com.example.Nothing" }, text: "x" },
  app_press_key: { app: { mac: "com.example.Nothing" }, key: "a" },
  app_scroll: { app: { mac: "com.example.Nothing" } },
  app_launch: { app: { mac: "com.example.NotInstalled" } },
};

/**
 * Operations whose part of the helper has not landed yet answer "Unknown op"; their tests are
 * skipped until it lands.
 */
async function skipUnlessLanded(
  t: TestContext,
  client: Client,
  tool: string,
  op: string,
): Promise<boolean> {
  const probe = await call(client, tool, PROBES[tool] ?? {});
  if (probe.isError && text(probe) === `bad_request: Unknown op: ${op}`) {
    t.skip(`waits for the helper's "${op}" operation`);
    return false;
  }
  return true;
}

describe("the MCP server on the demo desktop", { timeout: HANG_GUARD_MS }, () => {
  let client: Client;

  before(async () => {
    client = await connect(["--helper", helperPath]);
  });

  test("lists every tool with a title, truthful annotations, and schemas with limits", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), [...TOOL_NAMES].sort());
    const find = (name: string) => tools.find((t) => t.name === name)!;
    for (const tool of tools) {
      assert.ok(tool.title && tool.annotations?.title === tool.title, tool.name);
      assert.ok(tool.description, tool.name);
      assert.equal(tool.inputSchema.type, "object", tool.name);
      assert.equal(tool.outputSchema?.type, "object", tool.name);
    }
    // [readOnly, destructive, idempotent, openWorld] of every tool, as a model reads them:
    // reads are closed world; whatever drives an application reaches what it reaches.
    const hints = Object.fromEntries(
      tools.map((t) => {
        const a = t.annotations!;
        return [t.name, [a.readOnlyHint, a.destructiveHint, a.idempotentHint, a.openWorldHint]];
      }),
    );
    const read = [true, undefined, true, false];
    assert.deepEqual(hints, {
      desktop_state: read,
      request_permissions: [false, false, true, false],
      app_list_running: read,
      app_list_installed: read,
      app_list: read,
      app_launch: [false, false, true, true],
      app_snapshot: [true, undefined, false, false],
      app_snapshot_nodes: read,
      app_click: [false, true, false, true],
      app_type_text: [false, true, false, true],
      app_press_key: [false, true, false, true],
      app_scroll: [false, false, false, true],
      user_idle_time: [true, undefined, false, false],
    });

    const props = (name: string) => find(name).inputSchema.properties as Record<string, any>;
    const required = (name: string) => [...(find(name).inputSchema.required ?? [])].sort();
    assert.deepEqual(required("app_snapshot"), ["app"]);
    assert.deepEqual(required("app_click"), ["app", "snapshotId"]);
    assert.deepEqual(required("app_type_text"), ["app", "text"]);
    assert.deepEqual(required("app_press_key"), ["app", "key"]);
    assert.deepEqual(required("app_snapshot_nodes"), ["snapshotId"]);
    assert.deepEqual(required("desktop_state"), []);
    // x and y only where they aim.
    for (const name of ["app_type_text", "app_press_key"]) {
      assert.ok(!("x" in props(name)) && !("y" in props(name)), name);
    }
    assert.ok("x" in props("app_click") && "x" in props("app_scroll"));
    // Limits are in the schemas, not only in prose.
    const snapshot = props("app_snapshot");
    assert.deepEqual([snapshot.maxEdge.minimum, snapshot.maxEdge.maximum], [1, 1280]);
    assert.deepEqual([snapshot.maxNodes.minimum, snapshot.maxNodes.maximum], [1, 300]);
    assert.deepEqual(snapshot.format.enum, ["text", "json"]);
    assert.deepEqual([props("app_scroll").dy.minimum, props("app_scroll").dy.maximum], [-50, 50]);
    assert.deepEqual([props("app_click").count.minimum, props("app_click").count.maximum], [1, 3]);
    assert.equal(props("app_type_text").text.minLength, 1);
    // The long waits are told.
    assert.match(find("app_launch").description!, /up to 20 s/);
    assert.match(find("app_type_text").description!, /over 30 s/);
  });

  test("app_snapshot: the nodes as compact text, the window as PNG image content", async () => {
    const result = await call(client, "app_snapshot", { app: textEdit, maxEdge: 800 });
    const shot = data(result);
    assert.match(shot.snapshotId, /^s\d+$/);
    const lines = text(result).split("\n");
    assert.equal(
      lines[0],
      `snapshot ${shot.snapshotId} of window 11 "Notes.txt": picture 800x569 px (frames @x,y wxh in its pixels), elements 1-7 of 7`,
    );
    assert.equal(lines[1], 'e1 button "Bold" @11,11 39x25');
    assert.equal(
      lines[6],
      'e6 textarea "Document" = "Shopping list\\n- apples\\n- bread\\n- coffee\\n\\nCall Sam about the weekend." [focused] @0,46 788x523',
    );
    assert.equal(lines.length, 8);
    assert.deepEqual(
      [shot.windowId, shot.title, shot.total, shot.complete, shot.shown, shot.tree],
      [11, "Notes.txt", 7, true, 7, lines.slice(1).join("\n")],
    );
    const image = result.content[1];
    assert.equal(image?.type, "image");
    assert.equal(image.mimeType, "image/png");
    const png = Buffer.from(image.data, "base64");
    assert.equal(png.toString("latin1", 1, 4), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 569]);
    assert.deepEqual([shot.imageWidth, shot.imageHeight], [800, 569]);

    const bare = await call(client, "app_snapshot", {
      app: settings,
      image: false,
      format: "json",
    });
    assert.equal(bare.content.length, 1);
    const records = json(bare);
    assert.deepEqual(records, data(bare));
    assert.equal(records.title, "General");
    // The dialog's elements lie inside it.
    const dialog = records.nodes.find((n: { name: string }) => n.name === "Sign in");
    const cancel = records.nodes.find((n: { name: string }) => n.name === "Cancel");
    assert.deepEqual([dialog.depth, cancel.depth], [0, 1]);
    assert.equal(records.tree, undefined);
  });

  test("desktop_state, request_permissions and user_idle_time", async () => {
    const state = data(await call(client, "desktop_state"));
    assert.deepEqual([state.version, state.os, state.locked], ["1.0.0", "mac", false]);
    assert.deepEqual(data(await call(client, "request_permissions")), {
      accessibility: true,
      screenRecording: true,
    });
    assert.deepEqual(data(await call(client, "user_idle_time")), { seconds: 60 });
  });

  test("the helper's refusals reach the agent as tool errors with code and message", async () => {
    const cases = [
      {
        args: { app: { mac: "com.example.Preview" } },
        text: "minimized: The app's window is minimized: use app_launch to bring it back.",
      },
      {
        args: { app: { mac: "com.example.Nothing" } },
        text: "not_running: The app is not running: use app_launch first.",
      },
      {
        args: { app: textEdit, window: 99 },
        text: "no_window: No window 99 in this app: call app_list for its windows.",
      },
    ];
    for (const c of cases) {
      const result = await call(client, "app_snapshot", c.args);
      assert.equal(result.isError, true);
      assert.equal(text(result), c.text);
    }
  });

  test("arguments outside the schema are refused before the helper sees them", async () => {
    const cases = [
      { tool: "app_snapshot", args: { app: textEdit, maxNodes: "ten" }, names: /maxNodes/ },
      { tool: "app_snapshot", args: { app: textEdit, maxEdge: 5000 }, names: /maxEdge/ },
      { tool: "app_snapshot", args: { app: {} }, names: /app/ },
      { tool: "app_scroll", args: { app: textEdit, dy: 51 }, names: /dy/ },
      { tool: "app_type_text", args: { app: textEdit, text: "" }, names: /text/ },
      { tool: "app_type_text", args: { app: textEdit, text: "👍🏽".repeat(2001) }, names: /text/ },
      {
        tool: "app_click",
        args: { app: textEdit, snapshotId: "s1", ref: "e1", count: 4 },
        names: /count/,
      },
    ];
    for (const c of cases) {
      const result = await call(client, c.tool, c.args);
      assert.equal(result.isError, true, `${c.tool} ${JSON.stringify(c.args).slice(0, 80)}`);
      // The SDK's own refusal, naming the argument: the helper never saw the call.
      assert.match(text(result), /^MCP error -32602: Input validation error: /);
      assert.match(text(result), c.names);
    }
    // A text of 2000 characters as a person counts them passes, however many code units.
    const result = await call(client, "app_type_text", {
      app: { mac: "com.example.Nothing" },
      text: "👍🏽".repeat(2000),
    });
    assert.equal(text(result), "not_running: The app is not running: use app_launch first.");
  });

  test("app_list_running, app_list_installed, app_list and app_launch", async (t) => {
    for (const [tool, op] of [
      ["app_list_running", "running"],
      ["app_list_installed", "installed"],
      ["app_list", "status"],
      ["app_launch", "launch"],
    ]) {
      if (!(await skipUnlessLanded(t, client, tool!, op!))) return;
    }
    const running = data(await call(client, "app_list_running"));
    assert.ok(running.apps.some((a: { id: string }) => a.id === "com.example.TextEdit"));
    const installed = data(await call(client, "app_list_installed"));
    assert.ok(installed.apps.some((a: { id: string }) => a.id === "com.example.NotesPro"));
    const preview = { mac: "com.example.Preview" };
    assert.deepEqual(data(await call(client, "app_list", { apps: [preview] })).apps, [
      {
        app: preview,
        running: true,
        windows: [{ id: 41, title: "Photo.jpg", minimized: true }],
      },
    ]);
    // Without apps: every running application with its windows.
    const all = data(await call(client, "app_list")).apps;
    assert.deepEqual(all[0], {
      name: "TextEdit",
      app: textEdit,
      running: true,
      windows: [{ id: 11, title: "Notes.txt", minimized: false }],
    });
    assert.equal(all.length, running.apps.length);
    assert.deepEqual(data(await call(client, "app_launch", { app: preview })), {
      pid: 504,
      windowId: 41,
    });
  });

  test("app_click, app_type_text, app_press_key and app_scroll, with the safety refusals intact", async (t) => {
    for (const op of ["click", "type", "key", "scroll"]) {
      const tool = {
        click: "app_click",
        type: "app_type_text",
        key: "app_press_key",
        scroll: "app_scroll",
      }[op]!;
      if (!(await skipUnlessLanded(t, client, tool, op))) return;
    }
    const result = await call(client, "app_snapshot", { app: settings, image: false });
    const shot = data(result);
    const refOf = (name: string) => refOn(text(result), `"${name}"`);
    const target = { app: settings, snapshotId: shot.snapshotId };
    assert.deepEqual(
      data(await call(client, "app_click", { ...target, ref: refOf("Open at login") })),
      {
        method: "ax",
      },
    );
    assert.deepEqual(data(await call(client, "app_scroll", { app: textEdit, dy: 3 })), {
      method: "ax",
    });
    assert.deepEqual(data(await call(client, "app_press_key", { app: textEdit, key: "end" })), {
      method: "ax",
    });
    const refusals = [
      {
        tool: "app_type_text",
        args: { ...target, ref: refOf("Password"), text: "secret" },
        text: "secure_field: This is a password field: Velmora never types credentials. Ask the user to type it.",
      },
      {
        tool: "app_press_key",
        args: { app: textEdit, key: "q", modifiers: ["cmd"] },
        text: "bad_request: This shortcut leaves the app (switch app, quit, lock, screenshot): refused.",
      },
      {
        tool: "app_click",
        args: { ...target, snapshotId: "s999", ref: "e1" },
        text: "stale_snapshot: Unknown or expired snapshot: call app_snapshot again.",
      },
    ];
    for (const r of refusals) {
      const refused = await call(client, r.tool, r.args);
      assert.equal(refused.isError, true);
      assert.equal(text(refused), r.text);
    }
  });
});

describe("the MCP server over a stand-in helper", { timeout: HANG_GUARD_MS }, () => {
  function standIn(): { path: string; log: string } {
    const path = join(here, "stand-in.js");
    chmodSync(path, 0o755);
    const log = join(mkdtempSync(join(tmpdir(), "drivane-mcp-")), "requests.log");
    writeFileSync(log, "");
    return { path, log };
  }

  test("a cancelled tool call sends a cancel to the helper", async () => {
    const { path, log } = standIn();
    // A call timeout far beyond the test's waits: only the agent's cancellation can stop it.
    const client = await connect(["--helper", path, "--timeout", "600"], { STAND_IN_LOG: log });
    const controller = new AbortController();
    const launch = client.callTool(
      { name: "app_launch", arguments: { app: { mac: "com.example.Slow" } } },
      undefined,
      { signal: controller.signal },
    );
    // The launch has reached the helper once the request log names it.
    while (!readFileSync(log, "utf8").includes("launch")) {
      await new Promise((r) => setTimeout(r, 20));
    }
    controller.abort();
    await assert.rejects(launch);
    // The cancel reaches the helper at once, not when the call's own time runs out.
    for (let i = 0; i < 250 && !readFileSync(log, "utf8").includes("cancel"); i++) {
      await new Promise((r) => setTimeout(r, 20));
    }
    assert.deepEqual(readFileSync(log, "utf8").trim().split("\n"), ["launch", "cancel"]);
    // The cancel goes out before the next call's request does.
    data(await call(client, "desktop_state"));
    assert.deepEqual(readFileSync(log, "utf8").trim().split("\n"), ["launch", "cancel", "hello"]);
  });

  test("a helper that dies: a tool error, a new helper on the next call, and old refs refused", async () => {
    const { path, log } = standIn();
    const client = await connect(["--helper", path], { STAND_IN_LOG: log });
    const state = data(await call(client, "desktop_state"));
    // A field the output schema does not name is left out, as a checking client requires.
    assert.equal(state.pid, undefined);
    assert.equal(JSON.parse(text(await call(client, "desktop_state"))).pid, undefined);
    const first = state.version;
    const before = data(await call(client, "app_snapshot", { app: { mac: "a.b" }, image: false }));
    const crash = await call(client, "user_idle_time");
    assert.equal(crash.isError, true);
    assert.equal(
      text(crash),
      'The Drivane helper exited with status 3 before answering "idle". The next call starts the helper again (earlier snapshots are gone).',
    );
    assert.notEqual(data(await call(client, "desktop_state")).version, first);

    // The new helper numbers its snapshots from s1 again; the agent's ids go on.
    const after = data(await call(client, "app_snapshot", { app: { mac: "a.b" }, image: false }));
    assert.deepEqual([before.snapshotId, after.snapshotId], ["s1", "s2"]);
    const old = await call(client, "app_click", {
      app: { mac: "a.b" },
      snapshotId: "s1",
      ref: "e1",
    });
    assert.equal(old.isError, true);
    assert.equal(
      text(old),
      "stale_snapshot: Snapshot s1 was taken before the helper restarted, and its refs are gone with it: call app_snapshot again.",
    );
    data(await call(client, "app_click", { app: { mac: "a.b" }, snapshotId: "s2", ref: "e1" }));
    // Only the click on the new snapshot reached a helper, under that helper's own id.
    const clicks = readFileSync(log, "utf8")
      .split("\n")
      .filter((l) => l.startsWith("click"));
    assert.deepEqual(clicks, ["click s1"]);
  });

  test("a call that waits behind a stuck one says so when its time runs out", async () => {
    const { path, log } = standIn();
    const client = await connect(["--helper", path, "--timeout", "0.3"], { STAND_IN_LOG: log });
    const stuck = await call(client, "app_launch", { app: { mac: "com.example.Stuck" } });
    assert.equal(stuck.isError, true);
    assert.equal(
      text(stuck),
      "timeout: app_launch got no answer in time. It was cancelled, but may have acted in part: take a new snapshot before going on.",
    );
    const next = await call(client, "desktop_state");
    assert.equal(next.isError, true);
    assert.equal(
      text(next),
      'timeout: desktop_state got no answer in time. It waited behind an earlier "launch" that was still running.',
    );
    // Once the stuck launch has ended, calls are answered again.
    await new Promise((r) => setTimeout(r, 1500));
    data(await call(client, "desktop_state"));
  });

  test("without a helper path the server refuses to start", async () => {
    await assert.rejects(connect([]));
  });
});

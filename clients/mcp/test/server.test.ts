// The MCP server end to end: the SDK's own client starts it over stdio, and it drives the built
// helper on the demo desktop (or a stand-in program for cancels and crashes).
import assert from "node:assert/strict";
import { chmodSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, test, type TestContext } from "node:test";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import type { CallToolResult } from "@modelcontextprotocol/sdk/types.js";

import { TOOL_NAMES } from "../src/server.js";

const here = fileURLToPath(new URL(".", import.meta.url));
const repoRoot = resolve(here, "..", "..", "..", "..");
const helperPath = process.env.DRIVANE_HELPER ?? join(repoRoot, "build", "default", "drivane");
const serverMain = join(here, "..", "src", "main.js");

// A guard, not a measure: a suite that has not ended by then failed to end.
const HANG_GUARD_MS = 120_000;

const textEdit = { mac: "com.example.TextEdit" };
const settings = { mac: "com.example.Settings" };

const connected: Client[] = [];
after(() => Promise.all(connected.map((c) => c.close())));

async function connect(args: string[], env: Record<string, string> = {}): Promise<Client> {
  const base: Record<string, string> = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (v !== undefined && k !== "DRIVANE_SCENE" && k !== "DRIVANE_HELPER") base[k] = v;
  }
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [serverMain, ...args],
    env: { ...base, ...env },
    stderr: "ignore",
  });
  const client = new Client({ name: "drivane-mcp-test", version: "1.0.0" });
  await client.connect(transport);
  connected.push(client);
  return client;
}

async function call(client: Client, name: string, args: object = {}): Promise<CallToolResult> {
  return (await client.callTool({
    name,
    arguments: args as Record<string, unknown>,
  })) as CallToolResult;
}

function text(result: CallToolResult, at = 0): string {
  const item = result.content[at];
  assert.equal(item?.type, "text");
  return item.text;
}

/** The tool's result as JSON; fails when the tool reported an error. */
function json(result: CallToolResult): any {
  assert.ok(!result.isError, `tool error: ${text(result)}`);
  return JSON.parse(text(result));
}

// A call of each tool that every operation answers without acting: the empty selector names
// no application.
const PROBES: Record<string, object> = {
  app_list: { apps: [] },
  app_click: { app: {}, snapshotId: "s1", ref: "e1" },
  app_type: { app: {}, text: "x" },
  app_key: { app: {}, key: "a" },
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
  const probe = await call(client, tool, PROBES[tool] ?? { app: {} });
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

  test("lists one tool per operation, each with a JSON schema of its arguments", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name).sort(), [...TOOL_NAMES].sort());
    const schema = (name: string) => tools.find((t) => t.name === name)!.inputSchema;
    assert.deepEqual(Object.keys(schema("app_snapshot").properties ?? {}), [
      "app",
      "window",
      "maxEdge",
      "maxNodes",
      "image",
    ]);
    const required = (name: string) => [...(schema(name).required ?? [])].sort();
    assert.deepEqual(required("app_snapshot"), ["app"]);
    assert.deepEqual(required("app_click"), ["app", "snapshotId"]);
    assert.deepEqual(required("app_type"), ["app", "text"]);
    assert.deepEqual(required("app_key"), ["app", "key"]);
    assert.deepEqual(required("app_list"), ["apps"]);
    assert.deepEqual(required("hello"), []);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, "object", tool.name);
      assert.ok(tool.description, tool.name);
    }
  });

  test("app_snapshot: the nodes as text and the window as PNG image content", async () => {
    const result = await call(client, "app_snapshot", { app: textEdit, maxEdge: 800 });
    assert.ok(!result.isError, text(result));
    const shot = JSON.parse(text(result));
    assert.equal(shot.windowId, 11);
    assert.equal(shot.title, "Notes.txt");
    assert.match(shot.snapshotId, /^s\d+$/);
    assert.deepEqual(shot.nodes[0], {
      ref: "e1",
      role: "button",
      name: "Bold",
      states: [],
      frame: [11, 11, 39, 25],
    });
    const image = result.content[1];
    assert.equal(image?.type, "image");
    assert.equal(image.mimeType, "image/png");
    const png = Buffer.from(image.data, "base64");
    assert.equal(png.toString("latin1", 1, 4), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 569]);
    assert.deepEqual([shot.imageWidth, shot.imageHeight], [800, 569]);

    const bare = await call(client, "app_snapshot", { app: settings, image: false });
    assert.equal(bare.content.length, 1);
    assert.equal(json(bare).title, "General");
  });

  test("hello, request_permissions and idle", async () => {
    const hello = json(await call(client, "hello"));
    assert.equal(hello.version, "1.0.0");
    assert.equal(hello.locked, false);
    assert.deepEqual(json(await call(client, "request_permissions")), {
      accessibility: true,
      screenRecording: true,
    });
    assert.deepEqual(json(await call(client, "idle")), { seconds: 60 });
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
        args: { app: {} },
        text: "unsupported: This app has no macOS identifier in the project's list.",
      },
    ];
    for (const c of cases) {
      const result = await call(client, "app_snapshot", c.args);
      assert.equal(result.isError, true);
      assert.equal(text(result), c.text);
    }
  });

  test("arguments of the wrong type are refused by the schema", async () => {
    const result = await call(client, "app_snapshot", { app: textEdit, maxNodes: "ten" });
    assert.equal(result.isError, true);
    assert.match(text(result), /maxNodes/);
  });

  test("app_running, app_installed, app_list and app_launch", async (t) => {
    for (const [tool, op] of [
      ["app_running", "running"],
      ["app_installed", "installed"],
      ["app_list", "status"],
      ["app_launch", "launch"],
    ]) {
      if (!(await skipUnlessLanded(t, client, tool!, op!))) return;
    }
    const running = json(await call(client, "app_running"));
    assert.ok(running.apps.some((a: { id: string }) => a.id === "com.example.TextEdit"));
    const installed = json(await call(client, "app_installed"));
    assert.ok(installed.apps.some((a: { id: string }) => a.id === "com.example.NotesPro"));
    assert.deepEqual(
      json(
        await call(client, "app_list", {
          apps: [{ key: "viewer", app: { mac: "com.example.Preview" } }],
        }),
      ).apps,
      [
        {
          key: "viewer",
          running: true,
          windows: [{ id: 41, title: "Photo.jpg", minimized: true }],
        },
      ],
    );
    assert.deepEqual(
      json(await call(client, "app_launch", { app: { mac: "com.example.Preview" } })),
      {
        pid: 504,
        windowId: 41,
      },
    );
  });

  test("app_click, app_type, app_key and app_scroll, with the safety refusals intact", async (t) => {
    for (const op of ["click", "type", "key", "scroll"]) {
      if (!(await skipUnlessLanded(t, client, `app_${op}`, op))) return;
    }
    const shot = json(await call(client, "app_snapshot", { app: settings, image: false }));
    const refOf = (name: string) => shot.nodes.find((n: { name: string }) => n.name === name).ref;
    const target = { app: settings, snapshotId: shot.snapshotId };
    assert.deepEqual(
      json(await call(client, "app_click", { ...target, ref: refOf("Open at login") })),
      {
        method: "ax",
      },
    );
    assert.deepEqual(json(await call(client, "app_scroll", { app: textEdit, dy: 3 })), {
      method: "ax",
    });
    const refusals = [
      {
        tool: "app_type",
        args: { ...target, ref: refOf("Password"), text: "secret" },
        text: "secure_field: This is a password field: Velmora never types credentials. Ask the user to type it.",
      },
      {
        tool: "app_key",
        args: { app: textEdit, key: "q", modifiers: ["cmd"] },
        text: "bad_request: This shortcut leaves the app (switch app, quit, lock, screenshot): refused.",
      },
    ];
    for (const r of refusals) {
      const result = await call(client, r.tool, r.args);
      assert.equal(result.isError, true);
      assert.equal(text(result), r.text);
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
    const client = await connect(["--helper", path], { STAND_IN_LOG: log });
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
    // The cancel goes out before the next call's request does.
    json(await call(client, "hello"));
    assert.deepEqual(readFileSync(log, "utf8").trim().split("\n"), ["launch", "cancel", "hello"]);
  });

  test("a helper that dies mid-request: a tool error, then the next call starts it again", async () => {
    const { path, log } = standIn();
    const client = await connect(["--helper", path], { STAND_IN_LOG: log });
    const first = json(await call(client, "hello")).pid;
    const crash = await call(client, "idle");
    assert.equal(crash.isError, true);
    assert.equal(
      text(crash),
      'The Drivane helper exited with status 3 before answering "idle". The next call starts the helper again (earlier snapshots are gone).',
    );
    const second = json(await call(client, "hello")).pid;
    assert.notEqual(second, first);
  });

  test("without a helper path the server refuses to start", async () => {
    await assert.rejects(connect([]));
  });
});

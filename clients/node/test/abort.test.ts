// Giving requests up (an aborted signal, a timeout) against the built helper on the demo
// desktop, with the simulated desktop's event log as the witness of what was done.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import { DrivaneAbortError, type DrivaneClient, type RequestOptions } from "../src";
import { rejection, skipUnlessLanded, startHelper, stopAll, HANG_GUARD_MS } from "./support";

after(stopAll);

const settings = { mac: "com.example.Settings" };
const textEdit = { mac: "com.example.TextEdit" };
const notesPro = { mac: "com.example.NotesPro" };
// Starts but never shows a window: its launch waits 10 s for one, and a cancel ends the wait.
const menuClock = { path: "/Applications/Menu Clock.app" };

interface LogEntry {
  kind: string;
  path?: string;
  element?: string;
  attribute?: string;
}

async function withEventLog(): Promise<{ client: DrivaneClient; log: () => LogEntry[] }> {
  const file = join(mkdtempSync(join(tmpdir(), "drivane-events-")), "events.jsonl");
  const client = await startHelper({ simEvents: file });
  const log = () =>
    readFileSync(file, "utf8")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => JSON.parse(line) as LogEntry);
  return { client, log };
}

/**
 * What the desktop was made to do: opened applications, posted events, actions, writes (but
 * not the switch that turns an application's accessibility on, which every snapshot makes).
 */
function deeds(log: LogEntry[]): string[] {
  return log
    .filter((e) => ["open", "launched", "event", "action", "set", "click"].includes(e.kind))
    .filter((e) => e.attribute !== "AXManualAccessibility")
    .map((e) => `${e.kind} ${e.path ?? e.element ?? ""}`.trim());
}

describe("giving up requests", { timeout: HANG_GUARD_MS }, () => {
  test("requests given up while queued are never written: the event log shows none of them", async (t) => {
    const { client, log } = await withEventLog();
    if (!(await skipUnlessLanded(t, client, "launch"))) return;
    const shot = await client.snapshot({ app: settings, image: false });
    const openAtLogin = shot.nodes.find((n) => n.name === "Open at login")!.ref;
    const target = { app: settings, snapshotId: shot.snapshotId };

    const blocker = new AbortController();
    const running = client.launch({ app: menuClock }, { signal: blocker.signal });
    // Each of these waits behind the launch; half are aborted, half time out.
    const queued = [
      () => client.launch({ app: notesPro }, { signal: AbortSignal.abort() }),
      () => client.click({ ...target, ref: openAtLogin }, { timeout: 50 }),
      () => client.click({ ...target, x: 200, y: 300 }, { signal: AbortSignal.timeout(50) }),
      () => client.type({ app: textEdit, text: "never" }, { timeout: 100 }),
      () => client.key({ app: textEdit, key: "a" }, { signal: AbortSignal.timeout(100) }),
      () => client.scroll({ app: textEdit, dy: 3 }, { timeout: 1 }),
    ];
    const errors = await Promise.all(queued.map((call) => rejection(call())));
    for (const [i, error] of errors.entries()) {
      assert.ok(error instanceof DrivaneAbortError, `${i}: ${error}`);
      assert.deepEqual([error.sent, error.mayHaveActed], [false, false], `${i}`);
      assert.equal(error.timedOut, i % 2 === 1, `${i}`);
      assert.deepEqual(await error.answer, { ok: false, error: undefined });
    }
    assert.equal(client.busyWith, "launch");

    blocker.abort();
    const stopped = await rejection(running);
    assert.ok(stopped instanceof DrivaneAbortError);
    assert.deepEqual([stopped.sent, stopped.mayHaveActed], [true, true]);
    assert.equal((await client.idle()).seconds, 60);

    // A launch given up right after a quick request, while that one runs, many times over.
    for (let i = 0; i < 20; i++) {
      const controller = new AbortController();
      const idle = client.idle();
      const launch = rejection(client.launch({ app: notesPro }, { signal: controller.signal }));
      controller.abort();
      assert.equal(((await launch) as DrivaneAbortError).sent, false);
      assert.equal((await idle).seconds, 60);
    }
    // Only the running launch acted: it opened Menu Clock before the cancel ended its wait.
    assert.deepEqual(deeds(log()), [
      "open /Applications/Menu Clock.app",
      "launched /Applications/Menu Clock.app",
    ]);
    const answer = await stopped.answer;
    assert.equal(!answer.ok && answer.error?.code, "cancelled");
    await client.close();
  });

  test("a timeout ends the wait at once, per call or for the whole client", async (t) => {
    const cases = [
      { name: "per call", start: {}, call: { timeout: 200 } },
      { name: "per client", start: { timeout: 200 }, call: {} },
      { name: "per call over the client's", start: { timeout: 60_000 }, call: { timeout: 200 } },
    ];
    for (const c of cases) {
      const client = await startHelper(c.start);
      if (!(await skipUnlessLanded(t, client, "launch"))) return;
      const began = Date.now();
      const error = await rejection(client.launch({ app: menuClock }, c.call));
      // Far below the 10 s the helper would wait for a window.
      assert.ok(Date.now() - began < 5000, `${c.name}: ${Date.now() - began} ms`);
      assert.ok(error instanceof DrivaneAbortError, `${c.name}: ${error}`);
      assert.deepEqual(
        [error.timedOut, error.sent, error.mayHaveActed, error.op],
        [true, true, true, "launch"],
        c.name,
      );
      assert.match(error.message, /^The request "launch" timed out while the helper ran it/);
      // The helper stopped the wait on the cancel, so the next request is answered.
      assert.equal((await client.hello()).version, "1.0.0", c.name);
      await client.close();
    }
  });

  test("a request given up the moment it is written is still cancelled", async (t) => {
    // The cancel reaches the helper before the launch starts, and the start clears it; only a
    // cancel sent again ends the wait, else the launch answers no_window after 10 s.
    const client = await startHelper();
    if (!(await skipUnlessLanded(t, client, "launch"))) return;
    const ways: [string, (c: AbortController) => RequestOptions][] = [
      ["abort right after the call", (c) => ({ signal: c.signal })],
      ["timeout 0", () => ({ timeout: 0 })],
    ];
    for (const [way, options] of ways) {
      for (let i = 0; i < 3; i++) {
        const controller = new AbortController();
        const launch = rejection(client.launch({ app: menuClock }, options(controller)));
        controller.abort();
        const error = await launch;
        assert.ok(error instanceof DrivaneAbortError, `${way}: ${error}`);
        assert.equal(error.sent, true, way);
        const answer = await error.answer;
        assert.equal(!answer.ok && answer.error?.code, "cancelled", `${way} ${i}`);
      }
    }
    await client.close();
  });

  test("a read given up while it runs says that nothing changed", async () => {
    const client = await startHelper();
    const error = await rejection(client.snapshot({ app: settings }, { timeout: 0 }));
    assert.ok(error instanceof DrivaneAbortError, String(error));
    assert.deepEqual([error.sent, error.mayHaveActed], [true, false]);
    // Its answer still comes, and the client goes on.
    const answer = await error.answer;
    assert.equal(answer.ok && answer.result.windowId, 21);
    assert.equal((await client.idle()).seconds, 60);
    await client.close();
  });
});

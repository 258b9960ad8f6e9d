// The client against the built helper on small scenes: session states, a helper that cannot
// serve, a helper that dies while a request runs.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";

import { DrivaneClient, DrivaneError, HelperGoneError } from "../src";
import { helperPath, rejection, sceneFile, startHelper, stopAll, HANG_GUARD_MS } from "./support";

after(stopAll);

const notes = { mac: "com.example.Notes" };

describe("the client on small scenes", { timeout: HANG_GUARD_MS }, () => {
  test("a locked session: hello says so and a snapshot is refused", async () => {
    const client = await startHelper({
      scene: sceneFile({
        system: { session: { CGSSessionScreenIsLocked: true } },
        apps: [{ pid: 42, bundleId: "com.example.Notes", windows: [{ id: 7 }] }],
      }),
    });
    assert.equal((await client.hello()).locked, true);
    const error = await rejection(client.snapshot({ app: notes }));
    assert.ok(error instanceof DrivaneError);
    assert.deepEqual(
      [error.code, error.message],
      ["locked", "The session is locked or the screen is asleep: nothing can be driven."],
    );
    await client.close();
  });

  test("without Screen Recording only the image is refused", async () => {
    const client = await startHelper({
      scene: sceneFile({
        system: { screenRecording: false },
        apps: [{ pid: 42, bundleId: "com.example.Notes", windows: [{ id: 7, title: "N" }] }],
      }),
    });
    const error = await rejection(client.snapshot({ app: notes }));
    assert.equal(error instanceof DrivaneError && error.code, "permission_screen");
    const snapshot = await client.snapshot({ app: notes, image: false });
    assert.deepEqual([snapshot.windowId, snapshot.title, snapshot.image], [7, "N", undefined]);
    await client.close();
  });

  test("a scene the helper refuses: requests fail with its exit status and diagnostics", async () => {
    const client = await startHelper({ scene: sceneFile({ apps: [{ pid: 1, windws: [] }] }) });
    const error = await rejection(client.hello());
    assert.ok(error instanceof HelperGoneError, String(error));
    assert.deepEqual(error.exitStatus, { code: 78, signal: null });
    assert.equal(error.op, "hello");
    assert.match(error.message, /^The Drivane helper exited with status 78/);
    assert.match(error.message, /\[drivane\] .*scene\.json: \/apps\/0/);
    assert.deepEqual(await client.exited, { code: 78, signal: null });
    assert.deepEqual(client.exitStatus, { code: 78, signal: null });
  });

  test("a helper killed while a request runs fails that request and every later one", async () => {
    // The capture never completes, so the snapshot waits in the helper until it gives up.
    const client = await startHelper({
      scene: sceneFile({
        apps: [{ pid: 42, bundleId: "com.example.Notes", windows: [{ id: 7, capture: "never" }] }],
      }),
    });
    const running = client.snapshot({ app: notes });
    const queued = client.hello();
    await new Promise((resolve) => setTimeout(resolve, 200));
    process.kill(client.pid!, "SIGKILL");
    for (const [promise, op] of [
      [running, "snapshot"],
      [queued, "hello"],
    ] as const) {
      const error = await rejection(promise);
      assert.ok(error instanceof HelperGoneError, String(error));
      // The hello waited behind the snapshot: it was never written.
      const what = op === "snapshot" ? ` before answering "${op}"` : `: "${op}" was not sent`;
      assert.equal(error.message, `The Drivane helper was ended by SIGKILL${what}.`);
      assert.equal(error.sent, op === "snapshot");
      assert.deepEqual(error.exitStatus, { code: null, signal: "SIGKILL" });
    }
    const later = await rejection(client.idle());
    assert.ok(later instanceof HelperGoneError);
    assert.equal(later.op, "idle");
    assert.deepEqual(client.exitStatus, { code: null, signal: "SIGKILL" });
  });

  test("close waits for the requests in flight; terminate does not", async () => {
    const client = await startHelper();
    const idle = client.idle();
    const closed = client.close();
    const refused = await rejection(client.hello());
    assert.ok(refused instanceof HelperGoneError);
    assert.deepEqual(
      [refused.message, refused.sent],
      ['The client is closed: "hello" was not sent.', false],
    );
    assert.equal((await idle).seconds, 60);
    assert.deepEqual(await closed, { code: 0, signal: null });

    const other = await startHelper({
      scene: sceneFile({
        apps: [{ pid: 42, bundleId: "com.example.Notes", windows: [{ id: 7, capture: "never" }] }],
      }),
    });
    const snapshot = other.snapshot({ app: notes });
    assert.deepEqual(await other.terminate(), { code: null, signal: "SIGTERM" });
    assert.ok((await rejection(snapshot)) instanceof HelperGoneError);
  });

  test("a helper that cannot be started rejects the start", async () => {
    const error = await rejection(DrivaneClient.start({ helperPath: `${helperPath}-missing` }));
    assert.ok(error instanceof HelperGoneError);
    assert.match(error.message, /could not be started .*ENOENT/);
  });
});

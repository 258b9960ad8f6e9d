// The client against a stand-in program (test/stand-in.ts) that writes what the real helper
// never does: replies cut into single bytes, several replies in one write, broken lines.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";

import { DrivaneAbortError, DrivaneError, HelperGoneError, ProtocolError } from "../src";
import { LineSplitter } from "../src/lines";
import { rejection, startStandIn, stopAll, HANG_GUARD_MS } from "./support";

after(stopAll);

describe("line framing", { timeout: HANG_GUARD_MS }, () => {
  test("lines cut anywhere, several in one chunk, a character split between chunks", () => {
    const text = Buffer.from('{"a":"«x»"}\n{"b":1}\n{"c":2}\n', "utf8");
    for (let cut = 0; cut <= text.length; cut++) {
      const splitter = new LineSplitter(1024);
      const lines = [
        ...splitter.push(text.subarray(0, cut)),
        ...splitter.push(text.subarray(cut)),
      ].map((l) => l.toString("utf8"));
      assert.deepEqual(lines, ['{"a":"«x»"}', '{"b":1}', '{"c":2}'], `cut at ${cut}`);
      assert.equal(splitter.pendingBytes, 0);
    }
  });

  test("an unfinished line is held; one past the limit is refused", () => {
    const splitter = new LineSplitter(8);
    assert.deepEqual(splitter.push(Buffer.from("1234")), []);
    assert.equal(splitter.pendingBytes, 4);
    assert.deepEqual(splitter.push(Buffer.from("5678\n")).map(String), ["12345678"]);
    assert.throws(() => splitter.push(Buffer.from("123456789")), RangeError);
  });
});

describe("the client against a stand-in helper", { timeout: HANG_GUARD_MS }, () => {
  test("a reply written one byte at a time", async () => {
    const client = await startStandIn({ STAND_IN_BYTES: "1" });
    assert.deepEqual(await client.request("hello"), {
      os: "mac",
      version: "1.0.0",
      note: "« split » …",
    });
    await client.close();
  });

  test("two replies in one write reach their two requests", async () => {
    // The stand-in answers a cancel and the request it stops in one write.
    const client = await startStandIn();
    const running = client.request("launch");
    await client.cancel();
    const error = await rejection(running);
    assert.ok(error instanceof DrivaneError, String(error));
    assert.deepEqual([error.code, error.op], ["cancelled", "launch"]);
    await client.close();
  });

  test("broken output fails every request in flight and stops the helper", async () => {
    const cases = [
      { raw: "not json\n", message: "The Drivane helper wrote a line that is not JSON." },
      { raw: "[1,2]\n", message: "The Drivane helper wrote a line that is not a JSON object." },
      {
        raw: '{"id":99,"ok":true,"result":{}}\n',
        message: "The Drivane helper answered a request that was not sent.",
      },
      {
        raw: '{"id":"{id}","ok":true,"result":{}}\n',
        message: "The Drivane helper answered a request that was not sent.",
      },
      {
        raw: '{"id":{id},"ok":true,"result":[]}\n',
        message: "The Drivane helper wrote a reply of the wrong shape.",
      },
      {
        raw: '{"id":{id},"ok":false,"code":"internal"}\n',
        message: "The Drivane helper wrote a reply of the wrong shape.",
      },
      { raw: "\n", message: "The Drivane helper wrote a line that is not JSON." },
      {
        raw: '{"id":{id},"ok":tr',
        message: "The Drivane helper's output ended inside a reply line.",
      },
    ];
    for (const c of cases) {
      const client = await startStandIn({ STAND_IN_RAW: c.raw });
      const raw = client.request("raw");
      const queued = client.request("launch");
      for (const [promise, op] of [
        [raw, "raw"],
        [queued, "launch"],
      ] as const) {
        const error = await rejection(promise);
        assert.ok(error instanceof ProtocolError, `${c.raw}: ${error}`);
        assert.ok(error instanceof HelperGoneError);
        assert.ok(error.message.startsWith(c.message), `${c.raw}: ${error.message}`);
        assert.equal(error.op, op);
      }
      const later = await rejection(client.request("hello"));
      assert.ok(later instanceof ProtocolError, `${c.raw}: later ${later}`);
      await client.exited;
    }
  });

  test("a helper that exits mid-request: its status and its last words", async () => {
    const client = await startStandIn();
    const first = client.request("exit");
    const second = client.request("hello");
    for (const [promise, op] of [
      [first, "exit"],
      [second, "hello"],
    ] as const) {
      const error = await rejection(promise);
      assert.ok(error instanceof HelperGoneError);
      // Requests are written one at a time: the second one never reached the helper.
      const what = op === "exit" ? ` before answering "${op}"` : `: "${op}" was not sent`;
      assert.equal(
        error.message,
        `The Drivane helper exited with status 3${what}. It said: [drivane] going away`,
      );
      assert.equal(error.sent, op === "exit");
      assert.equal(error.stderr, "[drivane] going away\n");
    }
    assert.deepEqual(await client.exited, { code: 3, signal: null });
  });

  test("a helper that closes its output but keeps running is stopped", async () => {
    const client = await startStandIn();
    const error = await rejection(client.request("closeOutput"));
    assert.ok(error instanceof HelperGoneError);
    assert.deepEqual(error.exitStatus, { code: null, signal: "SIGKILL" });
  });

  test("a request given up while queued is never written; the running one gets a cancel", async () => {
    const client = await startStandIn();
    const first = new AbortController();
    const second = new AbortController();
    const a = client.request("launch", {}, { signal: first.signal });
    const b = client.request("launch", {}, { signal: second.signal });
    const echo = client.request("echo");

    // Aborting the queued request fails it at once and does not touch the one running.
    second.abort();
    const queued = await rejection(b);
    assert.ok(queued instanceof DrivaneAbortError, String(queued));
    assert.deepEqual([queued.sent, queued.mayHaveActed], [false, false]);
    assert.equal(client.busyWith, "launch");

    // Aborting the running one fails it at once too; its cancel frees the queue.
    first.abort();
    const running = await rejection(a);
    assert.ok(running instanceof DrivaneAbortError, String(running));
    assert.deepEqual([running.sent, running.mayHaveActed], [true, true]);
    const answer = await running.answer;
    assert.equal(!answer.ok && answer.error?.code, "cancelled");
    const { seen } = (await echo) as { seen: string[] };
    assert.deepEqual(
      seen.filter((op) => op !== "cancel"),
      ["launch", "echo"],
    );
    assert.equal(seen[1], "cancel");
    await client.close();
  });

  test("a cancel the helper loses (it came before the operation started) is sent again", async () => {
    const client = await startStandIn();
    const controller = new AbortController();
    const running = rejection(client.request("launchLate", {}, { signal: controller.signal }));
    controller.abort();
    const error = (await running) as DrivaneAbortError;
    assert.ok(error instanceof DrivaneAbortError, String(error));
    const answer = await error.answer;
    assert.equal(!answer.ok && answer.error?.code, "cancelled");
    const { seen } = (await client.request("echo")) as { seen: string[] };
    assert.deepEqual(seen, ["launchLate", "cancel", "cancel", "echo"]);
    await client.close();
  });

  test("an abort while close() waits for the request still cancels it", async () => {
    const client = await startStandIn();
    const controller = new AbortController();
    const running = client.request("launch", {}, { signal: controller.signal });
    const closed = client.close();
    controller.abort();
    assert.ok((await rejection(running)) instanceof DrivaneAbortError);
    assert.deepEqual(await closed, { code: 0, signal: null });
  });

  test("cancel() stops whatever runs", async () => {
    const client = await startStandIn();
    const running = client.request("launch");
    await client.cancel();
    assert.equal(((await rejection(running)) as DrivaneError).code, "cancelled");
    await client.close();
  });
});

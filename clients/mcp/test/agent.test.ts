// The server as a model uses it: only tool calls, reading the answers as text.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";

import {
  call,
  changedPixels,
  closeAll,
  connect,
  data,
  decodePng,
  helperPath,
  listScene,
  refOn,
  sceneFile,
  text,
  HANG_GUARD_MS,
} from "./support.js";

after(closeAll);

describe("an agent's session", { timeout: HANG_GUARD_MS }, () => {
  test("open a window, read a field, change it, and see the change in the next snapshot and picture", async () => {
    const agent = await connect(["--helper", helperPath]);
    const notes = { mac: "com.example.NotesPro" };

    // Not running yet: the listing says so, and a snapshot tells what to do.
    const listed = data(await call(agent, "app_list", { apps: [notes] }));
    assert.deepEqual(listed.apps[0], { app: notes, running: false, windows: [] });
    const early = await call(agent, "app_snapshot", { app: notes });
    assert.equal(text(early), "not_running: The app is not running: use app_launch first.");

    // Open it, and look at the window it opened.
    const launched = data(await call(agent, "app_launch", { app: notes }));
    const before = await call(agent, "app_snapshot", { app: notes });
    const first = text(before);
    assert.match(first.split("\n")[0]!, new RegExp(`of window ${launched.windowId} "All Notes"`));
    // The search field shows its placeholder as its name and has no value yet.
    const search = refOn(first, '"Search"');
    const line = first.split("\n").find((l) => l.startsWith(`${search} `))!;
    assert.equal(line.includes(" = "), false, line);

    // Type into it, then check the next snapshot and the picture.
    const typed = await call(agent, "app_type_text", {
      app: notes,
      snapshotId: data(before).snapshotId,
      ref: search,
      text: "milk",
    });
    assert.deepEqual(data(typed), { method: "ax" });
    const after = await call(agent, "app_snapshot", { app: notes });
    const changed = text(after)
      .split("\n")
      .find((l) => l.startsWith(`${search} `))!;
    assert.match(changed, /^e\d+ textfield "Search" = "milk"/);

    const frame = changed
      .match(/@(-?\d+),(-?\d+) (\d+)x(\d+)/)!
      .slice(1)
      .map(Number);
    const picture = (result: typeof before) => {
      const image = result.content[1];
      assert.equal(image?.type, "image");
      return decodePng(Buffer.from(image.data, "base64"));
    };
    const [was, is] = [picture(before), picture(after)];
    // The field's pixels changed (the text replaced the grey placeholder) ...
    assert.ok(changedPixels(was, is, frame) > 50, "the field looks the same");
    // ... and the New Note button's did not.
    const button = text(after)
      .split("\n")
      .find((l) => l.includes('"New Note"'))!;
    const buttonFrame = button
      .match(/@(-?\d+),(-?\d+) (\d+)x(\d+)/)!
      .slice(1)
      .map(Number);
    assert.equal(changedPixels(was, is, buttonFrame), 0);
  });

  test("a list longer than the helper reports: cut lines, and the rest read by offset and by ref", async () => {
    const agent = await connect(["--helper", helperPath, "--scene", sceneFile(listScene(600))]);
    const app = { mac: "com.example.Rows" };

    const whole = await call(agent, "app_snapshot", { app, maxEdge: 800, image: false });
    const lines = text(whole).split("\n");
    assert.equal(lines.length, 302);
    assert.equal(lines[1], 'e1 list "Rows" @10,40 760x12000');
    assert.equal(lines[2], '  e2 statictext = "Row 1" @10,40 760x20');
    assert.match(
      lines[301]!,
      /^… cut at 300 nodes: the helper reports at most 300 elements of a window, and this one may have more\./,
    );
    assert.deepEqual([data(whole).complete, data(whole).total], [false, 300]);

    // A smaller page points to the next one, which the agent reads without a new snapshot.
    const small = await call(agent, "app_snapshot", {
      app,
      maxEdge: 800,
      image: false,
      maxNodes: 100,
    });
    const id = data(small).snapshotId;
    assert.equal(
      text(small).split("\n").at(-1),
      `… cut at 100 of 300 nodes: call app_snapshot_nodes with snapshotId "${id}" and offset 100 for the rest.`,
    );
    const next = await call(agent, "app_snapshot_nodes", {
      snapshotId: id,
      offset: 100,
      maxNodes: 100,
    });
    const nextLines = text(next).split("\n");
    assert.match(nextLines[0]!, /elements 101-200 of 300$/);
    assert.equal(nextLines[1], 'e101 statictext = "Row 100" @10,2020 760x20');
    assert.match(nextLines.at(-1)!, /^… cut at 200 of 300 nodes: .* offset 200 /);

    // The inside of the list, by its ref.
    const inside = await call(agent, "app_snapshot_nodes", {
      snapshotId: id,
      ref: "e1",
      maxNodes: 3,
      format: "json",
    });
    assert.deepEqual(
      data(inside).nodes.map((n: { ref: string; depth: number }) => [n.ref, n.depth]),
      [
        ["e1", 0],
        ["e2", 1],
        ["e3", 1],
      ],
    );
    assert.match(data(inside).cut, /^… cut at 3 of 300 nodes inside e1: /);

    // The compact text costs less than half the helper's JSON for the same nodes.
    const json = JSON.stringify(
      data(
        await call(agent, "app_snapshot", { app, maxEdge: 800, image: false, format: "json" }),
      ).nodes.map(({ depth, ...n }: { depth: number }) => n),
    );
    assert.ok(
      data(whole).tree.length < json.length * 0.5,
      `${data(whole).tree.length} of ${json.length}`,
    );
  });
});

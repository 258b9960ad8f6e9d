// The compact text of a snapshot's nodes, and the pages of a long one.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import type { SnapshotNode } from "@velmora/drivane";

import { cutLine, depths, nodeLine, page, treeText, type Page } from "../src/tree.js";

function node(ref: number, frame?: [number, number, number, number], name = ""): SnapshotNode {
  return { ref: `e${ref}`, role: "group", name, states: [], ...(frame ? { frame } : {}) };
}

describe("compact tree text", () => {
  test("depth comes from frames that hold frames", () => {
    const cases: {
      name: string;
      frames: ([number, number, number, number] | undefined)[];
      depths: number[];
    }[] = [
      {
        name: "siblings",
        frames: [
          [0, 0, 10, 10],
          [10, 0, 10, 10],
        ],
        depths: [0, 0],
      },
      {
        name: "nested",
        frames: [
          [0, 0, 100, 100],
          [10, 10, 50, 50],
          [20, 20, 5, 5],
        ],
        depths: [0, 1, 2],
      },
      {
        name: "back out after a child",
        frames: [
          [0, 0, 100, 100],
          [10, 10, 50, 50],
          [60, 60, 30, 30],
          [200, 0, 5, 5],
        ],
        depths: [0, 1, 1, 0],
      },
      {
        name: "edges included, equal frames nest",
        frames: [
          [0, 0, 10, 10],
          [0, 0, 10, 10],
        ],
        depths: [0, 1],
      },
      {
        name: "no frame: inside the last framed one, holding nothing",
        frames: [[0, 0, 100, 100], undefined, [10, 10, 5, 5]],
        depths: [0, 1, 1],
      },
      {
        name: "sticking out is not inside",
        frames: [
          [0, 0, 100, 100],
          [90, 90, 20, 5],
        ],
        depths: [0, 0],
      },
    ];
    for (const c of cases) {
      assert.deepEqual(depths(c.frames.map((f, i) => node(i + 1, f))), c.depths, c.name);
    }
  });

  test("one line per node, empty fields left out, texts quoted on one line", () => {
    const cases: [SnapshotNode, number, string][] = [
      [
        { ref: "e1", role: "button", name: "Bold", states: [], frame: [11, 11, 39, 25] },
        0,
        'e1 button "Bold" @11,11 39x25',
      ],
      [{ ref: "e2", role: "", name: "", states: [] }, 0, "e2"],
      [
        {
          ref: "e3",
          role: "textfield",
          name: "Password",
          states: ["focused", "secure"],
          frame: [1, 2, 3, 4],
        },
        2,
        '    e3 textfield "Password" [focused,secure] @1,2 3x4',
      ],
      [
        { ref: "e4", role: "textarea", name: 'say "hi"', states: [], value: "a\nb" },
        1,
        '  e4 textarea "say \\"hi\\"" = "a\\nb"',
      ],
      [
        {
          ref: "e5",
          role: "statictext",
          name: "",
          states: [],
          value: "Total",
          frame: [-5, 0, 1, 1],
        },
        0,
        'e5 statictext = "Total" @-5,0 1x1',
      ],
    ];
    for (const [n, depth, line] of cases) assert.equal(nodeLine(n, depth), line);
  });

  test("pages and sub-trees say where they were cut and how to read on", () => {
    // e1 holds e2..e4 (e3 holds e4); e5 is beside e1.
    const nodes = [
      node(1, [0, 0, 100, 100]),
      node(2, [0, 0, 10, 10]),
      node(3, [20, 20, 50, 50]),
      node(4, [30, 30, 5, 5]),
      node(5, [200, 0, 10, 10]),
    ];
    const cases: {
      args: Parameters<typeof page>[1];
      refs: string[];
      text?: string;
      cut?: string;
    }[] = [
      { args: { limit: 300 }, refs: ["e1", "e2", "e3", "e4", "e5"] },
      {
        args: { limit: 2 },
        refs: ["e1", "e2"],
        cut: 'cut at 2 of 5 nodes: call app_snapshot_nodes with snapshotId "s7" and offset 2 for the rest.',
      },
      { args: { limit: 2, offset: 3 }, refs: ["e4", "e5"] },
      {
        args: { limit: 2, ref: "e1" },
        refs: ["e1", "e2"],
        cut: 'cut at 2 of 4 nodes inside e1: call app_snapshot_nodes with snapshotId "s7", ref "e1" and offset 2 for the rest.',
      },
      {
        args: { limit: 9, ref: "e3" },
        refs: ["e3", "e4"],
        text: "e3 group @20,20 50x50\n  e4 group @30,30 5x5",
      },
      { args: { limit: 9, ref: "e1", offset: 2 }, refs: ["e3", "e4"] },
      { args: { limit: 9, offset: 9 }, refs: [], text: "(no elements)" },
    ];
    for (const c of cases) {
      const shown = page(nodes, c.args) as Page;
      const name = JSON.stringify(c.args);
      assert.deepEqual(
        shown.nodes.map((n) => n.ref),
        c.refs,
        name,
      );
      if (c.text !== undefined) assert.equal(treeText(shown), c.text, name);
      assert.equal(cutLine(shown, "s7"), c.cut && `… ${c.cut}`, name);
    }
    assert.equal(
      page(nodes, { limit: 9, ref: "e9" }),
      "Unknown ref e9 in this snapshot: call app_snapshot again.",
    );
  });

  test("a snapshot the helper cut at its limit says the window may have more", () => {
    const full = Array.from({ length: 300 }, (_, i) => node(i + 1, [0, i * 10, 10, 10]));
    const whole = page(full, { limit: 300 }) as Page;
    assert.equal(whole.complete, false);
    assert.match(
      cutLine(whole, "s1")!,
      /^… cut at 300 nodes: the helper reports at most 300 elements of a window, and this one may have more\./,
    );
    // The last page of it says so too, an earlier page points to the next one.
    assert.match(
      cutLine(page(full, { limit: 100, offset: 200 }) as Page, "s1")!,
      /^… cut at 300 nodes/,
    );
    assert.match(
      cutLine(page(full, { limit: 100, offset: 100 }) as Page, "s1")!,
      /^… cut at 200 of 300 nodes/,
    );
    assert.equal(cutLine(page(full.slice(0, 299), { limit: 300 }) as Page, "s1"), undefined);
  });
});

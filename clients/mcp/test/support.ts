// Shared by the MCP tests: the SDK's own client starts the server over stdio.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { inflateSync } from "node:zlib";
import { fileURLToPath } from "node:url";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import type { CallToolResult } from "@modelcontextprotocol/sdk/types.js";

export const here = fileURLToPath(new URL(".", import.meta.url));
const repoRoot = resolve(here, "..", "..", "..", "..");
export const helperPath =
  process.env.DRIVANE_HELPER ?? join(repoRoot, "build", "default", "drivane");
const serverMain = join(here, "..", "src", "main.js");

// A guard, not a measure: a suite that has not ended by then failed to end.
export const HANG_GUARD_MS = 120_000;

const connected: Client[] = [];

/** Closes every client the file connected (and so every server and helper it started). */
export function closeAll(): Promise<unknown> {
  return Promise.all(connected.splice(0).map((c) => c.close()));
}

export async function connect(args: string[], env: Record<string, string> = {}): Promise<Client> {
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
  // With the tools listed, the SDK's client checks every result against its tool's output
  // schema (a structuredContent is then required) and fails the call when it does not fit.
  await client.listTools();
  return client;
}

export async function call(
  client: Client,
  name: string,
  args: object = {},
): Promise<CallToolResult> {
  return (await client.callTool({
    name,
    arguments: args as Record<string, unknown>,
  })) as CallToolResult;
}

export function text(result: CallToolResult, at = 0): string {
  const item = result.content[at];
  assert.equal(item?.type, "text");
  return item.text;
}

/** The tool's structured result; fails when the tool reported an error. */
export function data(result: CallToolResult): any {
  assert.ok(!result.isError, `tool error: ${text(result)}`);
  return result.structuredContent;
}

/** Writes a scene into a fresh temporary folder and returns its path. */
export function sceneFile(scene: object): string {
  const path = join(mkdtempSync(join(tmpdir(), "drivane-mcp-")), "scene.json");
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

/** The ref of the line of a tree text that holds the given text, as a model would find it. */
export function refOn(tree: string, holding: string): string {
  const line = tree.split("\n").find((l) => l.includes(holding));
  assert.ok(line, `no line holds ${holding}:\n${tree}`);
  return line.trim().split(" ")[0]!;
}

/** A decoded picture: 8-bit RGBA pixels, row by row. */
export interface Picture {
  width: number;
  height: number;
  rgba: Buffer;
}

/** Decodes a PNG of 8-bit RGB or RGBA without interlacing (what the helper writes). */
export function decodePng(png: Buffer): Picture {
  assert.equal(png.toString("latin1", 1, 4), "PNG");
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const data: Buffer[] = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString("latin1", at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, "8 bits per sample");
      assert.ok(body[9] === 6 || body[9] === 2, `colour type ${body[9]}`);
      assert.equal(body[12], 0, "no interlacing");
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let row = 0; row < height; row++) {
    const filter = raw[row * (stride + 1)]!;
    const line = raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? rows[row * stride + i - channels]! : 0;
      const up = row > 0 ? rows[(row - 1) * stride + i]! : 0;
      const upLeft = row > 0 && i >= channels ? rows[(row - 1) * stride + i - channels]! : 0;
      let predictor = 0;
      if (filter === 1) predictor = left;
      else if (filter === 2) predictor = up;
      else if (filter === 3) predictor = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - upLeft;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
      }
      rows[row * stride + i] = (line[i]! + predictor) & 0xff;
    }
  }
  if (channels === 4) return { width, height, rgba: rows };
  const rgba = Buffer.alloc(width * height * 4, 0xff);
  for (let p = 0; p < width * height; p++) rows.copy(rgba, p * 4, p * 3, p * 3 + 3);
  return { width, height, rgba };
}

/** How many pixels of a frame [x, y, w, h] differ between two pictures of the same size. */
export function changedPixels(a: Picture, b: Picture, frame: number[]): number {
  assert.deepEqual([a.width, a.height], [b.width, b.height]);
  const [x, y, w, h] = frame as [number, number, number, number];
  let changed = 0;
  for (let row = Math.max(0, y); row < Math.min(a.height, y + h); row++) {
    for (let col = Math.max(0, x); col < Math.min(a.width, x + w); col++) {
      const i = (row * a.width + col) * 4;
      if (a.rgba.readUInt32BE(i) !== b.rgba.readUInt32BE(i)) changed++;
    }
  }
  return changed;
}

/**
 * A window with a list of `rows` rows and an OK button below it: more elements than the helper
 * reports once `rows` reaches 300.
 */
export function listScene(rows: number): object {
  const children = Array.from({ length: rows }, (_, i) => ({
    role: "AXStaticText",
    value: `Row ${i + 1}`,
    frame: [10, 40 + i * 20, 760, 20],
  }));
  return {
    apps: [
      {
        pid: 70,
        bundleId: "com.example.Rows",
        windows: [
          {
            id: 9,
            title: "Rows",
            frame: [100, 100, 800, 600],
            children: [
              {
                role: "AXList",
                description: "Rows",
                frame: [10, 40, 760, rows * 20],
                children,
              },
              { role: "AXButton", title: "OK", frame: [700, 560, 80, 30] },
            ],
          },
        ],
      },
    ],
  };
}

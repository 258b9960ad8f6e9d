import { chmodSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestContext } from "node:test";

import { DrivaneClient, DrivaneError, type StartOptions } from "../src";

/**
 * A guard, not a measure: a suite that has not ended by then failed to end (a request that
 * never settles), and the runner reports it instead of waiting for ever.
 */
export const HANG_GUARD_MS = 120_000;

/** The repository's root (this file runs from clients/node/dist/test/). */
export const repoRoot = resolve(__dirname, "..", "..", "..", "..");

/** The built helper: DRIVANE_HELPER, else the default preset's build. */
export const helperPath =
  process.env.DRIVANE_HELPER ?? join(repoRoot, "build", "default", "drivane");

const started = new Set<DrivaneClient>();

async function track(client: Promise<DrivaneClient>): Promise<DrivaneClient> {
  const c = await client;
  started.add(c);
  return c;
}

/**
 * Ends every helper the file started: a test that fails midway leaves no process behind that
 * would keep the test file from ending. Each file calls it in its top-level `after`.
 */
export async function stopAll(): Promise<void> {
  await Promise.all([...started].map((c) => c.terminate("SIGKILL")));
  started.clear();
}

/** Starts the built helper: the demo desktop unless a scene is given. */
export function startHelper(options: Partial<StartOptions> = {}): Promise<DrivaneClient> {
  const env = { ...process.env };
  delete env.DRIVANE_SCENE;
  return track(DrivaneClient.start({ helperPath, env, ...options }));
}

/** Writes a scene into a fresh temporary folder and returns its path. */
export function sceneFile(scene: object): string {
  const path = join(mkdtempSync(join(tmpdir(), "drivane-client-")), "scene.json");
  writeFileSync(path, JSON.stringify(scene));
  return path;
}

/** Starts the stand-in program (test/stand-in.ts) with extra environment. */
export function startStandIn(env: NodeJS.ProcessEnv = {}): Promise<DrivaneClient> {
  const path = join(__dirname, "stand-in.js");
  chmodSync(path, 0o755);
  return track(DrivaneClient.start({ helperPath: path, env: { ...process.env, ...env } }));
}

/**
 * Operations whose part of the helper has not landed yet answer "Unknown op"; their tests are
 * skipped until it lands. The probe sends the operation without arguments, which every
 * operation answers without acting.
 */
export async function skipUnlessLanded(
  t: TestContext,
  client: DrivaneClient,
  op: string,
): Promise<boolean> {
  try {
    await client.request(op, {});
  } catch (error) {
    if (error instanceof DrivaneError && error.message === `Unknown op: ${op}`) {
      t.skip(`waits for the helper's "${op}" operation`);
      return false;
    }
  }
  return true;
}

/** Resolves with what the promise rejects with; fails when it resolves. */
export async function rejection(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (error) {
    return error as Error;
  }
  throw new Error("expected the request to fail, but it succeeded");
}

/** Width and height from a PNG file's header. */
export function pngSize(png: Buffer): { width: number; height: number } {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!png.subarray(0, 8).equals(signature) || png.toString("latin1", 12, 16) !== "IHDR") {
    throw new Error("not a PNG file");
  }
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

// The helper process's life as a Node program sees it: events, disposal, unref(), and a helper
// shipped inside a packaged Electron application.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";
import { promisify } from "node:util";

import { DrivaneClient, HelperGoneError, unpackedPath, type ExitStatus } from "../src";
import { helperPath, rejection, sceneFile, startHelper, stopAll, HANG_GUARD_MS } from "./support";

after(stopAll);

const run = promisify(execFile);

describe("the helper's process", { timeout: HANG_GUARD_MS }, () => {
  test("exit and stderr events carry the helper's end and its diagnostics", async () => {
    const client = await startHelper({ scene: sceneFile({ apps: [{ pid: 1, windws: [] }] }) });
    const said: string[] = [];
    client.on("stderr", (text) => said.push(text));
    const exit = new Promise<ExitStatus>((resolve) => client.once("exit", resolve));
    assert.deepEqual(await exit, { code: 78, signal: null });
    assert.match(said.join(""), /^\[drivane\] .*scene\.json: \/apps\/0/);
  });

  test("await using closes the helper at the end of the scope", async () => {
    let outside: DrivaneClient;
    {
      await using client = await startHelper();
      outside = client;
      assert.equal((await client.idle()).seconds, 60);
    }
    assert.deepEqual(outside.exitStatus, { code: 0, signal: null });
  });

  test("unref(): a script that never closes the client ends once its requests are answered", async () => {
    // The script waits for a launch of about 1.5 s: the pending request keeps it alive, and
    // nothing else does afterwards.
    const script = join(mkdtempSync(join(tmpdir(), "drivane-unref-")), "script.js");
    writeFileSync(
      script,
      `const { DrivaneClient } = require(${JSON.stringify(join(__dirname, "..", "src"))});
       DrivaneClient.start({ helperPath: ${JSON.stringify(helperPath)} }).then(async (client) => {
         client.unref();
         const launched = await client.launch({ app: { mac: "com.example.NotesPro" } });
         console.log(JSON.stringify({ launched, pid: client.pid }));
       });`,
    );
    const env = { ...process.env };
    delete env.DRIVANE_SCENE;
    const { stdout } = await run(process.execPath, [script], { env, timeout: 30_000 });
    const { launched, pid } = JSON.parse(stdout) as { launched: object; pid: number };
    assert.deepEqual(Object.keys(launched), ["pid", "windowId"]);
    // The helper ends with the script: its input closes when the script exits.
    for (let i = 0; i < 100 && alive(pid); i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(alive(pid), false);
  });

  test("a helper path that is not absolute is refused before anything runs", async () => {
    for (const path of ["drivane", "build/default/drivane", "./drivane"]) {
      const error = await rejection(DrivaneClient.start({ helperPath: path }));
      assert.ok(error instanceof HelperGoneError, path);
      assert.equal(error.message, `The Drivane helper's path must be absolute, not "${path}".`);
    }
  });
});

describe("a helper packaged in an Electron application", { timeout: HANG_GUARD_MS }, () => {
  test("unpackedPath maps paths inside app.asar to app.asar.unpacked", () => {
    const cases = [
      [
        "/opt/Host/resources/app.asar/bin/drivane",
        "/opt/Host/resources/app.asar.unpacked/bin/drivane",
      ],
      [
        "/opt/Host/resources/app.asar.unpacked/bin/drivane",
        "/opt/Host/resources/app.asar.unpacked/bin/drivane",
      ],
      ["/opt/Host/resources/bin/drivane", "/opt/Host/resources/bin/drivane"],
      ["/opt/my.app.asar/bin/drivane", "/opt/my.app.asar/bin/drivane"],
    ];
    for (const [path, expected] of cases) assert.equal(unpackedPath(path!), expected, path);
  });

  test("the helper runs from app.asar.unpacked, started as a packaged application does", async () => {
    // The layout electron-builder makes with asarUnpack: the archive is a file, and the
    // helper's executable lies beside it in app.asar.unpacked.
    const resources = join(mkdtempSync(join(tmpdir(), "drivane-electron-")), "Host", "resources");
    const inPackage = join("node_modules", "@velmora", "drivane", "bin", "drivane");
    mkdirSync(join(resources, "app.asar.unpacked", inPackage, ".."), { recursive: true });
    writeFileSync(join(resources, "app.asar"), "an archive, not a folder");
    copyFileSync(helperPath, join(resources, "app.asar.unpacked", inPackage));

    // A packaged application: its own folder of code resolves inside app.asar, it starts in
    // "/" and its environment has nothing of the developer's.
    const client = await DrivaneClient.start({
      helperPath: join(resources, "app.asar", inPackage),
      inherit: process.platform !== "darwin",
      cwd: "/",
      env: { PATH: "/usr/bin:/bin", HOME: tmpdir() },
    });
    if (process.platform === "linux") {
      const exe = readlinkSync(`/proc/${client.pid}/exe`);
      assert.equal(exe, join(resources, "app.asar.unpacked", inPackage));
    }
    assert.equal((await client.hello()).version, "1.0.0");
    assert.deepEqual(await client.close(), { code: 0, signal: null });
  });
});

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

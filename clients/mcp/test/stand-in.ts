#!/usr/bin/env node
// A stand-in for `drivane serve` that records every request it reads in STAND_IN_LOG:
//
//   "hello"     answered as the helper does, its pid in the version and in a field of its own
//   "snapshot"  answered with one node, its ids counted from s1 in each process
//   "click"     answered at once; logged with the snapshot id it names
//   "idle"      exits with status 3 without answering (a crash mid-request)
//   "launch"    held until a "cancel" stops it: answered "cancelled"; an app named
//               com.example.Stuck is held for 1.5 s whatever comes, then answered "cancelled"
//   "cancel"    answered at once
import { appendFileSync } from "node:fs";
import { createInterface } from "node:readline";

type Request = { id: number; op: string; snapshotId?: string; app?: { mac?: string } };
const held: Request[] = [];
let snapshots = 0;

function write(reply: object): void {
  process.stdout.write(JSON.stringify(reply) + "\n");
}

function cancelled(id: number): void {
  write({ id, ok: false, code: "cancelled", message: "Stopped by the user." });
}

createInterface({ input: process.stdin })
  .on("line", (line) => {
    const request = JSON.parse(line) as Request;
    const { id, op } = request;
    appendFileSync(
      process.env.STAND_IN_LOG!,
      `${op}${op === "click" ? ` ${request.snapshotId}` : ""}\n`,
    );
    if (op === "hello") {
      write({
        id,
        ok: true,
        result: {
          os: "mac",
          version: `1.0.0+${process.pid}`,
          display: "mac",
          permissions: { accessibility: true, screenRecording: true },
          locked: false,
          secureInput: false,
          pid: process.pid,
        },
      });
    } else if (op === "snapshot") {
      write({
        id,
        ok: true,
        result: {
          snapshotId: `s${++snapshots}`,
          windowId: 7,
          title: "Stand-in",
          nodes: [{ ref: "e1", role: "button", name: "OK", states: [], frame: [1, 1, 10, 10] }],
          imageWidth: 100,
          imageHeight: 100,
        },
      });
    } else if (op === "click") write({ id, ok: true, result: { method: "ax" } });
    else if (op === "idle") process.exit(3);
    else if (op === "launch" && request.app?.mac === "com.example.Stuck") {
      setTimeout(() => cancelled(id), 1500);
    } else if (op === "launch") held.push(request);
    else if (op === "cancel") {
      write({ id, ok: true, result: {} });
      const running = held.shift();
      if (running) cancelled(running.id);
    }
  })
  .on("close", () => process.exit(0));

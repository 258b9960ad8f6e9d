#!/usr/bin/env node
// A stand-in for `drivane serve` that records every request it reads in STAND_IN_LOG:
//
//   "hello"   answered with its own pid
//   "idle"    exits with status 3 without answering (a crash mid-request)
//   "launch"  held until a "cancel" stops it: answered "cancelled"
//   "cancel"  answered at once
import { appendFileSync } from "node:fs";
import { createInterface } from "node:readline";

type Request = { id: number; op: string };
const held: Request[] = [];

function write(reply: object): void {
  process.stdout.write(JSON.stringify(reply) + "\n");
}

createInterface({ input: process.stdin })
  .on("line", (line) => {
    const { id, op } = JSON.parse(line) as Request;
    appendFileSync(process.env.STAND_IN_LOG!, `${op}\n`);
    if (op === "hello") write({ id, ok: true, result: { pid: process.pid } });
    else if (op === "idle") process.exit(3);
    else if (op === "launch") held.push({ id, op });
    else if (op === "cancel") {
      write({ id, ok: true, result: {} });
      const running = held.shift();
      if (running) {
        write({ id: running.id, ok: false, code: "cancelled", message: "Stopped by the user." });
      }
    }
  })
  .on("close", () => process.exit(0));

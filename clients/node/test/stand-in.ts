#!/usr/bin/env node
// A stand-in for `drivane serve` whose answers the tests choose by operation name, to show
// what the client does with output the real helper never writes.
//
//   "hello"        a normal reply, written one byte per write when STAND_IN_BYTES=1
//   "raw"          writes STAND_IN_RAW with "{id}" replaced by the request's id, and exits
//                  after it when it does not end with a line feed
//   "exit"         a line on standard error, then exit status 3
//   "closeOutput"  closes standard output and keeps running
//   "launch"       held until a "cancel" stops it: the cancel's reply and "cancelled" in one write
//   "launchLate"   as "launch", but the first cancel is lost, as the helper loses one that comes
//                  before the operation starts; without a second one, "no_window" after 3 s
//   "echo"         answered at once with the operations received so far
//   "cancel"       answered at once
import { closeSync } from "node:fs";
import { createInterface } from "node:readline";

type Request = { id: number; op: string };

const seen: string[] = [];
const launches: Request[] = [];
let lateLaunch: { request: Request; cancels: number; timer: NodeJS.Timeout } | undefined;

function write(text: string): void {
  process.stdout.write(text);
}

function reply(id: number, result: object): string {
  return JSON.stringify({ id, ok: true, result }) + "\n";
}

async function writeByteByByte(text: string): Promise<void> {
  for (const byte of Buffer.from(text, "utf8")) {
    process.stdout.write(Buffer.from([byte]));
    await new Promise((resolve) => setTimeout(resolve, 1));
  }
}

// Replies are written one after the other, as the real helper's worker does.
let writing: Promise<void> = Promise.resolve();
function queue(work: () => Promise<void> | void): void {
  writing = writing.then(work);
}

const lines = createInterface({ input: process.stdin });
lines.on("line", (line) => {
  const request = JSON.parse(line) as Request;
  const { id, op } = request;
  seen.push(op);
  switch (op) {
    case "hello": {
      const text = reply(id, { os: "mac", version: "1.0.0", note: "« split » …" });
      queue(() => (process.env.STAND_IN_BYTES === "1" ? writeByteByByte(text) : write(text)));
      break;
    }
    case "raw":
      queue(() => {
        const text = (process.env.STAND_IN_RAW ?? "").replace("{id}", String(id));
        write(text);
        // A line left unfinished is the last thing written.
        if (!text.endsWith("\n")) process.exit(0);
      });
      break;
    case "exit":
      process.stderr.write("[drivane] going away\n");
      process.exit(3);
      break;
    case "closeOutput":
      closeSync(1);
      break;
    case "launch":
      launches.push(request);
      break;
    case "launchLate": {
      const timer = setTimeout(() => {
        lateLaunch = undefined;
        const message = "The app started but opened no window within 10 s.";
        write(JSON.stringify({ id, ok: false, code: "no_window", message }) + "\n");
      }, 3000);
      lateLaunch = { request, cancels: 0, timer };
      break;
    }
    case "echo":
      write(reply(id, { seen }));
      break;
    case "cancel": {
      if (lateLaunch && lateLaunch.cancels++ === 0) {
        write(reply(id, {}));
        break;
      }
      if (lateLaunch) {
        clearTimeout(lateLaunch.timer);
        launches.push(lateLaunch.request);
        lateLaunch = undefined;
      }
      const running = launches.shift();
      const stopped = running
        ? JSON.stringify({
            id: running.id,
            ok: false,
            code: "cancelled",
            message: "Stopped by the user.",
          }) + "\n"
        : "";
      write(reply(id, {}) + stopped);
      break;
    }
    default:
      queue(() => write(reply(id, {})));
  }
});
lines.on("close", () => process.exit(0));

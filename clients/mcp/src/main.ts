#!/usr/bin/env node
// drivane-mcp: an MCP server on standard input and output that drives the desktop through the
// Drivane helper.
//
//   drivane-mcp --helper /path/to/drivane [--scene scene.json]
//
// The helper path may come from DRIVANE_HELPER instead; a scene from DRIVANE_SCENE (which the
// helper reads itself). Diagnostics go to standard error.
import { resolve } from "node:path";
import { parseArgs } from "node:util";

import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";

import { HelperProcess } from "./helper.js";
import { createServer } from "./server.js";

const USAGE =
  "usage: drivane-mcp --helper PATH [--scene FILE] [--timeout SECONDS] (or DRIVANE_HELPER=PATH)";

function fatal(message: string): never {
  process.stderr.write(`[drivane-mcp] ${message}\n`);
  process.exit(64);
}

let values: { helper?: string; scene?: string; timeout?: string; help?: boolean };
try {
  ({ values } = parseArgs({
    options: {
      helper: { type: "string" },
      scene: { type: "string" },
      timeout: { type: "string" },
      help: { type: "boolean", short: "h" },
    },
  }));
} catch (error) {
  fatal(`${(error as Error).message}\n${USAGE}`);
}
if (values.help) {
  process.stdout.write(`${USAGE}\n`);
  process.exit(0);
}
const helperPath = values.helper ?? process.env.DRIVANE_HELPER;
if (!helperPath) fatal(USAGE);

// The client takes absolute paths only; a path given here is relative to this folder.
const helper = new HelperProcess(
  { helperPath: resolve(helperPath), scene: values.scene },
  (message) => process.stderr.write(`[drivane-mcp] ${message}\n`),
);
const seconds = values.timeout === undefined ? undefined : Number(values.timeout);
if (seconds !== undefined && !(seconds > 0))
  fatal(`--timeout must be a number of seconds\n${USAGE}`);
const server = createServer(helper, {
  callTimeout: seconds === undefined ? undefined : seconds * 1000,
});
// The agent is gone when its end of the transport closes: end the helper with it.
let ending = false;
function end(): void {
  if (ending) return;
  ending = true;
  void helper.close().finally(() => process.exit(0));
}
server.server.onclose = end;
process.stdin.on("end", end);
await server.connect(new StdioServerTransport());

import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import type { CallToolResult } from "@modelcontextprotocol/sdk/types.js";
import {
  DrivaneError,
  HelperGoneError,
  type DrivaneClient,
  type RequestOptions,
} from "@velmora/drivane";
import { z } from "zod";

/** Hands out a running client, starting the helper again when the last one is gone. */
export interface HelperSource {
  client(): Promise<DrivaneClient>;
}

// Tool names follow the names the helper's own messages give the agent ("call app_snapshot
// again", "use app_launch first", "call app_list for its windows").
export const TOOL_NAMES = [
  "hello",
  "request_permissions",
  "app_running",
  "app_installed",
  "app_list",
  "app_launch",
  "app_snapshot",
  "app_click",
  "app_type",
  "app_key",
  "app_scroll",
  "idle",
] as const;

const INSTRUCTIONS = `Drives applications on the user's desktop through the Drivane helper.
Call app_snapshot to see a window: it returns the window's elements, each with a ref ("e1", "e2", ...), and a picture of it.
Act with app_click, app_type, app_key and app_scroll, naming the snapshotId and a ref (or x and y in the picture's pixels) from the latest snapshot of that window.
The helper refuses what is unsafe (typing into password fields, shortcuts that leave the app, clicks while the user is busy or on covered points, anything while the session is locked); a refusal says what to do next.`;

const app = z
  .object({
    mac: z.string().optional().describe("bundle identifier, e.g. com.apple.TextEdit"),
    path: z.string().optional().describe("path of the application bundle or its executable"),
  })
  .describe("the application: its bundle identifier (mac), its path, or both (path decides)");

const snapshotId = z.string().describe('id of the snapshot the ref or point comes from ("s3")');
const ref = z.string().describe('a node ref from that snapshot ("e12")');
const x = z.number().describe("x in pixels of the snapshot picture");
const y = z.number().describe("y in pixels of the snapshot picture");
const target = {
  app,
  snapshotId: snapshotId.optional(),
  ref: ref.optional(),
  x: x.optional(),
  y: y.optional(),
};

const readOnly = { readOnlyHint: true, openWorldHint: false };
const asking = { readOnlyHint: false, destructiveHint: false, openWorldHint: false };
const acting = { readOnlyHint: false, destructiveHint: true, openWorldHint: false };

function json(value: unknown): CallToolResult {
  return { content: [{ type: "text", text: JSON.stringify(value) }] };
}

/** A failure as a tool error the agent reads: the helper's code and message, or why it is gone. */
function failure(error: unknown): CallToolResult {
  let text: string;
  if (error instanceof DrivaneError) text = `${error.code}: ${error.message}`;
  else if (error instanceof HelperGoneError) {
    text = `${error.message} The next call starts the helper again (earlier snapshots are gone).`;
  } else text = error instanceof Error ? error.message : String(error);
  return { isError: true, content: [{ type: "text", text }] };
}

/** Builds the MCP server: one tool per operation of the helper. */
export function createServer(helper: HelperSource): McpServer {
  const server = new McpServer(
    { name: "drivane", version: "1.0.0" },
    { instructions: INSTRUCTIONS, capabilities: { tools: {} } },
  );

  function tool<Shape extends z.ZodRawShape>(
    name: (typeof TOOL_NAMES)[number],
    description: string,
    inputSchema: Shape,
    annotations: typeof readOnly | typeof asking | typeof acting,
    run: (
      client: DrivaneClient,
      args: z.objectOutputType<Shape, z.ZodTypeAny>,
      options: RequestOptions,
    ) => Promise<CallToolResult>,
  ): void {
    server.registerTool(name, { description, inputSchema, annotations }, (async (
      args: z.objectOutputType<Shape, z.ZodTypeAny>,
      extra: { signal: AbortSignal },
    ) => {
      try {
        return await run(await helper.client(), args, { signal: extra.signal });
      } catch (error) {
        return failure(error);
      }
    }) as never);
  }

  tool(
    "hello",
    "The session state: permissions (Accessibility, Screen Recording), whether the screen is locked and whether secure input is on.",
    {},
    readOnly,
    async (c, _args, o) => json(await c.hello(o)),
  );
  tool(
    "request_permissions",
    "Asks the system to prompt the user for the permissions not yet granted; returns them as they stand now (the user may grant them later).",
    {},
    asking,
    async (c, _args, o) => json(await c.requestPermissions(o)),
  );
  tool(
    "app_running",
    "The applications running now: name, id (bundle identifier) and path of each.",
    {},
    readOnly,
    async (c, _args, o) => json(await c.running(o)),
  );
  tool(
    "app_installed",
    "The applications installed in the application folders: name, id (bundle identifier) and path of each.",
    {},
    readOnly,
    async (c, _args, o) => json(await c.installed(o)),
  );
  tool(
    "app_list",
    "For each application named, whether it runs and its windows (id, title, minimized); also whether the screen is locked and secure input is on. Each entry carries a key of your choosing, echoed in its answer.",
    {
      apps: z
        .array(z.object({ key: z.string().describe("your label for this entry"), app }))
        .describe("the applications to report on"),
    },
    readOnly,
    async (c, args, o) => json(await c.status(args, o)),
  );
  tool(
    "app_launch",
    "Opens the application, or brings it forward and restores its minimized windows, and waits (up to 10 s each) for it to start and show a window. Returns its pid and the windowId to work in.",
    { app },
    asking,
    async (c, args, o) => json(await c.launch(args, o)),
  );
  tool(
    "app_snapshot",
    "Looks at one window of a running application: its elements as text (ref, role, name, states, value, frame in picture pixels) and a PNG picture of it. Refs and picture points stay valid for the actions while the window keeps its size; the last eight snapshots are kept.",
    {
      app,
      window: z.number().int().optional().describe("a window id; default: the focused window"),
      maxEdge: z
        .number()
        .optional()
        .describe("longest picture edge in pixels (default and max 1280)"),
      maxNodes: z
        .number()
        .int()
        .optional()
        .describe("most elements returned (default and max 300)"),
      image: z.boolean().optional().describe("false: no picture (default true)"),
    },
    readOnly,
    async (c, args, o) => {
      const { image, ...rest } = await c.snapshot(args, o);
      const result: CallToolResult = { content: [{ type: "text", text: JSON.stringify(rest) }] };
      if (image) {
        result.content.push({
          type: "image",
          data: image.toString("base64"),
          mimeType: "image/png",
        });
      }
      return result;
    },
  );
  tool(
    "app_click",
    "Clicks an element (ref) or a point (x, y) of the latest snapshot. Presses through accessibility when the element allows it, else moves the pointer: refused while the user is active or where another window covers the point.",
    {
      ...target,
      snapshotId,
      button: z.enum(["left", "right", "middle"]).optional().describe("default left"),
      count: z.number().int().optional().describe("clicks, default 1 (a double click: 2)"),
      ignorePids: z
        .array(z.number().int())
        .optional()
        .describe("process ids whose windows do not count as covering the point"),
    },
    acting,
    async (c, args, o) => json(await c.click(args as never, o)),
  );
  tool(
    "app_type",
    "Types text (1 to 2000 characters) into an element (ref) of the latest snapshot, or into the application's focused element when no ref is given. Never types into password fields.",
    { ...target, text: z.string().describe("the text to type") },
    acting,
    async (c, args, o) => json(await c.type(args as never, o)),
  );
  tool(
    "app_key",
    "Presses a key, with modifiers, in the application. Keys: enter, return, tab, space, backspace, escape, delete, home, end, pageup, pagedown, left, right, down, up, f1 to f12, or one character. Shortcuts that leave the application are refused.",
    {
      ...target,
      key: z.string().describe("a key name or one character"),
      modifiers: z
        .array(z.enum(["cmd", "ctrl", "alt", "shift"]))
        .optional()
        .describe("modifier keys held down"),
    },
    acting,
    async (c, args, o) => json(await c.key(args as never, o)),
  );
  tool(
    "app_scroll",
    "Scrolls by lines at an element (ref) or point of the latest snapshot, or at the centre of the application's window. With a ref and no amounts, scrolls the element into view.",
    {
      ...target,
      dx: z.number().int().optional().describe("lines to the right (negative: left), -50 to 50"),
      dy: z.number().int().optional().describe("lines down (negative: up), -50 to 50"),
    },
    acting,
    async (c, args, o) => json(await c.scroll(args as never, o)),
  );
  tool(
    "idle",
    "Seconds since the user last used the mouse or keyboard.",
    {},
    readOnly,
    async (c, _args, o) => json(await c.idle(o)),
  );
  return server;
}

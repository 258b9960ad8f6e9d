import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import type { CallToolResult, ToolAnnotations } from "@modelcontextprotocol/sdk/types.js";
import {
  DrivaneAbortError,
  DrivaneError,
  HelperGoneError,
  type DrivaneClient,
  type RequestOptions,
  type Snapshot,
} from "@velmora/drivane";
import { z } from "zod";

import { SnapshotBook, SnapshotRefused, type Taken } from "./snapshots.js";
import { cutLine, HELPER_MAX_NODES, page, treeText, type Page } from "./tree.js";

/** A running helper and the number of its start: snapshots belong to one start. */
export interface HelperLease {
  client: DrivaneClient;
  generation: number;
}

/** Hands out a running client, starting the helper again when the last one is gone. */
export interface HelperSource {
  client(): Promise<HelperLease>;
}

export interface ServerOptions {
  /**
   * Milliseconds a tool call may take before the server gives it up (cancelling it in the
   * helper) and answers with a tool error. Default 50 s, below the 60 s after which common MCP
   * clients give up on a call themselves.
   */
  callTimeout?: number;
}

// Three names come from the helper's own messages to the agent ("call app_snapshot again",
// "use app_launch first", "call app_list for its windows"); the others say what they do.
export const TOOL_NAMES = [
  "desktop_state",
  "request_permissions",
  "app_list_running",
  "app_list_installed",
  "app_list",
  "app_launch",
  "app_snapshot",
  "app_snapshot_nodes",
  "app_click",
  "app_type_text",
  "app_press_key",
  "app_scroll",
  "user_idle_time",
] as const;

type ToolName = (typeof TOOL_NAMES)[number];

const INSTRUCTIONS = `Drives applications on the user's desktop through the Drivane helper.
Call app_snapshot to see a window: it returns the window's elements, one per line with a ref ("e1", "e2", ...), indented by what lies inside what, and a picture of it.
Act with app_click, app_type_text, app_press_key and app_scroll, naming the snapshotId and a ref (or x and y in the picture's pixels) from the latest snapshot of that window; then take a new snapshot to see the result.
The helper runs one call at a time: a call waits while an earlier one still runs, and app_launch or a long app_type_text can take 10 s or more.
The helper refuses what is unsafe (typing into password fields, shortcuts that leave the app, clicks while the user is busy or on covered points, anything while the session is locked); a refusal says what to do next.`;

// ---- Argument schemas ------------------------------------------------------------------------

const appId = z
  .string()
  .min(1)
  .describe(
    "the application's id as app_list_running gives it: a bundle identifier on macOS, a desktop entry name (org.xfce.mousepad) on Linux",
  );
const appPath = z.string().min(1).describe("the path of the application (bundle or executable)");
const app = z
  .union([z.object({ mac: appId, path: appPath.optional() }), z.object({ path: appPath })])
  .describe("the application: its id (mac), its path, or both (the path decides)");

const snapshotId = z
  .string()
  .min(1)
  .describe('id of the snapshot the ref or point comes from ("s3")');
const ref = z.string().min(1).describe('a node ref from that snapshot ("e12")');
const x = z.number().min(0).describe("x in pixels of the snapshot picture");
const y = z.number().min(0).describe("y in pixels of the snapshot picture");
const maxNodes = z
  .number()
  .int()
  .min(1)
  .max(HELPER_MAX_NODES)
  .optional()
  .describe(
    `most elements in the answer (default and max ${HELPER_MAX_NODES}); the rest can be read with app_snapshot_nodes`,
  );
const format = z
  .enum(["text", "json"])
  .optional()
  .describe(
    'text (default): one line per element, "ref role "name" = "value" [states] @x,y wxh", indented inside its container; json: the records with a depth each',
  );

/** Characters as a person counts them (an emoji with a skin tone is one). */
function characters(text: string): number {
  let n = 0;
  for (const _ of new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)) n++;
  return n;
}

// ---- Result schemas --------------------------------------------------------------------------

const permissions = z.object({ accessibility: z.boolean(), screenRecording: z.boolean() });
const appEntry = z.object({
  name: z.string(),
  id: z.string().describe("pass it as the app's mac"),
  path: z.string(),
});
const windowInfo = z.object({ id: z.number(), title: z.string(), minimized: z.boolean() });
const node = z.object({
  ref: z.string(),
  role: z.string(),
  name: z.string(),
  states: z.array(z.string()),
  value: z.string().optional(),
  frame: z.array(z.number()).length(4).optional(),
  depth: z.number(),
});
const snapshotResult = {
  snapshotId: z.string(),
  windowId: z.number(),
  title: z.string(),
  imageWidth: z.number().describe("picture width: node frames and x/y are in its pixels"),
  imageHeight: z.number(),
  total: z.number().describe("elements in the snapshot"),
  complete: z.boolean().describe("false when the helper stopped at its limit of 300"),
  offset: z.number().describe("index of the first element shown"),
  shown: z.number().describe("elements shown in this answer"),
  cut: z.string().optional().describe("what was left out and how to read it"),
  tree: z.string().optional().describe("the elements as text (format text)"),
  nodes: z.array(node).optional().describe("the elements as records (format json)"),
};
const method = { method: z.literal("ax") };

// ---- Annotations -----------------------------------------------------------------------------

/** Reads the desktop; changes nothing. */
const reads: ToolAnnotations = { readOnlyHint: true, openWorldHint: false };
/** Drives an application, which may do anything (send a message, delete a file). */
const drives = (destructiveHint: boolean, idempotentHint: boolean): ToolAnnotations => ({
  readOnlyHint: false,
  destructiveHint,
  idempotentHint,
  openWorldHint: true,
});

// ---- Results ---------------------------------------------------------------------------------

function structured(value: object): CallToolResult {
  return {
    content: [{ type: "text", text: JSON.stringify(value) }],
    structuredContent: value as Record<string, unknown>,
  };
}

/**
 * The result's structured content cut to what its output schema names: a field the helper
 * adds later would otherwise make clients that check results against the schema refuse the
 * whole call. The JSON text copy of it follows.
 */
function fitted(result: CallToolResult, output: z.ZodTypeAny): CallToolResult {
  if (result.isError || !result.structuredContent) return result;
  const fit = output.safeParse(result.structuredContent);
  if (!fit.success) return result;
  const copy = JSON.stringify(result.structuredContent);
  const data = fit.data as Record<string, unknown>;
  const content = result.content.map((item) =>
    item.type === "text" && item.text === copy ? { ...item, text: JSON.stringify(data) } : item,
  );
  return { ...result, content, structuredContent: data };
}

class ToolError extends Error {}

/** A failure as a tool error the agent reads: the helper's code and message, or why it is gone. */
function failure(error: unknown, name: string, behind: string | undefined): CallToolResult {
  let text: string;
  if (error instanceof DrivaneError) text = `${error.code}: ${error.message}`;
  else if (error instanceof DrivaneAbortError) {
    const waited = behind ? ` It waited behind an earlier "${behind}" that was still running.` : "";
    const acted = error.mayHaveActed
      ? " It was cancelled, but may have acted in part: take a new snapshot before going on."
      : "";
    text = `timeout: ${name} got no answer in time.${waited}${acted}`;
  } else if (error instanceof HelperGoneError) {
    text = `${error.message} The next call starts the helper again (earlier snapshots are gone).`;
  } else text = error instanceof Error ? error.message : String(error);
  return { isError: true, content: [{ type: "text", text }] };
}

// ---- The server ------------------------------------------------------------------------------

/** Builds the MCP server: one tool per operation of the helper, and one to read more nodes. */
export function createServer(helper: HelperSource, options: ServerOptions = {}): McpServer {
  const server = new McpServer(
    { name: "drivane", version: "1.0.0" },
    { instructions: INSTRUCTIONS, capabilities: { tools: {} } },
  );
  const book = new SnapshotBook();
  const callTimeout = options.callTimeout ?? 50_000;

  interface Call {
    client: DrivaneClient;
    generation: number;
    options: RequestOptions;
  }

  function tool<In extends z.ZodRawShape, Out extends z.ZodRawShape>(
    name: ToolName,
    config: {
      title: string;
      description: string;
      input: In;
      output: Out;
      annotations: ToolAnnotations;
    },
    run: (args: z.objectOutputType<In, z.ZodTypeAny>, call: Call) => Promise<CallToolResult>,
  ): void {
    const output = z.object(config.output);
    server.registerTool(
      name,
      {
        title: config.title,
        description: config.description,
        inputSchema: config.input,
        outputSchema: config.output,
        annotations: { title: config.title, ...config.annotations },
      },
      (async (args: z.objectOutputType<In, z.ZodTypeAny>, extra: { signal: AbortSignal }) => {
        let behind: string | undefined;
        try {
          const { client, generation } = await helper.client();
          behind = client.busyWith;
          const options = { signal: extra.signal, timeout: callTimeout };
          return fitted(await run(args, { client, generation, options }), output);
        } catch (error) {
          if (error instanceof SnapshotRefused || error instanceof ToolError) {
            return { isError: true, content: [{ type: "text", text: error.message }] };
          }
          return failure(error, name, behind);
        }
      }) as never,
    );
  }

  /** The helper's id for an agent's snapshot id, when the action aims at a ref or a point. */
  function aimed<T extends { snapshotId?: string; ref?: string; x?: number; y?: number }>(
    args: T,
    generation: number,
  ): T {
    const aims = args.ref !== undefined || (args.x !== undefined && args.y !== undefined);
    if (!aims) return { ...args, snapshotId: undefined };
    if (args.snapshotId === undefined)
      throw new ToolError("bad_request: Give the snapshotId of the ref or point.");
    return { ...args, snapshotId: book.resolve(args.snapshotId, generation).helperId };
  }

  function snapshotAnswer(
    taken: Taken,
    shown: Page,
    chosen: "text" | "json" | undefined,
  ): { text: string; value: Record<string, unknown> } {
    const cut = cutLine(shown, taken.id);
    const value: Record<string, unknown> = {
      snapshotId: taken.id,
      windowId: taken.windowId,
      title: taken.title,
      imageWidth: taken.imageWidth,
      imageHeight: taken.imageHeight,
      total: shown.total,
      complete: shown.complete,
      offset: shown.offset,
      shown: shown.nodes.length,
    };
    if (cut) value.cut = cut;
    if (chosen === "json") {
      value.nodes = shown.nodes.map((n, i) => ({ ...n, depth: shown.depths[i] }));
      return { text: JSON.stringify(value), value };
    }
    const tree = treeText(shown);
    value.tree = tree;
    const which = shown.under
      ? `elements ${shown.offset - shown.start + 1}-${shown.offset - shown.start + shown.nodes.length} of ${shown.end - shown.start} inside ${shown.under}`
      : `elements ${shown.offset + 1}-${shown.offset + shown.nodes.length} of ${shown.total}`;
    const head =
      `snapshot ${taken.id} of window ${taken.windowId} ${JSON.stringify(taken.title)}: ` +
      `picture ${taken.imageWidth}x${taken.imageHeight} px (frames @x,y wxh in its pixels), ${which}`;
    return { text: [head, tree, ...(cut ? [cut] : [])].join("\n"), value };
  }

  tool(
    "desktop_state",
    {
      title: "Desktop state",
      description:
        "Reads the session state: which desktop this is, whether Accessibility and Screen Recording are granted, whether the screen is locked and whether secure input (a password field) is on.",
      input: {},
      output: {
        os: z.enum(["mac", "linux"]),
        display: z.enum(["mac", "x11", "wayland"]),
        version: z.string(),
        permissions,
        locked: z.boolean(),
        secureInput: z.boolean(),
      },
      annotations: { ...reads, idempotentHint: true },
    },
    async (_args, c) => structured(await c.client.hello(c.options)),
  );
  tool(
    "request_permissions",
    {
      title: "Request permissions",
      description:
        "Asks the system to show its prompts for the permissions not granted yet (it does not wait for the user) and returns the permissions as they stand now.",
      input: {},
      output: permissions.shape,
      annotations: {
        readOnlyHint: false,
        destructiveHint: false,
        idempotentHint: true,
        openWorldHint: false,
      },
    },
    async (_args, c) => structured(await c.client.requestPermissions(c.options)),
  );
  tool(
    "app_list_running",
    {
      title: "List running applications",
      description: "Lists the applications running now: name, id and path of each.",
      input: {},
      output: { apps: z.array(appEntry) },
      annotations: { ...reads, idempotentHint: true },
    },
    async (_args, c) => structured(await c.client.running(c.options)),
  );
  tool(
    "app_list_installed",
    {
      title: "List installed applications",
      description:
        "Lists the applications installed in the application folders: name, id and path of each.",
      input: {},
      output: { apps: z.array(appEntry) },
      annotations: { ...reads, idempotentHint: true },
    },
    async (_args, c) => structured(await c.client.installed(c.options)),
  );
  tool(
    "app_list",
    {
      title: "List applications and their windows",
      description:
        "Lists applications with their windows (id, title, minimized): the ones named in apps, or every running application. Also says whether the screen is locked and whether secure input is on.",
      input: {
        apps: z
          .array(app)
          .max(100)
          .optional()
          .describe("the applications to report on; default: every running application"),
      },
      output: {
        apps: z.array(
          z.object({
            name: z.string().optional(),
            app: z.object({ mac: z.string().optional(), path: z.string().optional() }),
            running: z.boolean(),
            windows: z.array(windowInfo),
            unsupported: z.boolean().optional(),
          }),
        ),
        locked: z.boolean(),
        secureInput: z.boolean(),
      },
      annotations: { ...reads, idempotentHint: true },
    },
    async (args, c) => {
      const asked: { name?: string; app: { mac?: string; path?: string } }[] = args.apps
        ? args.apps.map((a) => ({ app: a }))
        : (await c.client.running(c.options)).apps.map((a) => ({
            name: a.name,
            app: { mac: a.id },
          }));
      const status = await c.client.status(
        { apps: asked.map((a, i) => ({ key: String(i), app: a.app })) },
        c.options,
      );
      const apps = status.apps.map(({ key, ...answer }) => ({ ...asked[Number(key)]!, ...answer }));
      return structured({ apps, locked: status.locked, secureInput: status.secureInput });
    },
  );
  tool(
    "app_launch",
    {
      title: "Open an application",
      description:
        "Opens the application, or brings it forward and restores its minimized windows, then waits until it shows a window to work in. Can take up to 20 s: up to 10 s for the application to open and 10 s for its window. Returns its pid and the windowId.",
      input: { app },
      output: { pid: z.number(), windowId: z.number() },
      annotations: drives(false, true),
    },
    async (args, c) => structured(await c.client.launch(args, c.options)),
  );
  tool(
    "app_snapshot",
    {
      title: "Look at a window",
      description:
        'Takes a snapshot of one window of a running application: its elements, one per line (ref, role, "name", = "value", [states], @x,y wxh frame in picture pixels; empty fields left out), indented inside the element that holds them, and a PNG picture of it. Refs and points stay valid for the actions while the window keeps its size; the last eight snapshots are kept. A picture can take a few seconds (up to 8 s).',
      input: {
        app,
        window: z
          .number()
          .int()
          .min(1)
          .optional()
          .describe("a window id from app_list; default: the focused window"),
        maxEdge: z
          .number()
          .int()
          .min(1)
          .max(1280)
          .optional()
          .describe("longest picture edge in pixels (default and max 1280)"),
        maxNodes,
        image: z.boolean().optional().describe("false: no picture (default true)"),
        format,
      },
      output: snapshotResult,
      annotations: { ...reads, idempotentHint: false },
    },
    async (args, c) => {
      const { image, ...rest } = await c.client.snapshot(
        {
          app: args.app,
          window: args.window,
          maxEdge: args.maxEdge,
          image: args.image,
          maxNodes: HELPER_MAX_NODES,
        },
        c.options,
      );
      const taken = book.add(c.generation, rest as Snapshot);
      const shown = page(rest.nodes, { limit: args.maxNodes ?? HELPER_MAX_NODES }) as Page;
      const { text, value } = snapshotAnswer(taken, shown, args.format);
      const result: CallToolResult = {
        content: [{ type: "text", text }],
        structuredContent: value,
      };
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
    "app_snapshot_nodes",
    {
      title: "Read more of a snapshot",
      description:
        "Reads elements of a snapshot already taken, without a new picture: from an offset (where an answer was cut), or the element named by ref and the elements inside it.",
      input: {
        snapshotId: z.string().min(1).describe('the snapshot ("s3")'),
        ref: ref.optional().describe("an element whose inside to read; default: the whole window"),
        offset: z.number().int().min(0).optional().describe("elements to skip (default 0)"),
        maxNodes,
        format,
      },
      output: snapshotResult,
      annotations: { ...reads, idempotentHint: true },
    },
    async (args) => {
      const taken = book.nodes(args.snapshotId);
      const shown = page(taken.nodes, {
        offset: args.offset,
        limit: args.maxNodes ?? HELPER_MAX_NODES,
        ref: args.ref,
      });
      if (typeof shown === "string") throw new ToolError(`unknown_ref: ${shown}`);
      const { text, value } = snapshotAnswer(taken, shown, args.format);
      return { content: [{ type: "text", text }], structuredContent: value };
    },
  );
  tool(
    "app_click",
    {
      title: "Click",
      description:
        "Clicks an element (ref) or a point (x, y) of the latest snapshot. Presses through accessibility when the element allows it, else moves the pointer: refused while the user is active or where another window covers the point.",
      input: {
        app,
        snapshotId,
        ref: ref.optional(),
        x: x.optional(),
        y: y.optional(),
        button: z.enum(["left", "right", "middle"]).optional().describe("default left"),
        count: z
          .number()
          .int()
          .min(1)
          .max(3)
          .optional()
          .describe("clicks, default 1 (a double click: 2)"),
        ignorePids: z
          .array(z.number().int().min(1))
          .max(64)
          .optional()
          .describe("process ids whose windows do not count as covering the point"),
      },
      output: { method: z.enum(["ax", "pointer"]) },
      annotations: drives(true, false),
    },
    async (args, c) =>
      structured(await c.client.click(aimed(args, c.generation) as never, c.options)),
  );
  tool(
    "app_type_text",
    {
      title: "Type text",
      description:
        "Types text into an element (ref) of the latest snapshot, or into the application's focused element. Never types into password fields. Set at once when the element allows it; otherwise typed key by key, 16 ms a character (2000 characters take over 30 s).",
      input: {
        app,
        text: z
          .string()
          .min(1)
          .refine((t) => characters(t) <= 2000, "text must be 1 to 2000 characters")
          .describe("the text to type, 1 to 2000 characters"),
        snapshotId: snapshotId.optional(),
        ref: ref.optional().describe('the element to type into, from that snapshot ("e12")'),
      },
      output: method,
      annotations: drives(true, false),
    },
    async (args, c) =>
      structured(await c.client.type(aimed(args, c.generation) as never, c.options)),
  );
  tool(
    "app_press_key",
    {
      title: "Press a key",
      description:
        "Presses one key, with modifiers held, in the application (where its focus is). Keys: enter, return, tab, space, backspace, escape, delete, home, end, pageup, pagedown, left, right, down, up, f1 to f12, or one character. Shortcuts that leave the application are refused.",
      input: {
        app,
        key: z.string().min(1).describe("a key name or one character"),
        modifiers: z
          .array(z.enum(["cmd", "ctrl", "alt", "shift"]))
          .max(4)
          .optional()
          .describe("modifier keys held down (cmd presses Control on Linux)"),
      },
      output: method,
      annotations: drives(true, false),
    },
    async (args, c) => structured(await c.client.key(args, c.options)),
  );
  tool(
    "app_scroll",
    {
      title: "Scroll",
      description:
        "Scrolls by lines at an element (ref) or point (x, y) of the latest snapshot, or at the centre of the application's window. With a ref and no amounts, scrolls the element into view.",
      input: {
        app,
        snapshotId: snapshotId.optional(),
        ref: ref.optional(),
        x: x.optional(),
        y: y.optional(),
        dx: z
          .number()
          .int()
          .min(-50)
          .max(50)
          .optional()
          .describe("lines to the right (negative: left)"),
        dy: z.number().int().min(-50).max(50).optional().describe("lines down (negative: up)"),
      },
      output: method,
      annotations: drives(false, false),
    },
    async (args, c) =>
      structured(await c.client.scroll(aimed(args, c.generation) as never, c.options)),
  );
  tool(
    "user_idle_time",
    {
      title: "User idle time",
      description:
        "Seconds since the user last used the mouse or keyboard. Pointer clicks are refused within 3 s of the user's input.",
      input: {},
      output: { seconds: z.number() },
      annotations: { ...reads, idempotentHint: false },
    },
    async (_args, c) => structured(await c.client.idle(c.options)),
  );
  return server;
}

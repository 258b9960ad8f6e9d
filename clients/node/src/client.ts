import { spawn, type ChildProcessByStdio } from "node:child_process";
import type { Readable, Writable } from "node:stream";
import { TextDecoder } from "node:util";

import { DrivaneError, HelperGoneError, ProtocolError, type ExitStatus } from "./errors";
import { LineSplitter } from "./lines";
import type {
  ActionResult,
  AppListResult,
  ClickArgs,
  ErrorCode,
  HelloResult,
  IdleResult,
  JsonObject,
  KeyArgs,
  LaunchArgs,
  LaunchResult,
  Permissions,
  ScrollArgs,
  Snapshot,
  SnapshotArgs,
  StatusArgs,
  StatusResult,
  TypeArgs,
} from "./types";

export interface StartOptions {
  /** Path of the `drivane` executable. */
  helperPath: string;
  /**
   * Serve at once without the launcher's parent check (VELMORA_DRIVANE_INHERIT=1). Default
   * true; false starts the launcher, which serves only when the host application is its parent.
   */
  inherit?: boolean;
  /** A scene file: the helper drives that simulated desktop (DRIVANE_SCENE). */
  scene?: string;
  /** Environment of the helper; default: this process's. The options above are added to it. */
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  /** Longest reply line accepted, in bytes (default 256 MiB); a longer one breaks the link. */
  maxReplyBytes?: number;
}

export interface RequestOptions {
  /**
   * Aborting sends a "cancel" for this request once it is the one the helper runs. The
   * request still ends with the helper's own answer: usually a DrivaneError with the code
   * "cancelled", or its normal result when it finished first. A signal that is already
   * aborted sends nothing and rejects with its reason.
   */
  signal?: AbortSignal;
}

interface Pending {
  id: number;
  op: string;
  resolve: (result: JsonObject) => void;
  reject: (error: Error) => void;
  settled: Promise<unknown>;
  signal?: AbortSignal;
  onAbort?: () => void;
  abortRequested: boolean;
  cancelSent: boolean;
}

const STDERR_KEPT = 8192;
const OUTPUT_END_GRACE_MS = 2000;

type HelperProcess = ChildProcessByStdio<Writable, Readable, Readable>;

/**
 * One running helper and the requests in flight to it. Start it with `DrivaneClient.start`;
 * every operation is one method returning a promise of its typed result.
 */
export class DrivaneClient {
  private readonly pending = new Map<number, Pending>();
  /** Queued requests other than "cancel", oldest first: the helper runs the first. */
  private readonly order: Pending[] = [];
  private readonly splitter: LineSplitter;
  private readonly decoder = new TextDecoder("utf-8", { fatal: true });
  private nextId = 1;
  private gone: HelperGoneError | undefined;
  private closing = false;
  private stderrTail = "";
  private ended: ExitStatus | undefined;

  /** Resolves with the helper's exit status once the process has ended. */
  readonly exited: Promise<ExitStatus>;

  private constructor(
    private readonly child: HelperProcess,
    maxReplyBytes: number,
  ) {
    this.splitter = new LineSplitter(maxReplyBytes);
    this.exited = new Promise((resolve) => {
      child.on("close", (code, signal) => {
        this.ended = { code, signal };
        this.fail(this.exitError(""));
        resolve(this.ended);
      });
    });
    child.on("error", () => {
      // Only a failed kill of a running process lands here; its end is reported on "close".
    });
    child.stdin.on("error", () => {
      // A helper that exited closes the pipe; its exit is reported on "close".
    });
    child.stdout.on("data", (chunk: Buffer) => this.onOutput(chunk));
    child.stdout.on("end", () => this.onOutputEnd());
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (text: string) => {
      this.stderrTail = (this.stderrTail + text).slice(-STDERR_KEPT);
    });
  }

  /**
   * Starts `drivane serve`. Resolves once the process runs; rejects when it cannot be started
   * (a wrong path, no execute permission).
   */
  static start(options: StartOptions): Promise<DrivaneClient> {
    const env: NodeJS.ProcessEnv = { ...(options.env ?? process.env) };
    if (options.inherit ?? true) env.VELMORA_DRIVANE_INHERIT = "1";
    if (options.scene !== undefined) env.DRIVANE_SCENE = options.scene;
    const child = spawn(options.helperPath, ["serve"], {
      env,
      cwd: options.cwd,
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new Promise((resolve, reject) => {
      child.once("error", (error) => {
        reject(
          new HelperGoneError(
            `The Drivane helper could not be started (${options.helperPath}): ${error.message}`,
            "",
          ),
        );
      });
      child.once("spawn", () => {
        resolve(new DrivaneClient(child, options.maxReplyBytes ?? 256 * 1024 * 1024));
      });
    });
  }

  /** Process id of the helper. */
  get pid(): number | undefined {
    return this.child.pid;
  }

  /** True until the helper is gone (exited, broken output) or the client was closed. */
  get connected(): boolean {
    return this.gone === undefined && !this.closing;
  }

  /** The exit status once the helper has ended; undefined while it runs. */
  get exitStatus(): ExitStatus | undefined {
    return this.ended;
  }

  /** The last part of what the helper wrote on standard error (diagnostics before serving). */
  get stderr(): string {
    return this.stderrTail;
  }

  /** Session state, permissions and version. */
  hello(options?: RequestOptions): Promise<HelloResult> {
    return this.request<HelloResult>("hello", {}, options);
  }

  /** Asks the system to prompt for missing permissions; the permissions read afterwards. */
  requestPermissions(options?: RequestOptions): Promise<Permissions> {
    return this.request<Permissions>("requestPermissions", {}, options);
  }

  /** Regular running applications. */
  running(options?: RequestOptions): Promise<AppListResult> {
    return this.request<AppListResult>("running", {}, options);
  }

  /** Application bundles of the application folders. */
  installed(options?: RequestOptions): Promise<AppListResult> {
    return this.request<AppListResult>("installed", {}, options);
  }

  /** For each named application: whether it runs and its windows; the lock and secure input. */
  status(args: StatusArgs, options?: RequestOptions): Promise<StatusResult> {
    return this.request<StatusResult>("status", args, options);
  }

  /** Restores or opens an application and waits until it has a window to work in. */
  launch(args: LaunchArgs, options?: RequestOptions): Promise<LaunchResult> {
    return this.request<LaunchResult>("launch", args, options);
  }

  /** The nodes of one window and, unless `image` is false, its picture as a PNG Buffer. */
  async snapshot(args: SnapshotArgs, options?: RequestOptions): Promise<Snapshot> {
    const { imageBase64, ...rest } = await this.request<JsonObject>("snapshot", args, options);
    const snapshot = rest as unknown as Snapshot;
    if (typeof imageBase64 === "string") snapshot.image = Buffer.from(imageBase64, "base64");
    return snapshot;
  }

  click(args: ClickArgs, options?: RequestOptions): Promise<ActionResult> {
    return this.request<ActionResult>("click", args, options);
  }

  type(args: TypeArgs, options?: RequestOptions): Promise<ActionResult> {
    return this.request<ActionResult>("type", args, options);
  }

  key(args: KeyArgs, options?: RequestOptions): Promise<ActionResult> {
    return this.request<ActionResult>("key", args, options);
  }

  scroll(args: ScrollArgs, options?: RequestOptions): Promise<ActionResult> {
    return this.request<ActionResult>("scroll", args, options);
  }

  /** Seconds since the user's last input. */
  idle(options?: RequestOptions): Promise<IdleResult> {
    return this.request<IdleResult>("idle", {}, options);
  }

  /**
   * Stops whatever operation the helper runs now (and releases held keys and buttons). To stop
   * one request of this client, abort its signal instead.
   */
  async cancel(): Promise<void> {
    await this.send("cancel", {});
  }

  /**
   * Sends any operation with its arguments and resolves with its result as sent. The typed
   * methods above are built on it.
   */
  request<T = JsonObject>(op: string, args: object = {}, options: RequestOptions = {}): Promise<T> {
    const { signal } = options;
    if (signal?.aborted) return Promise.reject(abortReason(signal));
    return this.send(op, args, signal) as Promise<T>;
  }

  /**
   * Waits for the requests in flight, then ends the helper's input: it releases any key or
   * button it holds and exits. With `waitForReplies: false` the input ends at once and the
   * requests in flight fail with HelperGoneError. Requests made after this call fail at once.
   */
  async close(options: { waitForReplies?: boolean } = {}): Promise<ExitStatus> {
    this.closing = true;
    if (options.waitForReplies ?? true) {
      await Promise.allSettled([...this.pending.values()].map((p) => p.settled));
    }
    this.child.stdin.end();
    return this.exited;
  }

  /** Ends the helper at once; requests in flight fail with HelperGoneError. */
  terminate(signal: NodeJS.Signals = "SIGTERM"): Promise<ExitStatus> {
    if (this.ended === undefined) this.child.kill(signal);
    return this.exited;
  }

  private send(op: string, args: object, signal?: AbortSignal): Promise<JsonObject> {
    if (this.gone) return Promise.reject(this.copyFor(this.gone, op));
    // A closing client still cancels: close() may be waiting for the request to stop.
    if (this.closing && op !== "cancel") {
      return Promise.reject(new HelperGoneError(`The client is closed: "${op}" was not sent.`, op));
    }
    const id = this.nextId++;
    let resolve!: (result: JsonObject) => void;
    let reject!: (error: Error) => void;
    const promise = new Promise<JsonObject>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const entry: Pending = {
      id,
      op,
      resolve,
      reject,
      settled: promise.catch(() => undefined),
      signal,
      abortRequested: false,
      cancelSent: false,
    };
    this.pending.set(id, entry);
    if (op !== "cancel") this.order.push(entry);
    if (signal) {
      entry.onAbort = () => {
        entry.abortRequested = true;
        this.cancelIfRunning();
      };
      signal.addEventListener("abort", entry.onAbort, { once: true });
    }
    // The client's own id and op win over keys of the same name in the arguments.
    this.child.stdin.write(JSON.stringify({ ...args, id, op }) + "\n");
    return promise;
  }

  /**
   * The helper runs the oldest request it has not answered, and a "cancel" stops whatever runs:
   * so a request's cancel is sent only once it is the oldest, never earlier.
   */
  private cancelIfRunning(): void {
    const running = this.order[0];
    if (running && running.abortRequested && !running.cancelSent && !this.gone) {
      running.cancelSent = true;
      this.send("cancel", {}).catch(() => undefined);
    }
  }

  private onOutput(chunk: Buffer): void {
    if (this.gone) return;
    let lines: Buffer[];
    try {
      lines = this.splitter.push(chunk);
    } catch (error) {
      this.breakLink(`The Drivane helper wrote ${(error as Error).message}.`, "");
      return;
    }
    for (const line of lines) {
      this.onLine(line);
      if (this.gone) return;
    }
  }

  private onLine(bytes: Buffer): void {
    let text: string;
    let reply: unknown;
    try {
      text = this.decoder.decode(bytes);
    } catch {
      this.breakLink(
        "The Drivane helper wrote a line that is not UTF-8.",
        bytes.toString("latin1"),
      );
      return;
    }
    try {
      reply = JSON.parse(text);
    } catch {
      this.breakLink("The Drivane helper wrote a line that is not JSON.", text);
      return;
    }
    if (typeof reply !== "object" || reply === null || Array.isArray(reply)) {
      this.breakLink("The Drivane helper wrote a line that is not a JSON object.", text);
      return;
    }
    const { id, ok, result, code, message } = reply as JsonObject;
    const entry = typeof id === "number" ? this.pending.get(id) : undefined;
    if (!entry) {
      this.breakLink("The Drivane helper answered a request that was not sent.", text);
      return;
    }
    let settle: () => void;
    if (ok === true && isObject(result)) {
      settle = () => entry.resolve(result);
    } else if (ok === false && typeof code === "string" && typeof message === "string") {
      settle = () => entry.reject(new DrivaneError(code as ErrorCode, message, entry.op));
    } else {
      this.breakLink("The Drivane helper wrote a reply of the wrong shape.", text);
      return;
    }
    this.forget(entry);
    settle();
    this.cancelIfRunning();
  }

  private onOutputEnd(): void {
    const unfinished = this.splitter.pendingBytes > 0;
    if (unfinished && !this.gone) {
      this.breakLink("The Drivane helper's output ended inside a reply line.", "");
      return;
    }
    // No reply can come any more; the exit normally follows at once. A helper that closed its
    // output but keeps running would leave requests waiting for ever, so it is stopped.
    if (this.ended === undefined) {
      setTimeout(() => {
        if (this.ended === undefined) this.child.kill("SIGKILL");
      }, OUTPUT_END_GRACE_MS).unref();
    }
  }

  /** The output can no longer be trusted: fail everything and stop the helper. */
  private breakLink(message: string, line: string): void {
    const shown = line.length > 300 ? `${line.slice(0, 300)}…` : line;
    this.fail(new ProtocolError(shown ? `${message} Line: ${shown}` : message, "", shown));
    if (this.ended === undefined) this.child.kill("SIGKILL");
  }

  private exitError(op: string): HelperGoneError {
    const status = this.ended;
    const how =
      status === undefined
        ? "stopped"
        : status.signal
          ? `was ended by ${status.signal}`
          : `exited with status ${status.code}`;
    const what = op ? ` before answering "${op}"` : "";
    const said = this.stderrTail.trim().split("\n").slice(-3).join(" ");
    const message = `The Drivane helper ${how}${what}.${said ? ` It said: ${said}` : ""}`;
    return new HelperGoneError(message, op, status, this.stderrTail);
  }

  /** Marks the link as gone (first cause wins) and fails every request in flight. */
  private fail(cause: HelperGoneError): void {
    if (!this.gone) this.gone = cause;
    const entries = [...this.pending.values()];
    for (const entry of entries) {
      this.forget(entry);
      entry.reject(this.copyFor(this.gone, entry.op));
    }
  }

  /** The error one request gets once the link is gone: the cause, named for that request. */
  private copyFor(cause: HelperGoneError, op: string): HelperGoneError {
    if (cause instanceof ProtocolError) return new ProtocolError(cause.message, op, cause.line);
    return this.exitError(op);
  }

  private forget(entry: Pending): void {
    this.pending.delete(entry.id);
    const at = this.order.indexOf(entry);
    if (at >= 0) this.order.splice(at, 1);
    if (entry.signal && entry.onAbort) entry.signal.removeEventListener("abort", entry.onAbort);
  }
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function abortReason(signal: AbortSignal): Error {
  const reason: unknown = signal.reason;
  if (reason instanceof Error) return reason;
  const error = new Error("The request was aborted before it was sent.");
  error.name = "AbortError";
  return error;
}

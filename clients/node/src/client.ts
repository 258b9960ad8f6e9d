import { spawn, type ChildProcessByStdio } from "node:child_process";
import { EventEmitter } from "node:events";
import { isAbsolute, sep } from "node:path";
import type { Readable, Writable } from "node:stream";
import { TextDecoder } from "node:util";

import {
  DrivaneAbortError,
  DrivaneError,
  HelperGoneError,
  ProtocolError,
  type ExitStatus,
  type LateAnswer,
} from "./errors";
import { LineSplitter } from "./lines";
import {
  READ_ONLY_OPERATIONS,
  type ActionResult,
  type AppListResult,
  type ClickArgs,
  type ClickResult,
  type ErrorCode,
  type HelloResult,
  type IdleResult,
  type JsonObject,
  type KeyArgs,
  type LaunchArgs,
  type LaunchResult,
  type Permissions,
  type ScrollArgs,
  type Snapshot,
  type SnapshotArgs,
  type StatusArgs,
  type StatusResult,
  type TypeArgs,
} from "./types";

export interface StartOptions {
  /**
   * Absolute path of the `drivane` executable. A path inside an Electron `app.asar` archive is
   * taken from the `app.asar.unpacked` folder beside it, where a packaged application keeps the
   * files it executes.
   */
  helperPath: string;
  /**
   * Serve at once without the launcher's parent check (VELMORA_DRIVANE_INHERIT=1). Default
   * true; false starts the launcher, which serves only when the host application is its parent
   * (a packaged application on macOS).
   */
  inherit?: boolean;
  /**
   * The desktop to drive (DRIVANE_DESKTOP): the simulated one (default), the X11 session or the
   * GNOME Wayland session.
   */
  desktop?: "sim" | "x11" | "wayland";
  /** Simulated desktop: a scene file to drive instead of the demo desktop (DRIVANE_SCENE). */
  scene?: string;
  /** Simulated desktop: a file of JSON Patch lines applied between requests (DRIVANE_SIM_CONTROL). */
  simControl?: string;
  /** Simulated desktop: a file that receives its event log as JSON Lines (DRIVANE_SIM_EVENTS). */
  simEvents?: string;
  /** Environment of the helper; default: this process's. The options above are added to it. */
  env?: NodeJS.ProcessEnv;
  cwd?: string;
  /**
   * Milliseconds every request of this client may take, from the call to its answer (waiting
   * behind earlier requests included); then it fails with DrivaneAbortError. Default: none.
   */
  timeout?: number;
  /** Longest reply line accepted, in bytes (default 256 MiB); a longer one breaks the link. */
  maxReplyBytes?: number;
}

export interface RequestOptions {
  /**
   * Aborting gives the request up: it fails at once with DrivaneAbortError. A request still
   * waiting behind others is never written; one the helper runs gets a "cancel".
   */
  signal?: AbortSignal;
  /** Milliseconds this request may take from the call on (overrides the client's `timeout`). */
  timeout?: number;
}

interface Pending {
  id: number;
  op: string;
  line: string;
  resolve: (result: JsonObject) => void;
  reject: (error: Error) => void;
  settled: Promise<unknown>;
  /** Written to the helper. */
  sent: boolean;
  /** The caller gave it up: its promise is settled, the helper's answer goes to `late`. */
  late?: (answer: LateAnswer) => void;
  cleanup: () => void;
}

export interface DrivaneClientEvents {
  /** The helper process ended. */
  exit: [status: ExitStatus];
  /** The helper wrote text on standard error (its diagnostics). */
  stderr: [text: string];
}

const STDERR_KEPT = 8192;
const OUTPUT_END_GRACE_MS = 2000;
/**
 * A cancel that reaches the helper between the arrival of a request and the start of its
 * operation is lost (the operation clears the flag as it starts): once the helper has answered
 * it, it is sent again after this pause while the given-up request still runs.
 */
const CANCEL_REPEAT_MS = 250;

type HelperProcess = ChildProcessByStdio<Writable, Readable, Readable>;

/**
 * The path a packaged Electron application executes a file from: a path inside `app.asar`
 * (which the system cannot execute) mapped to the same path inside `app.asar.unpacked`.
 */
export function unpackedPath(path: string): string {
  const inside = `${sep}app.asar${sep}`;
  const at = path.lastIndexOf(inside);
  if (at < 0) return path;
  return `${path.slice(0, at)}${sep}app.asar.unpacked${sep}${path.slice(at + inside.length)}`;
}

/**
 * One running helper and the requests to it. Start it with `DrivaneClient.start`; every
 * operation is one method returning a promise of its typed result.
 *
 * Requests are written one at a time, each once the previous one is answered, so that a request
 * given up while it waits is never written and a "cancel" can only reach the request it is meant
 * for.
 */
export class DrivaneClient extends EventEmitter<DrivaneClientEvents> {
  private readonly pending = new Map<number, Pending>();
  /** Requests not yet written, oldest first. */
  private readonly queue: Pending[] = [];
  /** The request written and not yet answered (at most one besides cancels). */
  private current: Pending | undefined;
  private cancelTimer: NodeJS.Timeout | undefined;
  private readonly splitter: LineSplitter;
  private readonly decoder = new TextDecoder("utf-8", { fatal: true });
  private nextId = 1;
  private gone: HelperGoneError | undefined;
  private closing = false;
  private referenced = true;
  private stderrTail = "";
  private ended: ExitStatus | undefined;

  /** Resolves with the helper's exit status once the process has ended. */
  readonly exited: Promise<ExitStatus>;

  private constructor(
    private readonly child: HelperProcess,
    maxReplyBytes: number,
    private readonly defaultTimeout: number | undefined,
  ) {
    super();
    this.splitter = new LineSplitter(maxReplyBytes);
    this.exited = new Promise((resolve) => {
      child.on("close", (code, signal) => {
        this.ended = { code, signal };
        this.fail(this.exitError());
        resolve(this.ended);
        this.emit("exit", this.ended);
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
      this.emit("stderr", text);
    });
  }

  /**
   * Starts `drivane serve`. Resolves once the process runs; rejects with HelperGoneError when
   * it cannot be started (a relative or wrong path, no execute permission).
   */
  static start(options: StartOptions): Promise<DrivaneClient> {
    if (!isAbsolute(options.helperPath)) {
      return Promise.reject(
        new HelperGoneError(
          `The Drivane helper's path must be absolute, not "${options.helperPath}".`,
          "",
        ),
      );
    }
    const helperPath = unpackedPath(options.helperPath);
    const env: NodeJS.ProcessEnv = { ...(options.env ?? process.env) };
    if (options.inherit ?? true) env.VELMORA_DRIVANE_INHERIT = "1";
    if (options.desktop !== undefined) env.DRIVANE_DESKTOP = options.desktop;
    if (options.scene !== undefined) env.DRIVANE_SCENE = options.scene;
    if (options.simControl !== undefined) env.DRIVANE_SIM_CONTROL = options.simControl;
    if (options.simEvents !== undefined) env.DRIVANE_SIM_EVENTS = options.simEvents;
    const child = spawn(helperPath, ["serve"], {
      env,
      cwd: options.cwd,
      stdio: ["pipe", "pipe", "pipe"],
    });
    return new Promise((resolve, reject) => {
      child.once("error", (error) => {
        reject(
          new HelperGoneError(
            `The Drivane helper could not be started (${helperPath}): ${error.message}`,
            "",
          ),
        );
      });
      child.once("spawn", () => {
        resolve(
          new DrivaneClient(child, options.maxReplyBytes ?? 256 * 1024 * 1024, options.timeout),
        );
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

  /**
   * The operation the helper runs now for this client, if any: also one given up by its
   * caller, which still holds the requests behind it until the helper answers it.
   */
  get busyWith(): string | undefined {
    return this.current?.op;
  }

  /**
   * Lets this process exit while the helper runs and no request waits for an answer, as
   * `unref()` does for timers and child processes. Requests made later keep the process alive
   * until they are answered. Returns the client.
   */
  unref(): this {
    this.referenced = false;
    this.updateRef();
    return this;
  }

  /** Undoes `unref()`: the running helper keeps this process alive again. */
  ref(): this {
    this.referenced = true;
    this.updateRef();
    return this;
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

  click(args: ClickArgs, options?: RequestOptions): Promise<ClickResult> {
    return this.request<ClickResult>("click", args, options);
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
   * Stops whatever operation the helper runs now (and releases held keys and buttons), at
   * once, ahead of the requests waiting. To give up one request, abort its signal instead.
   */
  async cancel(): Promise<void> {
    if (this.gone) throw this.goneError(this.gone, "cancel", false);
    await this.write("cancel", {});
  }

  /**
   * Sends any operation with its arguments and resolves with its result as sent. The typed
   * methods above are built on it.
   */
  request<T = JsonObject>(op: string, args: object = {}, options: RequestOptions = {}): Promise<T> {
    const { signal } = options;
    const timeout = options.timeout ?? this.defaultTimeout;
    if (signal?.aborted) {
      return Promise.reject(
        abortError(op, false, false, Promise.resolve(notAnswered), signal.reason),
      );
    }
    if (this.closing) {
      return Promise.reject(
        new HelperGoneError(`The client is closed: "${op}" was not sent.`, op, this.ended),
      );
    }
    if (this.gone) return Promise.reject(this.goneError(this.gone, op, false));

    const entry = this.enqueue(op, args);
    let timer: NodeJS.Timeout | undefined;
    const giveUp = (timedOut: boolean, reason: unknown) => this.giveUp(entry, timedOut, reason);
    const onAbort = () => giveUp(false, signal?.reason);
    if (signal) signal.addEventListener("abort", onAbort, { once: true });
    if (timeout !== undefined) {
      timer = setTimeout(() => giveUp(true, undefined), timeout);
      if (!this.referenced) timer.unref();
    }
    entry.cleanup = () => {
      if (timer) clearTimeout(timer);
      signal?.removeEventListener("abort", onAbort);
    };
    this.pump();
    return entry.promise as Promise<T>;
  }

  /**
   * Waits for the requests in flight and queued, then ends the helper's input: it releases any
   * key or button it holds and exits. With `waitForReplies: false` the input ends at once and
   * the requests fail with HelperGoneError. Requests made after this call fail at once.
   */
  async close(options: { waitForReplies?: boolean } = {}): Promise<ExitStatus> {
    this.closing = true;
    if (options.waitForReplies ?? true) {
      await Promise.allSettled([...this.pending.values()].map((p) => p.settled));
    }
    this.child.stdin.end();
    this.updateRef();
    return this.exited;
  }

  /** Ends the helper at once; requests in flight fail with HelperGoneError. */
  terminate(signal: NodeJS.Signals = "SIGTERM"): Promise<ExitStatus> {
    if (this.ended === undefined) this.child.kill(signal);
    return this.exited;
  }

  /** `await using client = await DrivaneClient.start(...)` closes it at the end of the scope. */
  async [Symbol.asyncDispose](): Promise<void> {
    if (this.ended === undefined) await this.close();
  }

  private enqueue(op: string, args: object): Pending & { promise: Promise<JsonObject> } {
    const id = this.nextId++;
    let resolve!: (result: JsonObject) => void;
    let reject!: (error: Error) => void;
    const promise = new Promise<JsonObject>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    const entry = {
      id,
      op,
      // The client's own id and op win over keys of the same name in the arguments.
      line: JSON.stringify({ ...args, id, op }) + "\n",
      resolve,
      reject,
      promise,
      settled: promise.then(
        () => undefined,
        () => undefined,
      ),
      sent: false,
      cleanup: () => undefined,
    };
    this.pending.set(id, entry);
    this.queue.push(entry);
    this.updateRef();
    return entry;
  }

  /** Writes the next queued request once the helper has answered the previous one. */
  private pump(): void {
    if (this.current || this.gone) return;
    const next = this.queue.shift();
    if (!next) return;
    this.current = next;
    next.sent = true;
    this.child.stdin.write(next.line);
  }

  /** A cancel has no entry of its own in the queue: it goes out at once. */
  private write(op: string, args: object): Promise<JsonObject> {
    const id = this.nextId++;
    return new Promise<JsonObject>((resolve, reject) => {
      const entry: Pending = {
        id,
        op,
        line: "",
        resolve,
        reject,
        settled: Promise.resolve(),
        sent: true,
        cleanup: () => undefined,
      };
      this.pending.set(id, entry);
      this.updateRef();
      this.child.stdin.write(JSON.stringify({ id, op, ...args }) + "\n");
    });
  }

  /** The caller stops waiting: the promise fails now, the request is dropped or cancelled. */
  private giveUp(entry: Pending, timedOut: boolean, reason: unknown): void {
    if (!this.pending.has(entry.id) || entry.late) return;
    entry.cleanup();
    let answer: Promise<LateAnswer>;
    if (!entry.sent) {
      this.forget(entry);
      answer = Promise.resolve(notAnswered);
    } else {
      answer = new Promise<LateAnswer>((resolve) => (entry.late = resolve));
      this.cancelCurrent();
    }
    const acting = !(READ_ONLY_OPERATIONS as readonly string[]).includes(entry.op);
    entry.reject(abortError(entry.op, timedOut, entry.sent, answer, reason, entry.sent && acting));
  }

  /**
   * Sends a cancel for the given-up request the helper runs, and again each time the helper has
   * answered the last cancel while that request still runs.
   */
  private cancelCurrent(): void {
    const entry = this.current;
    if (!entry || this.cancelTimer || this.gone) return;
    const send = (): void => {
      this.cancelTimer = undefined;
      if (this.current !== entry || this.gone) return;
      this.write("cancel", {}).then(
        () => {
          if (this.current !== entry) return;
          this.cancelTimer = setTimeout(send, CANCEL_REPEAT_MS);
          if (!this.referenced) this.cancelTimer.unref();
        },
        () => undefined,
      );
    };
    send();
  }

  private stopCancelling(): void {
    if (this.cancelTimer) clearTimeout(this.cancelTimer);
    this.cancelTimer = undefined;
  }

  /** While unreferenced, the helper keeps this process alive only when requests wait. */
  private updateRef(): void {
    const keep = this.referenced || (this.pending.size > 0 && !this.gone);
    const handles = [this.child, this.child.stdin, this.child.stdout, this.child.stderr] as {
      ref?: () => void;
      unref?: () => void;
    }[];
    for (const handle of handles) {
      if (keep) handle.ref?.();
      else handle.unref?.();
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
    if (!entry || !entry.sent) {
      this.breakLink("The Drivane helper answered a request that was not sent.", text);
      return;
    }
    let answer: LateAnswer;
    if (ok === true && isObject(result)) {
      answer = { ok: true, result };
    } else if (ok === false && typeof code === "string" && typeof message === "string") {
      answer = { ok: false, error: new DrivaneError(code as ErrorCode, message, entry.op) };
    } else {
      this.breakLink("The Drivane helper wrote a reply of the wrong shape.", text);
      return;
    }
    this.forget(entry);
    if (entry.late) entry.late(answer);
    else if (answer.ok) entry.resolve(answer.result);
    else entry.reject(answer.error!);
    this.pump();
    this.updateRef();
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

  private exitError(op = "", sent = true): HelperGoneError {
    const status = this.ended;
    const how =
      status === undefined
        ? "stopped"
        : status.signal
          ? `was ended by ${status.signal}`
          : `exited with status ${status.code}`;
    const what = !op ? "" : sent ? ` before answering "${op}"` : `: "${op}" was not sent`;
    const said = this.stderrTail.trim().split("\n").slice(-3).join(" ");
    const message = `The Drivane helper ${how}${what}.${said ? ` It said: ${said}` : ""}`;
    return new HelperGoneError(message, op, status, this.stderrTail, sent);
  }

  /** Marks the link as gone (first cause wins) and fails every request in flight. */
  private fail(cause: HelperGoneError): void {
    if (!this.gone) this.gone = cause;
    this.stopCancelling();
    const entries = [...this.pending.values()];
    for (const entry of entries) {
      this.forget(entry);
      if (entry.late) entry.late(notAnswered);
      else entry.reject(this.goneError(this.gone, entry.op, entry.sent));
    }
    this.updateRef();
  }

  /** The error one request gets once the link is gone: the cause, named for that request. */
  private goneError(cause: HelperGoneError, op: string, sent: boolean): HelperGoneError {
    if (cause instanceof ProtocolError)
      return new ProtocolError(cause.message, op, cause.line, sent);
    return this.exitError(op, sent);
  }

  private forget(entry: Pending): void {
    this.pending.delete(entry.id);
    const at = this.queue.indexOf(entry);
    if (at >= 0) this.queue.splice(at, 1);
    if (this.current === entry) {
      this.current = undefined;
      this.stopCancelling();
    }
    entry.cleanup();
  }
}

const notAnswered: LateAnswer = { ok: false, error: undefined };

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function abortError(
  op: string,
  timedOut: boolean,
  sent: boolean,
  answer: Promise<LateAnswer>,
  reason: unknown,
  mayHaveActed = false,
): DrivaneAbortError {
  const why = timedOut ? "timed out" : "was aborted";
  const state = !sent
    ? "before it was sent: nothing of it happened"
    : mayHaveActed
      ? "while the helper ran it: a cancel was sent, and the action may have happened in part or in whole"
      : "while the helper ran it: a cancel was sent; it changes nothing";
  return new DrivaneAbortError(
    `The request "${op}" ${why} ${state}.`,
    op,
    timedOut,
    sent,
    mayHaveActed,
    answer,
    reason,
  );
}

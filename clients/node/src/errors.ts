import type { ErrorCode, JsonObject } from "./types";

/** The helper refused or failed a request: its error reply, code and message as sent. */
export class DrivaneError extends Error {
  override readonly name = "DrivaneError";

  constructor(
    /** The helper's error code. */
    readonly code: ErrorCode,
    message: string,
    /** The operation of the request that failed. */
    readonly op: string,
  ) {
    super(message);
  }
}

/** How the helper process ended. */
export interface ExitStatus {
  /** The exit code, or null when a signal ended it. */
  code: number | null;
  /** The signal that ended it, or null. */
  signal: NodeJS.Signals | null;
}

/**
 * The helper is gone (it exited, could not be started, or its output broke), or the client was
 * closed, so a request has no answer and never will. `exitStatus` is set once the process has
 * ended.
 */
export class HelperGoneError extends Error {
  override readonly name: string = "HelperGoneError";

  constructor(
    message: string,
    /** The operation of the request that got no answer ("" for the client as a whole). */
    readonly op: string,
    readonly exitStatus?: ExitStatus,
    /** What the helper wrote on standard error (its diagnostics), last part only. */
    readonly stderr = "",
    /**
     * Whether the request had been written to the helper. When false, the helper never saw it
     * and nothing of it happened.
     */
    readonly sent = false,
  ) {
    super(message);
  }
}

/**
 * The helper wrote something that is not a reply to a request of this client, so no later
 * line can be trusted: the client stops the helper and fails every pending request with this.
 */
export class ProtocolError extends HelperGoneError {
  override readonly name: string = "ProtocolError";

  constructor(
    message: string,
    op: string,
    /** The offending output (cut to a few hundred characters). */
    readonly line: string,
    sent = false,
  ) {
    super(message, op, undefined, "", sent);
  }
}

/**
 * What the helper finally answered to a request whose caller stopped waiting: its result, its
 * error reply, or nothing (the request was never written, or the helper went away first).
 */
export type LateAnswer =
  | { ok: true; result: JsonObject }
  | { ok: false; error: DrivaneError }
  | { ok: false; error: undefined };

/**
 * A request was given up by its caller: its signal was aborted or its `timeout` passed. This is
 * the one error for both, whatever the moment: before the call, while the request waited
 * behind others (it is then never written), or while the helper ran it (a "cancel" is sent).
 */
export class DrivaneAbortError extends Error {
  /** "AbortError", as for any aborted operation in Node. */
  override readonly name = "AbortError";

  constructor(
    message: string,
    /** The operation of the request. */
    readonly op: string,
    /** True when the `timeout` ended the wait, false when a signal was aborted. */
    readonly timedOut: boolean,
    /** Whether the request had been written to the helper. */
    readonly sent: boolean,
    /**
     * Whether the action may have happened, in part or in whole: true only when the request
     * reached the helper and its operation changes something (launch, click, type, key, scroll,
     * requestPermissions, or an operation the client does not know). A launch cancelled while
     * it waits for a window has still opened the application; a type cancelled part-way leaves
     * the first characters typed.
     */
    readonly mayHaveActed: boolean,
    /**
     * Resolves with the helper's own answer once it comes (for a sent request: usually the
     * "cancelled" error, or the result when the operation finished first). Never rejects.
     */
    readonly answer: Promise<LateAnswer>,
    /** The abort signal's reason. */
    override readonly cause?: unknown,
  ) {
    super(message);
  }
}

import type { ErrorCode } from "./types";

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
 * The helper is gone (it exited, could not be started, or its output broke), so a request
 * has no answer and never will. `exitStatus` is set once the process has ended.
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
  ) {
    super(message, op);
  }
}

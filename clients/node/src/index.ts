export {
  DrivaneClient,
  unpackedPath,
  type DrivaneClientEvents,
  type RequestOptions,
  type StartOptions,
} from "./client";
export {
  DrivaneAbortError,
  DrivaneError,
  HelperGoneError,
  ProtocolError,
  type ExitStatus,
  type LateAnswer,
} from "./errors";
export * from "./types";

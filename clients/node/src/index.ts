export { DrivaneClient, type RequestOptions, type StartOptions } from "./client";
export { DrivaneError, HelperGoneError, ProtocolError, type ExitStatus } from "./errors";
export * from "./types";

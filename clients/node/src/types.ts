// The shapes of the helper's requests and replies, one per operation (see docs/protocol.md).

/** Every error code the helper answers with. */
export type ErrorCode =
  | "bad_request"
  | "unsupported"
  | "not_running"
  | "no_window"
  | "minimized"
  | "stale_snapshot"
  | "unknown_ref"
  | "covered"
  | "secure_field"
  | "user_active"
  | "locked"
  | "permission_accessibility"
  | "permission_screen"
  | "secure_input"
  | "launch_failed"
  | "cancelled"
  | "internal";

/** The codes as a list, in the order docs/protocol.md gives them. */
export const ERROR_CODES: readonly ErrorCode[] = [
  "bad_request",
  "unsupported",
  "not_running",
  "no_window",
  "minimized",
  "stale_snapshot",
  "unknown_ref",
  "covered",
  "secure_field",
  "user_active",
  "locked",
  "permission_accessibility",
  "permission_screen",
  "secure_input",
  "launch_failed",
  "cancelled",
  "internal",
];

/** The operations a request can name ("cancel" is sent by the client itself). */
export type Operation =
  | "hello"
  | "requestPermissions"
  | "status"
  | "running"
  | "installed"
  | "launch"
  | "snapshot"
  | "click"
  | "type"
  | "key"
  | "scroll"
  | "idle";

/**
 * Names an application: by bundle identifier ("mac"), by the path of its bundle or executable
 * ("path"), or both (the path then decides). Empty strings count as absent.
 */
export interface AppSelector {
  mac?: string;
  path?: string;
}

/** A snapshot id as the helper hands it out: "s1", "s2", ... */
export type SnapshotId = `s${number}`;

/** A node reference of a snapshot: "e1", "e2", ... */
export type NodeRef = `e${number}`;

export interface Permissions {
  accessibility: boolean;
  screenRecording: boolean;
}

/**
 * What the desktop is: "mac"/"mac" on macOS and on the simulated desktop, "linux"/"x11" on the
 * X11 desktop, "linux"/"wayland" on the GNOME Wayland desktop.
 */
export type DesktopKind =
  | { os: "mac"; display: "mac" }
  | { os: "linux"; display: "x11" }
  | { os: "linux"; display: "wayland" };

export type HelloResult = DesktopKind & {
  version: string;
  permissions: Permissions;
  locked: boolean;
  secureInput: boolean;
};

/** One application of "running" or "installed". */
export interface AppEntry {
  name: string;
  /** The bundle identifier: pass it back as the selector's "mac". */
  id: string;
  /** The bundle path ("" for a running application without one): the selector's "path". */
  path: string;
}

export interface AppListResult {
  apps: AppEntry[];
}

/** One application asked about in "status", labelled with a key of the host's choosing. */
export interface StatusQuery {
  key: string;
  app: AppSelector;
}

export interface StatusArgs {
  apps: StatusQuery[];
}

export interface WindowInfo {
  id: number;
  title: string;
  minimized: boolean;
}

export interface StatusAnswer {
  key: string;
  running: boolean;
  windows: WindowInfo[];
  /** Present (true) only when the selector named no application. */
  unsupported?: true;
}

export interface StatusResult {
  apps: StatusAnswer[];
  locked: boolean;
  secureInput: boolean;
}

export interface LaunchArgs {
  app: AppSelector;
}

export interface LaunchResult {
  pid: number;
  windowId: number;
}

export interface SnapshotArgs {
  app: AppSelector;
  /** A window id of the application; default: its focused window, else a standard one. */
  window?: number;
  /** Longest image edge in pixels; default and maximum 1280. */
  maxEdge?: number;
  /** Most nodes returned; default and maximum 300. */
  maxNodes?: number;
  /** false: no image (the node frames keep their pixel space). Default true. */
  image?: boolean;
}

export type NodeState = "focused" | "disabled" | "selected" | "expanded" | "checked" | "secure";

/** [x, y, width, height] in pixels of the snapshot image, origin at the window's top-left. */
export type Frame = [number, number, number, number];

/** One element of a snapshot: something to read or to act on. */
export interface SnapshotNode {
  ref: NodeRef;
  /** Short role: "button", "textfield", "checkbox", ... ("" when unknown). */
  role: string;
  name: string;
  states: NodeState[];
  value?: string;
  frame?: Frame;
}

export interface Snapshot {
  snapshotId: SnapshotId;
  windowId: number;
  title: string;
  nodes: SnapshotNode[];
  imageWidth: number;
  imageHeight: number;
  /** The window as a PNG file; absent when the snapshot asked for no image. */
  image?: Buffer;
}

/** An action aimed at a node of a recent snapshot. */
export interface RefTarget {
  app: AppSelector;
  snapshotId: SnapshotId | string;
  ref: NodeRef | string;
  x?: undefined;
  y?: undefined;
}

/** An action aimed at a point of a recent snapshot's image, in image pixels. */
export interface PointTarget {
  app: AppSelector;
  snapshotId: SnapshotId | string;
  x: number;
  y: number;
  ref?: undefined;
}

/** An action aimed at the application's target window (no snapshot needed). */
export interface WindowTarget {
  app: AppSelector;
  snapshotId?: undefined;
  ref?: undefined;
  x?: undefined;
  y?: undefined;
}

export type MouseButton = "left" | "right" | "middle";

export type ClickArgs = (RefTarget | PointTarget) & {
  /** Default "left". */
  button?: MouseButton;
  /** Default 1; a pointer click clamps it to 1..3. */
  count?: number;
  /** Process ids whose windows do not count as covering the click point. */
  ignorePids?: number[];
};

export type TypeArgs = (RefTarget | PointTarget | WindowTarget) & {
  /** 1 to 2000 characters. */
  text: string;
};

/** The key names the helper knows; any single character works too. */
export type KeyName =
  | "enter"
  | "return"
  | "tab"
  | "space"
  | "backspace"
  | "escape"
  | "delete"
  | "home"
  | "end"
  | "pageup"
  | "pagedown"
  | "left"
  | "right"
  | "down"
  | "up"
  | "f1"
  | "f2"
  | "f3"
  | "f4"
  | "f5"
  | "f6"
  | "f7"
  | "f8"
  | "f9"
  | "f10"
  | "f11"
  | "f12";

export type Modifier = "cmd" | "ctrl" | "alt" | "shift";

export type KeyArgs = (RefTarget | PointTarget | WindowTarget) & {
  /** A key name or one character. The `string & {}` keeps the names offered by editors. */
  key: KeyName | (string & {});
  modifiers?: Modifier[];
};

export type ScrollArgs = (RefTarget | PointTarget | WindowTarget) & {
  /** Lines, clamped by the helper to -50..50. */
  dx?: number;
  dy?: number;
};

/** The answer of "click": "pointer" when the click went through the mouse pointer. */
export interface ClickResult {
  method: "ax" | "pointer";
}

/** The answer of "type", "key" and "scroll", which never use the pointer. */
export interface ActionResult {
  method: "ax";
}

export interface IdleResult {
  seconds: number;
}

/** The operations that only read the desktop; every other one may change something. */
export const READ_ONLY_OPERATIONS: readonly Operation[] = [
  "hello",
  "running",
  "installed",
  "status",
  "snapshot",
  "idle",
];

/** The JSON result of an operation exactly as the helper sent it. */
export type JsonObject = { [key: string]: unknown };

// The snapshot's nodes as compact text for a model: one line per node, indented by depth.
import type { SnapshotNode } from "@velmora/drivane";

/** The helper sends at most this many nodes of a window. */
export const HELPER_MAX_NODES = 300;

/**
 * How deep each node lies. The helper sends the nodes flat, in depth-first order; a node is
 * taken to lie inside the nearest earlier node whose frame holds its frame (edges included).
 * A node without a frame lies inside the last framed one and holds nothing.
 */
export function depths(nodes: readonly SnapshotNode[]): number[] {
  const open: [number, number, number, number][] = [];
  return nodes.map(({ frame }) => {
    if (!frame) return open.length;
    while (open.length > 0 && !holds(open[open.length - 1]!, frame)) open.pop();
    const depth = open.length;
    open.push(frame);
    return depth;
  });
}

function holds(outer: readonly number[], inner: readonly number[]): boolean {
  const [ox, oy, ow, oh] = outer as [number, number, number, number];
  const [ix, iy, iw, ih] = inner as [number, number, number, number];
  return ix >= ox && iy >= oy && ix + iw <= ox + ow && iy + ih <= oy + oh;
}

/**
 * One node as a line: ref, role, "name", = "value", [states], @x,y wxh (frame in picture
 * pixels); empty fields are left out. Texts are JSON strings, so a line break in a value stays
 * inside its line.
 */
export function nodeLine(node: SnapshotNode, depth: number): string {
  const parts: string[] = [node.ref];
  if (node.role) parts.push(node.role);
  if (node.name) parts.push(JSON.stringify(node.name));
  if (node.value !== undefined && node.value !== "") parts.push(`= ${JSON.stringify(node.value)}`);
  if (node.states.length > 0) parts.push(`[${node.states.join(",")}]`);
  if (node.frame) {
    const [x, y, w, h] = node.frame;
    parts.push(`@${x},${y} ${w}x${h}`);
  }
  return "  ".repeat(depth) + parts.join(" ");
}

/** Which nodes of a snapshot one answer shows. */
export interface Page {
  /** The range asked for: the whole snapshot, or one node and the nodes inside it. */
  start: number;
  end: number;
  /** Index of the first node shown (from `start` on). */
  offset: number;
  /** The nodes shown, and the depth of each in the whole snapshot. */
  nodes: SnapshotNode[];
  depths: number[];
  /** Nodes the snapshot holds. */
  total: number;
  /** False when the helper stopped at its limit: the window has more elements than `total`. */
  complete: boolean;
  /** The ref whose sub-tree is shown, if one was asked for. */
  under?: string;
}

/**
 * Picks the nodes to show: `limit` nodes from `offset`, counted in the whole snapshot or, with
 * a ref, in the range made of that node and the nodes inside it. Returns an error text for a
 * ref the snapshot does not hold.
 */
export function page(
  all: readonly SnapshotNode[],
  options: { offset?: number; limit: number; ref?: string },
): Page | string {
  const allDepths = depths(all);
  let start = 0;
  let end = all.length;
  if (options.ref !== undefined) {
    start = all.findIndex((n) => n.ref === options.ref);
    if (start < 0) return `Unknown ref ${options.ref} in this snapshot: call app_snapshot again.`;
    end = start + 1;
    while (end < all.length && allDepths[end]! > allDepths[start]!) end++;
  }
  const offset = Math.min(end, start + Math.max(0, options.offset ?? 0));
  const stop = Math.min(end, offset + options.limit);
  return {
    start,
    end,
    offset,
    nodes: all.slice(offset, stop),
    depths: allDepths.slice(offset, stop),
    total: all.length,
    complete: all.length < HELPER_MAX_NODES,
    under: options.ref,
  };
}

/** The shown nodes as lines, indented relative to the shallowest one shown. */
export function treeText(shown: Page): string {
  if (shown.nodes.length === 0) return "(no elements)";
  const base = Math.min(...shown.depths);
  return shown.nodes.map((n, i) => nodeLine(n, shown.depths[i]! - base)).join("\n");
}

/**
 * The line that says the answer does not show everything, and how to get the rest; undefined
 * when nothing is left out.
 */
export function cutLine(shown: Page, snapshotId: string): string | undefined {
  const next = shown.offset + shown.nodes.length;
  if (next < shown.end) {
    const under = shown.under ? ` inside ${shown.under}` : "";
    const ref = shown.under ? `, ref "${shown.under}"` : "";
    return (
      `… cut at ${next - shown.start} of ${shown.end - shown.start} nodes${under}: ` +
      `call app_snapshot_nodes with snapshotId "${snapshotId}"${ref} and offset ${next - shown.start} for the rest.`
    );
  }
  if (!shown.complete && shown.end === shown.total) {
    return (
      `… cut at ${shown.total} nodes: the helper reports at most ${HELPER_MAX_NODES} elements of a window, ` +
      "and this one may have more. To reach the others, scroll the list or move the focus " +
      "(app_scroll, app_press_key), then take a new snapshot."
    );
  }
  return undefined;
}

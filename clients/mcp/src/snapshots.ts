// Snapshot ids as the agent sees them. The helper numbers its snapshots "s1", "s2"... from 1 in
// every process, so after a restart an old id could name a new snapshot of another window. The
// server hands out ids of its own instead, never reused while it runs, and remembers which
// helper process and which helper id each one stands for.
import type { Snapshot, SnapshotNode } from "@velmora/drivane";

/** The helper keeps its last eight snapshots; the server keeps the nodes of as many. */
const NODES_KEPT = 8;
/** Ids remembered, to tell an expired snapshot from one taken before a restart. */
const IDS_KEPT = 256;

export interface Taken {
  id: string;
  generation: number;
  helperId: string;
  windowId: number;
  title: string;
  imageWidth: number;
  imageHeight: number;
  /** Dropped once the snapshot is older than the helper keeps. */
  nodes?: SnapshotNode[];
}

/** A snapshot id the agent cannot use: its tool error text. */
export class SnapshotRefused extends Error {}

export class SnapshotBook {
  private next = 1;
  private readonly taken = new Map<string, Taken>();

  /** Records a snapshot of the helper of that generation; returns the agent's record of it. */
  add(generation: number, snapshot: Snapshot): Taken {
    const entry: Taken = {
      id: `s${this.next++}`,
      generation,
      helperId: snapshot.snapshotId,
      windowId: snapshot.windowId,
      title: snapshot.title,
      imageWidth: snapshot.imageWidth,
      imageHeight: snapshot.imageHeight,
      nodes: snapshot.nodes,
    };
    this.taken.set(entry.id, entry);
    const ids = [...this.taken.keys()];
    for (const id of ids.slice(0, Math.max(0, ids.length - IDS_KEPT))) this.taken.delete(id);
    for (const id of ids.slice(0, Math.max(0, ids.length - NODES_KEPT))) {
      const old = this.taken.get(id);
      if (old) delete old.nodes;
    }
    return entry;
  }

  /**
   * The snapshot an agent's id names, for the helper of this generation; throws
   * SnapshotRefused when it is from an earlier helper process or unknown.
   */
  resolve(id: string, generation: number): Taken {
    const entry = this.taken.get(id);
    if (!entry) {
      throw new SnapshotRefused(
        "stale_snapshot: Unknown or expired snapshot: call app_snapshot again.",
      );
    }
    if (entry.generation !== generation) {
      throw new SnapshotRefused(
        `stale_snapshot: Snapshot ${id} was taken before the helper restarted, and its refs ` +
          "are gone with it: call app_snapshot again.",
      );
    }
    return entry;
  }

  /** The nodes of a snapshot still held, for reading the rest of it. */
  nodes(id: string): Taken & { nodes: SnapshotNode[] } {
    const entry = this.taken.get(id);
    if (!entry?.nodes) {
      throw new SnapshotRefused(
        "stale_snapshot: Unknown or expired snapshot: call app_snapshot again.",
      );
    }
    return entry as Taken & { nodes: SnapshotNode[] };
  }
}

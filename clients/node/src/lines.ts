/**
 * Cuts a byte stream into LF-ended lines. Pieces of an unfinished line are kept apart and joined
 * once, when its LF arrives, so a long reply read in many small pieces costs one copy.
 */
export class LineSplitter {
  private pieces: Buffer[] = [];
  private held = 0;

  constructor(private readonly maxLineBytes: number) {}

  /** Bytes of the unfinished line held so far. */
  get pendingBytes(): number {
    return this.held;
  }

  /**
   * Takes the next chunk and returns the lines it completes, without their LF. Throws a
   * RangeError when a line grows past the limit.
   */
  push(chunk: Buffer): Buffer[] {
    const lines: Buffer[] = [];
    let start = 0;
    for (;;) {
      const end = chunk.indexOf(0x0a, start);
      if (end < 0) break;
      this.hold(end - start);
      const tail = chunk.subarray(start, end);
      lines.push(this.pieces.length === 0 ? tail : Buffer.concat([...this.pieces, tail]));
      this.pieces = [];
      this.held = 0;
      start = end + 1;
    }
    if (start < chunk.length) {
      this.hold(chunk.length - start);
      this.pieces.push(chunk.subarray(start));
    }
    return lines;
  }

  private hold(bytes: number): void {
    if (this.held + bytes > this.maxLineBytes) {
      throw new RangeError(`a line longer than ${this.maxLineBytes} bytes`);
    }
    this.held += bytes;
  }
}

import { DrivaneClient, type StartOptions } from "@velmora/drivane";

import type { HelperLease, HelperSource } from "./server.js";

interface Start {
  promise: Promise<DrivaneClient>;
  generation: number;
  client?: DrivaneClient;
  failed: boolean;
}

/**
 * The one helper process behind the server. It starts on the first tool call; once it is gone
 * (a crash, broken output, a failed start), the next call starts a new one, so one failure does
 * not end the agent's session. Each start has a new generation number: snapshots taken from an
 * earlier one are gone with it.
 */
export class HelperProcess implements HelperSource {
  private current: Start | undefined;
  private generations = 0;
  private closing = false;

  constructor(
    private readonly options: StartOptions,
    private readonly log: (message: string) => void,
  ) {}

  async client(): Promise<HelperLease> {
    let current = this.current;
    if (!current || current.failed || current.client?.connected === false) {
      if (current) this.log("the helper is gone; starting it again");
      current = this.start();
    }
    return { client: await current.promise, generation: current.generation };
  }

  /** Ends the helper's input at once: it releases held keys and buttons and exits. */
  async close(): Promise<void> {
    const current = this.current;
    this.current = undefined;
    this.closing = true;
    const client = await current?.promise.catch(() => undefined);
    await client?.close({ waitForReplies: false });
  }

  private start(): Start {
    const start: Start = {
      promise: DrivaneClient.start(this.options),
      generation: ++this.generations,
      failed: false,
    };
    this.current = start;
    start.promise.then(
      (client) => {
        start.client = client;
        void client.exited.then((status) => {
          if (!this.closing)
            this.log(`the helper exited (${status.signal ?? `status ${status.code}`})`);
        });
      },
      (error: Error) => {
        start.failed = true;
        this.log(error.message);
      },
    );
    return start;
  }
}

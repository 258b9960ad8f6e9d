// The result types per operation, checked by the compiler when the tests are built: each
// `@ts-expect-error` line must be an error, so a type made looser fails the build.
import type { DrivaneClient } from "../src";

export async function typeChecks(client: DrivaneClient): Promise<void> {
  const app = { mac: "com.example.TextEdit" };
  const typed = await client.type({ app, text: "x" });
  // only a click can go through the pointer
  // @ts-expect-error
  if (typed.method === "pointer") return;
  const keyed = await client.key({ app, key: "a" });
  // @ts-expect-error
  if (keyed.method === "pointer") return;
  const scrolled = await client.scroll({ app, dy: 1 });
  // @ts-expect-error
  if (scrolled.method === "pointer") return;
  const clicked = await client.click({ app, snapshotId: "s1", ref: "e1" });
  if (clicked.method === "pointer") return;

  const hello = await client.hello();
  // @ts-expect-error the desktop is one of the known kinds
  if (hello.os === "windows") return;
  // os and display come in pairs
  // @ts-expect-error
  if (hello.os === "mac" && hello.display === "x11") return;
  // @ts-expect-error
  if (hello.os === "mac" && hello.display === "wayland") return;

  // @ts-expect-error a click needs a ref or a point
  await client.click({ app, snapshotId: "s1" });
  // @ts-expect-error not both
  await client.click({ app, snapshotId: "s1", ref: "e1", x: 1, y: 2 });
}

// Prints the size of a snapshot's nodes as a model reads them: the helper's JSON (what the
// server sent before the compact text) against the compact text, in characters and in tokens
// of the o200k_base encoding (gpt-tokenizer). Run with `npm run measure` after `npm test`.
import { countTokens } from "gpt-tokenizer";

import {
  call,
  closeAll,
  connect,
  data,
  helperPath,
  listScene,
  sceneFile,
  text,
} from "./support.js";

interface Row {
  window: string;
  nodes: number;
  json: string;
  compact: string;
}

async function measure(args: string[], apps: [string, object][]): Promise<Row[]> {
  const agent = await connect(["--helper", helperPath, ...args]);
  const rows: Row[] = [];
  for (const [window, app] of apps) {
    if (window === "Notes Pro") await call(agent, "app_launch", { app });
    const compact = await call(agent, "app_snapshot", { app, image: false });
    const records = data(await call(agent, "app_snapshot", { app, image: false, format: "json" }));
    const shot = data(compact);
    // The helper's own answer, without the picture: the JSON a model got before.
    const json = JSON.stringify({
      snapshotId: shot.snapshotId,
      windowId: shot.windowId,
      title: shot.title,
      nodes: records.nodes.map(({ depth: _, ...node }: { depth: number }) => node),
      imageWidth: shot.imageWidth,
      imageHeight: shot.imageHeight,
    });
    rows.push({ window, nodes: shot.total, json, compact: text(compact) });
  }
  return rows;
}

const rows = [
  ...(await measure(
    [],
    [
      ["TextEdit (Notes.txt)", { mac: "com.example.TextEdit" }],
      ["Settings (General)", { mac: "com.example.Settings" }],
      ["Palette (Colors)", { mac: "com.example.Palette" }],
      ["Notes Pro", { mac: "com.example.NotesPro" }],
    ],
  )),
  ...(await measure(
    ["--scene", sceneFile(listScene(300))],
    [["a list of 300 rows", { mac: "com.example.Rows" }]],
  )),
];
await closeAll();

const per = (n: number, nodes: number) => (n / nodes).toFixed(1);
console.log(
  "| Window | Nodes | JSON chars | per node | Text chars | per node | JSON tokens | per node | Text tokens | per node | Text/JSON (tokens) |",
);
console.log("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|");
for (const r of rows) {
  const [jc, tc] = [r.json.length, r.compact.length];
  const [jt, tt] = [countTokens(r.json), countTokens(r.compact)];
  console.log(
    `| ${r.window} | ${r.nodes} | ${jc} | ${per(jc, r.nodes)} | ${tc} | ${per(tc, r.nodes)} | ${jt} | ${per(jt, r.nodes)} | ${tt} | ${per(tt, r.nodes)} | ${Math.round((100 * tt) / jt)} % |`,
  );
}

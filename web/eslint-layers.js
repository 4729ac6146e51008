// The layers of the web code and which may import which:
//   shared            imports only shared
//   <app>/features/X  imports shared and X itself
//   <app>/routes, app imports shared, features and each other
// An import is placed by the file it resolves to (relative) or by its package path.
import { dirname, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));

/** The layer of a file of the workspace: {kind, app, feature}. */
export function layerOf(file) {
  const rel = relative(root, file).split(sep);
  if (rel[0] === "shared") return { kind: "shared" };
  if ((rel[0] === "admin" || rel[0] === "booking") && rel[1] === "src") {
    if (rel[2] === "features") return { kind: "feature", app: rel[0], feature: rel[3] };
    return { kind: "app", app: rel[0] };
  }
  return { kind: "other" };
}

/** Why `from` may not import `to`, or null. */
export function violation(from, to) {
  if (to.kind === "other" || from.kind === "other") return null;
  if (from.kind === "shared") return to.kind === "shared" ? null : "shared code imports only shared code";
  if (to.kind === "shared") return null;
  if (to.app !== from.app) return "an application never imports another application";
  if (from.kind === "feature") {
    if (to.kind === "app") return "a feature never imports routes or the app shell";
    if (to.feature !== from.feature) return `feature "${from.feature}" imports feature "${to.feature}": move what they share to shared/`;
  }
  return null;
}

export const layers = {
  meta: { type: "problem", schema: [], messages: { layer: "{{why}} ({{source}})" } },
  create(context) {
    const file = context.filename;
    const from = layerOf(file);
    function check(node) {
      const source = node.source?.value;
      if (typeof source !== "string") return;
      let target;
      if (source.startsWith(".")) target = resolve(dirname(file), source);
      else if (source.startsWith("@vorlo/shared")) target = resolve(root, "shared");
      else if (source.startsWith("@vorlo/")) target = resolve(root, source.slice("@vorlo/".length), "src");
      else return;
      const why = violation(from, layerOf(target));
      if (why) context.report({ node: node.source, messageId: "layer", data: { why, source } });
    }
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};

// The API reference page: reads the server's own /api/openapi.yaml and lays it out by section,
// each operation with its parameters, body and answers, then the records. Plain DOM, no CDN.
import "./reference.css";
import { parse } from "yaml";

type Obj = Record<string, unknown>;
const METHODS = ["get", "put", "post", "patch", "delete", "head", "options"] as const;

function el<K extends keyof HTMLElementTagNameMap>(tag: K, props: Partial<HTMLElementTagNameMap[K]> = {}, ...kids: (Node | string)[]) {
  const e = Object.assign(document.createElement(tag), props);
  e.append(...kids);
  return e;
}

const anchor = (s: string) => s.toLowerCase().replace(/[^a-z0-9]+/g, "-");

function typeOf(schema: unknown): Node {
  const s = (schema ?? {}) as Obj;
  if (typeof s.$ref === "string") {
    const name = s.$ref.split("/").pop()!;
    return el("a", { href: `#schema-${anchor(name)}` }, name);
  }
  if (s.type === "array") {
    const span = el("span", {}, "list of ");
    span.append(typeOf(s.items));
    return span;
  }
  if (Array.isArray(s.enum)) return el("span", {}, s.enum.map(String).join(" | "));
  const t = Array.isArray(s.type) ? s.type.join(" | ") : String(s.type ?? "any");
  return el("span", {}, s.format ? `${t} (${String(s.format)})` : t);
}

function bodyOf(content: unknown): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const [mime, media] of Object.entries((content ?? {}) as Obj)) {
    const li = el("li", {}, el("code", {}, mime), " ");
    li.append(typeOf((media as Obj).schema));
    out.push(li);
  }
  return out;
}

function operation(path: string, method: string, op: Obj, shared: unknown[]): HTMLElement {
  const id = String(op.operationId ?? `${method} ${path}`);
  const sec = el("section", { className: "op", id: `op-${anchor(id)}` });
  sec.append(
    el("h3", {}, el("span", { className: `m m-${method}` }, method.toUpperCase()), " ", el("code", {}, path)),
    el("p", { className: "opid" }, id, (op.security as unknown[] | undefined)?.length === 0 ? " · public" : ""),
  );
  const params = [...shared, ...((op.parameters as unknown[]) ?? [])] as Obj[];
  if (params.length > 0) {
    const table = el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "parameter"), el("th", {}, "in"), el("th", {}, "type"), el("th", {}, "required"))));
    const tb = el("tbody");
    for (const p of params) {
      const tr = el("tr", {}, el("td", {}, el("code", {}, String(p.name))), el("td", {}, String(p.in)));
      tr.append(el("td", {}, typeOf(p.schema)), el("td", {}, p.required ? "yes" : "no"));
      tb.append(tr);
    }
    table.append(tb);
    sec.append(table);
  }
  const body = op.requestBody as Obj | undefined;
  if (body) sec.append(el("h4", {}, body.required ? "Body" : "Body (optional)"), el("ul", {}, ...bodyOf(body.content)));
  const answers = el("ul");
  for (const [code, r] of Object.entries((op.responses ?? {}) as Obj)) {
    const li = el("li", {}, el("strong", {}, code), ` ${String((r as Obj).description ?? "")} `);
    for (const b of bodyOf((r as Obj).content)) li.append(...b.childNodes);
    answers.append(li);
  }
  sec.append(el("h4", {}, "Answers"), answers);
  return sec;
}

function schemaSection(name: string, s: Obj): HTMLElement {
  const sec = el("section", { className: "schema", id: `schema-${anchor(name)}` }, el("h3", {}, name));
  const props = (s.properties ?? {}) as Obj;
  const required = new Set((s.required as string[] | undefined) ?? []);
  if (Object.keys(props).length === 0) {
    sec.append(el("p", {}, typeOf(s)));
    return sec;
  }
  const tb = el("tbody");
  for (const [p, ps] of Object.entries(props)) {
    tb.append(el("tr", {}, el("td", {}, el("code", {}, p)), el("td", {}, typeOf(ps)), el("td", {}, required.has(p) ? "always" : "optional")));
  }
  sec.append(el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "member"), el("th", {}, "type"), el("th", {}, "present"))), tb));
  return sec;
}

async function main() {
  const root = document.getElementById("reference")!;
  let doc: Obj;
  try {
    const res = await fetch("/api/openapi.yaml", { headers: { Accept: "application/yaml, text/yaml, */*" } });
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    doc = parse(await res.text()) as Obj;
  } catch (err) {
    root.replaceChildren(el("h1", {}, "vorlo API reference"), el("p", {}, `The API description could not be loaded: ${String(err)}`));
    return;
  }
  const info = (doc.info ?? {}) as Obj;
  const byTag = new Map<string, HTMLElement[]>();
  for (const [path, item] of Object.entries((doc.paths ?? {}) as Obj)) {
    const it = item as Obj;
    for (const m of METHODS) {
      const op = it[m] as Obj | undefined;
      if (!op) continue;
      const tag = ((op.tags as string[] | undefined) ?? ["Other"])[0]!;
      if (!byTag.has(tag)) byTag.set(tag, []);
      byTag.get(tag)!.push(operation(path, m, op, (it.parameters as unknown[]) ?? []));
    }
  }
  const toc = el("nav", { ariaLabel: "Sections" }, el("h2", {}, "Sections"));
  const list = el("ul");
  const body = el("div", { className: "content" });
  for (const [tag, ops] of byTag) {
    list.append(el("li", {}, el("a", { href: `#tag-${anchor(tag)}` }, `${tag} (${ops.length})`)));
    body.append(el("h2", { id: `tag-${anchor(tag)}` }, tag), ...ops);
  }
  list.append(el("li", {}, el("a", { href: "#records" }, "Records")));
  toc.append(list);
  body.append(el("h2", { id: "records" }, "Records"));
  for (const [name, s] of Object.entries(((doc.components as Obj | undefined)?.schemas ?? {}) as Obj)) {
    body.append(schemaSection(name, s as Obj));
  }
  root.replaceChildren(
    el("header", {}, el("h1", {}, String(info.title ?? "vorlo API")), el("p", {}, `Version ${String(info.version ?? "")} · `, el("a", { href: "/api/openapi.yaml" }, "openapi.yaml"))),
    el("div", { className: "layout" }, toc, body),
  );
  if (location.hash) document.getElementById(location.hash.slice(1))?.scrollIntoView();
}

void main();

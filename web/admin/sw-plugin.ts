// Writes sw.js at the end of the build: it precaches exactly the files of this build's shell
// under a cache named by their hash, serves them cache-first, answers navigations with the
// cached index.html when offline, and never touches /api/. A new build has a new name, so its
// worker installs, takes over, and drops the old cache on the next load.
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";

export function serviceWorker(): Plugin {
  return {
    name: "vorlo-service-worker",
    apply: "build",
    // After the files are written, so the list is the bundle as it finally stands: the JS stubs
    // of CSS-only chunks, which a later step of the build drops, are not in it.
    writeBundle(options, bundle) {
      const files = Object.keys(bundle)
        .filter((f) => !f.endsWith(".map") && !f.startsWith(".vite/") && f !== "reference.html" && f !== "sw.js")
        .sort();
      files.push("icon.svg", "manifest.webmanifest");
      const hash = createHash("sha256");
      for (const f of files) {
        const chunk = bundle[f];
        hash.update(f);
        if (chunk?.type === "chunk") hash.update(chunk.code);
        else if (chunk?.type === "asset") hash.update(typeof chunk.source === "string" ? chunk.source : Buffer.from(chunk.source));
      }
      const version = hash.digest("hex").slice(0, 16);
      const source = `// The console's service worker: the shell's files only, never an API answer.
const CACHE = "vorlo-admin-${version}";
const BASE = "/admin/";
const SHELL = ${JSON.stringify(files.map((f) => "/admin/" + f))};
self.addEventListener("install", (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll([BASE, ...SHELL])).then(() => self.skipWaiting()));
});
self.addEventListener("activate", (e) => {
  e.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith("vorlo-admin-") && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});
self.addEventListener("fetch", (e) => {
  const req = e.request;
  if (req.method !== "GET") return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(BASE)) return;
  if (req.mode === "navigate") {
    // The page itself always from the network when there is one, so a new build shows at once.
    e.respondWith(fetch(req).catch(() => caches.match(BASE)));
    return;
  }
  if (!SHELL.includes(url.pathname)) return;
  e.respondWith(caches.match(req).then((hit) => hit || fetch(req)));
});
`;
      writeFileSync(join(options.dir ?? "dist", "sw.js"), source);
    },
  };
}

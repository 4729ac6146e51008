import { chromium } from "@playwright/test";
const b = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const [url, out, w, h] = process.argv.slice(2);
const p = await b.newPage({ viewport: { width: +w, height: +h } });
p.on("console", (m) => console.log("console", m.text()));
p.on("pageerror", (e) => console.log("err", e.message));
p.on("response", (r) => { if (r.status() >= 400) console.log(r.status(), r.url()); });
await p.goto(url); await p.waitForTimeout(2500);
await p.screenshot({ path: out, fullPage: true }); await b.close();

// What every visited page goes through: axe (no serious or critical violation) and screenshots
import { fileURLToPath as __toPath } from "node:url";
const __dirname = __toPath(new URL(".", import.meta.url));
// at the desk's and the phone's size.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import AxeBuilder from "@axe-core/playwright";
import axeCore from "axe-core";
import { expect, type APIRequestContext, type Page } from "@playwright/test";

const shots = process.env.VORLO_SCREENSHOTS ?? resolve(__dirname, "../../../build/web/screenshots");

export const SIZES = [
  { name: "desk", width: 1440, height: 900 },
  { name: "phone", width: 390, height: 844 },
] as const;

/** The office's tablet, for pages worked by touch at the desk as well. */
export const TABLET = { name: "tablet", width: 1024, height: 768 } as const;

// axe is put in a page once: a page of the application is one document however far it is
// walked, and the builder would otherwise evaluate the whole library twice for every check.
const axeSource = `if (typeof window.axe === "undefined") {\n${axeCore.source}\n}`;

async function axe(page: Page, name: string): Promise<void> {
  // Run in the page itself, reporting only what fails: the default run ships every node of every
  // passing check to a second page to finish there, several times the cost of the checks.
  const result = await new AxeBuilder({ page, axeSource }).setLegacyMode().options({ resultTypes: ["violations"] }).analyze();
  const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  expect(
    bad.map((v) => `${v.id} (${v.impact}): ${v.help} — ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`),
    `axe on ${name}`,
  ).toEqual([]);
}

/** Checks the page as it stands at both sizes (and any extra ones), and leaves it at the desk's size. */
export async function checkPage(page: Page, name: string, extra: readonly { name: string; width: number; height: number }[] = []): Promise<void> {
  mkdirSync(shots, { recursive: true });
  for (const size of [...SIZES, ...extra]) {
    await page.setViewportSize({ width: size.width, height: size.height });
    await page.waitForTimeout(150);
    await expect(page.locator("h1")).toHaveCount(1);
    await axe(page, `${name} at ${size.name}`);
    await page.screenshot({ path: resolve(shots, `${name}-${size.width}x${size.height}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: SIZES[0].width, height: SIZES[0].height });
}

/** The CSRF token of a context's session, for API calls the test makes as that user. */
export async function csrf(page: Page): Promise<string> {
  const c = (await page.context().cookies()).find((x) => x.name === "vorlo_csrf");
  if (!c) throw new Error("no vorlo_csrf cookie: not signed in");
  return c.value;
}

/** Signs in through the API (the page's context gets the session cookies). */
export async function signInByApi(request: APIRequestContext, email: string, password: string): Promise<void> {
  const res = await request.post("/api/admin/v1/auth/login", { data: { email, password } });
  expect(res.status(), await res.text()).toBe(200);
}

/** The text of a mail's body, quoted-printable undone. */
export function mailText(eml: string): string {
  return eml.replace(/=\r?\n/g, "").replace(/=([0-9A-F]{2})/g, (_m, h: string) => String.fromCharCode(parseInt(h, 16)));
}

/** An amount in cents as the Italian desk reads it ("1.234,50 €"). */
export function euros(cents: number): string {
  const digits = Math.abs(cents).toString().padStart(3, "0");
  const text = `${cents < 0 ? "-" : ""}${digits.slice(0, -2)}.${digits.slice(-2)}`;
  return new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(text as unknown as number);
}

/** The demo marina's id, as the signed-in user's grants list it. */
export async function marinaId(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return (me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id;
}

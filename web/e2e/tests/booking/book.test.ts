// A guest books a berth of the demo marina from a phone, and the desk sees the request; the
// server's refusals land on the step they concern with the guest's input kept.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, type Page } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

function civil(daysAhead: number): string {
  const d = new Date();
  d.setDate(d.getDate() + daysAhead);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

async function search(page: Page, v: { arrival: string; departure: string; loa: string; beam: string }) {
  await page.getByLabel("Arrival").fill(v.arrival);
  await page.getByLabel("Departure").fill(v.departure);
  await page.getByLabel("Length (m)").fill(v.loa);
  await page.getByLabel("Beam (m)").fill(v.beam);
  await page.getByRole("button", { name: "Find a berth" }).click();
}

// First of the file: the server keeps a marina's embed origins for a minute, so they are set
// before any booking page of the marina is served.
test("inside the marina's own site the booking page drops its chrome and reports its height and steps to the site", async ({ page, request, server }) => {
  // The marina's site: a page on another loopback port that includes the loader.
  const site = createServer((_req, res) => {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.end(`<!doctype html><html lang="en"><head><title>Marina site</title></head><body><main><h1>Our marina</h1>
<div id="box" data-vorlo="demo" data-lang="en" data-title="Book a berth" data-height="300"></div></main>
<script>window.steps = []; document.addEventListener("vorlo:booking", (e) => window.steps.push(e.detail));</script>
<script src="${server.url}/embed.js" async></script></body></html>`);
  });
  await new Promise<void>((r) => site.listen(0, "127.0.0.1", r));
  const siteURL = `http://127.0.0.1:${(site.address() as AddressInfo).port}`;
  try {
    await signInByApi(request, server.owner, server.password);
    const me = await (await request.get("/api/admin/v1/auth/me")).json();
    const base = `/api/admin/v1/marinas/${me.marinas[0].id as string}`;
    const marina = await (await request.get(base)).json();
    const csrfToken = (await request.storageState()).cookies.find((c) => c.name === "vorlo_csrf")!.value;
    const saved = await request.patch(base, {
      data: { allowed_embed_origins: [siteURL] },
      headers: { "X-CSRF-Token": csrfToken, "If-Match": `"${marina.version as number}"` },
    });
    expect(saved.status(), await saved.text()).toBe(200);

    await page.goto(siteURL);
    const frame = page.frameLocator('iframe[title="Book a berth"]');
    await expect(frame.getByRole("heading", { level: 1, name: "Book a berth" })).toBeVisible();
    // No chrome of the booking pages inside the site: no footer with the marina's texts.
    await expect(frame.getByRole("button", { name: "General terms" })).toHaveCount(0);
    // The frame grew from the 300 pixels the site gave it to the page's own height.
    await expect.poll(async () => parseInt(await page.locator("iframe").evaluate((f) => (f as HTMLIFrameElement).style.height), 10)).toBeGreaterThan(300);
    await frame.getByLabel("Arrival").fill(civil(12));
    await frame.getByLabel("Departure").fill(civil(15));
    await frame.getByLabel("Length (m)").fill("10,5");
    await frame.getByLabel("Beam (m)").fill("3,6");
    await frame.getByRole("button", { name: "Find a berth" }).click();
    await expect(frame.getByRole("button", { name: /^Choose / }).first()).toBeVisible();
    await expect.poll(() => page.evaluate(() => (window as unknown as { steps: { type: string; step?: string }[] }).steps)).toContainEqual({ type: "step", step: "offers" });
    await checkPage(page, "booking-embedded");
  } finally {
    await new Promise((r) => site.close(r));
  }
});

test("a guest books a berth on a phone without paying online and the desk sees the request", async ({ page, request, server }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/b/demo?lang=en");
  await expect(page.getByRole("heading", { level: 1, name: "Book a berth" })).toBeVisible();
  await checkPage(page, "booking-search");

  await page.setViewportSize({ width: 390, height: 844 });
  await search(page, { arrival: civil(12), departure: civil(15), loa: "10,5", beam: "3,6" });
  await expect(page.getByText("3 nights")).toBeVisible();
  const choose = page.getByRole("button", { name: /^Choose / }).first();
  await expect(choose).toBeVisible();
  await checkPage(page, "booking-offers");
  await choose.click();

  const quote = page.getByRole("region", { name: "Your quote" });
  await expect(quote.getByTestId("quote-total")).toHaveText(/€/);
  await expect(quote.getByRole("row")).not.toHaveCount(0);
  await checkPage(page, "booking-quote");
  await quote.getByRole("button", { name: "Hold the berth" }).click();

  await expect(page.getByText("Complete the booking within")).toBeVisible();
  const details = page.getByRole("region", { name: "Your details" });
  await details.getByLabel("First name").fill("Ada");
  await details.getByLabel("Last name").fill("Lovelace");
  await details.getByLabel("E-mail").fill("ada.guest@example.test");
  // Sent without phone and consents: the page says what is missing and keeps what was typed.
  await details.getByRole("button", { name: "Save the details" }).click();
  await expect(details.getByText("This field is required.").first()).toBeVisible();
  await expect(details.getByLabel("First name")).toHaveValue("Ada");
  await details.getByLabel("Phone").fill("+39 333 000 1111");
  await expect(details.getByLabel("Phone")).not.toHaveAttribute("aria-invalid", "true");
  await details.getByLabel("Boat name").fill("Analytical");
  await details.getByLabel("I accept the general terms").check();
  await details.getByLabel("I have read the privacy notice").check();
  await checkPage(page, "booking-details");
  await details.getByRole("button", { name: "Save the details" }).click();
  await expect(details.getByRole("button", { name: "Update the details" })).toBeVisible();

  await page.getByRole("button", { name: "Book", exact: true }).click();
  await expect(page).toHaveURL(/\/b\/demo\/r\/[0-9a-f-]{36}/);
  await expect(page.getByRole("heading", { name: "Request received" })).toBeVisible();
  const reference = (await page.getByTestId("booking-reference").textContent())!.trim();
  expect(reference).toMatch(/^[0-9A-Z]{8}$/);
  await checkPage(page, "booking-return");

  // The status page opens again from its address alone (the status token after "#").
  await page.reload();
  await expect(page.getByTestId("booking-reference")).toHaveText(reference);

  await signInByApi(request, server.owner, server.password);
  const me = await (await request.get("/api/admin/v1/auth/me")).json();
  const marina = me.marinas[0].id as string;
  const list = await (await request.get(`/api/admin/v1/marinas/${marina}/online-bookings?status=awaiting_approval`)).json();
  const row = list.items.find((x: { reference: string }) => x.reference === reference);
  expect(row).toMatchObject({ status: "awaiting_approval", loa_cm: 1050, beam_cm: 360, approval_reason: "no_provider" });
});

test("what the marina refuses is said on the search step and the input stays", async ({ page }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/b/demo?lang=en");
  const cases = [
    { v: { arrival: civil(12), departure: civil(14), loa: "95", beam: "20" }, says: "No berth is free for these dates and these sizes" },
    { v: { arrival: civil(-3), departure: civil(-1), loa: "10", beam: "3,5" }, says: "This arrival is too near or too far ahead" },
  ];
  for (const c of cases) {
    await search(page, c.v);
    await expect(page.getByRole("alert").filter({ hasText: c.says })).toBeVisible();
    await expect(page.getByLabel("Length (m)")).toHaveValue(c.v.loa);
    await expect(page.getByLabel("Arrival")).toHaveValue(c.v.arrival);
  }
  await checkPage(page, "booking-refused");

  await search(page, { arrival: civil(12), departure: civil(12), loa: "10", beam: "3,5" });
  await expect(page.getByText("The departure must be after the arrival.")).toBeVisible();
});

test("an unknown marina says so in Italian by default", async ({ page }) => {
  await page.goto("/b/nessuno");
  await expect(page.getByRole("alert")).toHaveText("Questo porto non esiste o non accetta prenotazioni online.");
  await checkPage(page, "booking-unknown");
});

test("the marina's public page shows its facts, services and prices under the server's head, and leads into the booking", async ({ page }) => {
  await page.goto("/p/demo");
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
  // The head the server wrote stays: its title and structured data.
  await expect(page).toHaveTitle("Marina Demo");
  await expect(page.locator('script[type="application/ld+json"]')).toHaveCount(1);
  await expect(page.getByRole("region", { name: "Il porto" })).toContainText("Posti barca: 350");
  const prices = page.getByRole("region", { name: "Prezzi per notte" });
  await expect(prices.getByRole("row", { name: /^Fino a 8 m/ })).toContainText("€");
  await expect(page.getByRole("region", { name: "Contatti" }).getByRole("link", { name: "+39 0789 000100" })).toBeVisible();
  // The harbour drawn, with tonight's free berths of the published categories in words too.
  const map = page.getByRole("region", { name: "La mappa del porto" });
  await expect(map.getByRole("img", { name: /^Disegno semplificato del porto.*Fino a 8 m: \d+ posti liberi su \d+/ })).toBeVisible();
  await expect(map.getByRole("row", { name: /^Fino a 8 m/ })).toContainText(/^Fino a 8 m\d+ su \d+$/);
  await checkPage(page, "profile-it");

  await page.goto("/p/demo?lang=en");
  await expect(page.getByRole("region", { name: "Services" })).toBeVisible();
  await page.getByRole("link", { name: "Book a berth" }).click();
  await expect(page).toHaveURL(/\/b\/demo\?lang=en$/);
  await expect(page.getByRole("heading", { level: 1, name: "Book a berth" })).toBeVisible();
});

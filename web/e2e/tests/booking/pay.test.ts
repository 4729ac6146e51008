// Paying online through the card provider's test checkout: a guest books a berth on a phone,
// leaves the checkout once and comes back to pay, sees the booking confirmed and later cancels
// it from the customer portal at the refund the server previewed; a pay link the office mails
// is paid the same way.
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { expect, type FrameLocator, type Page } from "@playwright/test";
import { startCheckoutProvider, WEBHOOK_SECRET, type CheckoutProvider } from "../../support/checkout";
import { checkPage } from "../../support/pages";
import { fileTest } from "../../support/server";
import { linksFromMail, office, type Office } from "./office";

let provider: CheckoutProvider | undefined;
const test = fileTest(async () => {
  provider = await startCheckoutProvider();
  return { VORLO_STRIPE_API_BASE: provider.base };
});
test.describe.configure({ timeout: 240_000 });
test.afterAll(async () => provider?.close());

// A one-pixel PNG: the smallest file the document store takes as an image.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

function civil(daysAhead: number): string {
  const d = new Date();
  d.setDate(d.getDate() + daysAhead);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** The office turns the card provider on (test mode, the double's webhook secret). */
async function cardOn(o: Office, server: string) {
  provider!.server = server;
  const s = await o.get("/payment-providers/stripe/settings");
  if (s.enabled) return;
  await o.put(
    "/payment-providers/stripe/settings",
    { enabled: true, mode: "test", methods: ["card"], secret_key: "sk_test_web", webhook_secret: WEBHOOK_SECRET },
    s.version as number,
  );
}

/** From the search to saved details, on the page or inside the marina's site. */
async function holdAndDetails(at: Page | FrameLocator, guest: { first: string; last: string; email: string; boat: string }, days: [number, number]) {
  await at.getByLabel("Arrival").fill(civil(days[0]));
  await at.getByLabel("Departure").fill(civil(days[1]));
  await at.getByLabel("Length (m)").fill("9,8");
  await at.getByLabel("Beam (m)").fill("3,4");
  await at.getByRole("button", { name: "Find a berth" }).click();
  await at.getByRole("button", { name: /^Choose / }).first().click();
  await at.getByRole("region", { name: "Your quote" }).getByRole("button", { name: "Hold the berth" }).click();
  const details = at.getByRole("region", { name: "Your details" });
  await details.getByLabel("First name").fill(guest.first);
  await details.getByLabel("Last name").fill(guest.last);
  await details.getByLabel("E-mail").fill(guest.email);
  await details.getByLabel("Phone").fill("+39 333 000 2222");
  await details.getByLabel("Boat name").fill(guest.boat);
  await details.getByLabel("I accept the general terms").check();
  await details.getByLabel("I have read the privacy notice").check();
  await details.getByRole("button", { name: "Save the details" }).click();
  await expect(details.getByRole("button", { name: "Update the details" })).toBeVisible();
}

async function onCheckout(page: Page) {
  await expect(page).toHaveURL(new RegExp(`^${provider!.base}/checkout/`));
  await expect(page.getByRole("heading", { name: "Test checkout" })).toBeVisible();
}

// First of the file: the server keeps a marina's embed origins for a minute, so they are set
// before any booking page of the marina is served.
test("inside the marina's own site a guest pays in the provider's whole-window checkout and comes back to the confirmation with the way back to the site", async ({ page, request, server }) => {
  const site = createServer((_req, res) => {
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.end(`<!doctype html><html lang="en"><head><title>Marina site</title></head><body><main><h1>Our marina</h1>
<div data-vorlo="demo" data-lang="en" data-title="Book a berth" data-height="600"></div></main>
<script>window.steps = []; document.addEventListener("vorlo:booking", (e) => window.steps.push(e.detail));</script>
<script src="${server.url}/embed.js" async></script></body></html>`);
  });
  await new Promise<void>((r) => site.listen(0, "127.0.0.1", r));
  const siteURL = `http://127.0.0.1:${(site.address() as AddressInfo).port}`;
  try {
    const o = await office(request, server);
    await cardOn(o, server.url);
    const marina = await o.get("");
    await o.patch("", { allowed_embed_origins: [siteURL] }, marina.version);

    await page.goto(siteURL);
    const frame = page.frameLocator('iframe[title="Book a berth"]');
    await holdAndDetails(frame, { first: "Ada", last: "Byron", email: "ada.embedded@example.test", boat: "Engine" }, [44, 46]);
    const steps = () => page.evaluate(() => (window as unknown as { steps: { type: string; step?: string }[] }).steps);
    await expect.poll(steps).toContainEqual({ type: "step", step: "pay" });
    await frame.getByRole("button", { name: "Book", exact: true }).click();
    // The checkout takes the whole window, not the site's frame.
    await onCheckout(page);
    await page.getByRole("button", { name: "Pay", exact: true }).click();
    await expect(page.getByRole("heading", { name: "Booking confirmed" })).toBeVisible();
    await expect(page.getByRole("link", { name: "Back to the marina's site" })).toHaveAttribute("href", new RegExp(`^${siteURL}/`));
    await checkPage(page, "booking-paid-from-site");
    await page.getByRole("link", { name: "Back to the marina's site" }).click();
    await expect(page.getByRole("heading", { level: 1, name: "Our marina" })).toBeVisible();
  } finally {
    await new Promise((r) => site.close(r));
  }
});

test("a guest books and pays by card on a phone, sees the booking confirmed and cancels it from the portal at the previewed refund", async ({ page, request, server }) => {
  const o = await office(request, server);
  await cardOn(o, server.url);
  // The marina asks for an identity card, which may follow after the payment.
  const current = await o.get("/online-booking/settings");
  // What the settings show beyond what they take back.
  const rules = Object.fromEntries(Object.entries(current).filter(([k]) => !["version", "saved", "booking_enabled", "embed_origins"].includes(k)));
  await o.put("/online-booking/settings", { ...rules, required_fields: { ...current.required_fields, documents: ["identity_card"], documents_later: true } }, current.version);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/b/demo?lang=en");
  await holdAndDetails(page, { first: "Grace", last: "Hopper", email: "grace.guest@example.test", boat: "Cobol" }, [40, 42]);
  await checkPage(page, "booking-pay");
  // What the page says is due now is what the provider is asked to collect.
  const dueNow = (await page.getByRole("region", { name: "Confirm" }).textContent())!.match(/Due now: ([^.]+\.\d\d)/)![1]!;

  // Left at the provider once: the berth stays held and the guest goes back to pay.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.getByRole("button", { name: "Book", exact: true }).click();
  await onCheckout(page);
  await expect(page.getByTestId("checkout-what")).toHaveText(/^Marina Demo [0-9A-Z]{8}$/);
  await page.getByRole("button", { name: "Cancel payment" }).click();
  await expect(page).toHaveURL(/\/b\/demo\/r\/[0-9a-f-]{36}/);
  await expect(page.getByRole("status").filter({ hasText: "You cancelled the payment" })).toBeVisible();
  await checkPage(page, "booking-return-cancelled");
  await page.getByRole("link", { name: "Back to the booking to pay" }).click();
  await expect(page.getByText("Complete the booking within")).toBeVisible();
  await page.getByRole("button", { name: "Book", exact: true }).click();

  await onCheckout(page);
  expect(Number((await page.getByTestId("checkout-amount").textContent())!.replace(/\D/g, ""))).toBe(Number(dueNow.replace(/\D/g, "")));
  const reference = (await page.getByTestId("checkout-what").textContent())!.trim().split(" ").pop()!;
  await page.getByRole("button", { name: "Pay", exact: true }).click();
  await expect(page).toHaveURL(/\/b\/demo\/r\/[0-9a-f-]{36}/);
  await expect(page.getByRole("heading", { name: "Booking confirmed" })).toBeVisible();
  await expect(page.getByTestId("booking-reference")).toHaveText(reference);
  await checkPage(page, "booking-paid");

  // The desk sees it confirmed and paid.
  const row = (await o.get("/online-bookings?status=confirmed&limit=100")).items.find((x: { reference: string }) => x.reference === reference);
  expect(row, "the paid booking at the desk").toBeTruthy();
  const contract = await o.get(`/contracts/${row.contract_id as string}`);

  // The portal, from the link it mails: the refund of the applicable tier before confirming.
  const seen = server.mails().length;
  await page.goto("/b/demo/a?lang=en");
  await page.getByLabel("E-mail").fill("grace.guest@example.test");
  await page.getByRole("button", { name: "Send me the link" }).click();
  const [link] = await linksFromMail(server, seen, /\/b\/demo\/a#t=[0-9A-Z]{52}/g);
  await page.goto(link!.replace("/b/demo/a", "/b/demo/a?lang=en"));
  const card = page.getByRole("article", { name: contract.code as string });
  await expect(card.getByTestId("booking-status")).toHaveText("Booking confirmed");
  await card.getByRole("button", { name: "Details" }).click();
  // The identity card left for later is uploaded here.
  await expect(card).toContainText("Documents still asked for: Identity card");
  const missing = card.getByRole("group", { name: "Identity card" });
  await missing.locator('input[type="file"]').setInputFiles({ name: "id.png", mimeType: "image/png", buffer: PNG });
  await missing.getByRole("button", { name: "Upload" }).click();
  await expect(card.getByRole("group", { name: "Identity card" })).toHaveCount(0);
  await expect(card).toContainText("Identity card · to be checked");
  const preview = card.getByTestId("cancel-preview");
  await expect(preview).toContainText(`You paid `);
  const refund = (await preview.textContent())!.match(/we refund (€\s?[\d.,]+|[\d.,]+\s?€)/)?.[1];
  expect(refund, (await preview.textContent()) ?? "").toBeTruthy();
  await card.getByRole("button", { name: "Cancel the booking…" }).click();
  const confirm = card.getByRole("group", { name: "Cancel this booking?" });
  await expect(confirm).toContainText(refund!);
  await checkPage(page, "account-cancel");
  await confirm.getByRole("button", { name: "No, keep it" }).click();
  await expect(confirm).toHaveCount(0);
  await card.getByRole("button", { name: "Cancel the booking…" }).click();
  await confirm.getByRole("button", { name: "Yes, cancel" }).click();
  await expect(card.getByRole("status")).toHaveText(`The booking is cancelled: we refund ${refund}. We have sent you a confirmation by e-mail.`);
  await expect(card.getByTestId("booking-status")).toHaveText("Booking cancelled");
  const cents = Number(refund!.replace(/\D/g, ""));
  await expect.poll(() => provider!.calls.filter((c) => c.path === "/v1/refunds").map((c) => Number(c.form.get("amount")))).toContainEqual(cents);
});

test("a pay link the office mails is paid by card and shows as paid on return", async ({ page, request, server }) => {
  const o = await office(request, server);
  await cardOn(o, server.url);
  const open = await o.get("/payment-requests?status=open&limit=100");
  const due = open.items.find(
    (r: { amount_cents: number; expires_at?: string; charges: { residual_cents: number }[] }) =>
      r.amount_cents > 0 && r.charges.length > 0 && r.charges.every((c) => c.residual_cents > 0) && (!r.expires_at || Date.parse(r.expires_at) > Date.now() + 86_400_000),
  );
  expect(due, "an open demo request with something due").toBeTruthy();
  const seen = server.mails().length;
  const sent = await o.post(`/payment-requests/${due.id as string}/send`, { rotate: false }, due.version);
  const [link] = await linksFromMail(server, seen, /\/b\/demo\/pay\/[A-Z2-7]{52}/g);
  expect(link).toBe(new URL(sent.url as string).pathname);

  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${link!}?lang=en`);
  await expect(page.getByTestId("pay-status")).toContainText("You can pay online");
  await page.getByRole("button", { name: "Pay by card" }).click();
  await onCheckout(page);
  await expect(page.getByTestId("checkout-amount")).toHaveText(`${(due.amount_cents / 100).toFixed(2)} EUR`);
  await page.getByRole("button", { name: "Pay", exact: true }).click();
  await expect(page).toHaveURL(new RegExp(`${link!}/return`));
  await expect(page.getByTestId("pay-status")).toHaveText("Paid. Thank you!");
  await checkPage(page, "pay-paid");
  await expect.poll(async () => (await o.get(`/payment-requests/${due.id as string}`)).status).toBe("paid");
});

// The pages behind the links the demo marina mails, each opened from the mail the office's action
// wrote: a pay link, a quote accepted, a renewal accepted and one declined, a signature signed
// with the code from its mail, an unsubscribe; and a dead link that names the marina to call.
import { expect, type Page } from "@playwright/test";
import { checkPage, mailText } from "../../support/pages";
import { fileTest } from "../../support/server";
import { linksFromMail, office } from "./office";

const test = fileTest();
// Each walk waits for the mails its action sends, which a loaded machine delivers slowly.
test.describe.configure({ timeout: 240_000 });

const MAILED = (purpose: string) => new RegExp(`/b/demo/m/${purpose}/[0-9A-Z]{52}`, "g");

async function expectTitle(page: Page, h1: string, h2: string | RegExp) {
  await expect(page.getByRole("heading", { level: 1, name: h1 })).toBeVisible();
  await expect(page.getByRole("heading", { level: 2, name: h2 })).toBeVisible();
}

test("a pay link the office sends shows what is due and for what, in Italian and English", async ({ page, request, server }) => {
  const o = await office(request, server);
  const open = await o.get("/payment-requests?status=open&limit=100");
  const due = open.items.find(
    (r: { amount_cents: number; expires_at?: string; charges: { residual_cents: number }[] }) =>
      r.amount_cents > 0 && r.charges.length > 0 && r.charges.every((c) => c.residual_cents > 0) && (!r.expires_at || Date.parse(r.expires_at) > Date.now() + 86_400_000),
  );
  expect(due, "an open demo request with something due").toBeTruthy();
  const seen = server.mails().length;
  const sent = await o.post(`/payment-requests/${due.id as string}/send`, { rotate: false }, due.version);
  const link = new URL(sent.url as string).pathname;
  // The mail carries the very link the office was given.
  expect(await linksFromMail(server, seen, /\/b\/demo\/pay\/[A-Z2-7]{52}/g)).toContain(link);

  await page.goto(link);
  await expectTitle(page, "Pagamento", /^Da pagare: .*€/);
  const first = due.charges[0] as { number: string; description: string };
  await expect(page.getByRole("row", { name: new RegExp(first.number) })).toContainText(first.description);
  await expect(page.getByTestId("pay-status")).toContainText("Marina Demo");
  await checkPage(page, "pay-page-it");

  await page.goto(`${link}?lang=en`);
  await expectTitle(page, "Payment", /^Due: .*€/);
  await expect(page.getByRole("row", { name: new RegExp(first.number) })).toBeVisible();
  await checkPage(page, "pay-page");

  // Sent again with a new link: the old one is dead and says so.
  const again = await o.post(`/payment-requests/${due.id as string}/send`, { rotate: true }, sent.request.version);
  expect(new URL(again.url as string).pathname).not.toBe(link);
  await page.goto(`${link}?lang=en`);
  await expect(page.getByRole("alert")).toContainText("This link has expired, has already been used or does not exist. Call Marina Demo");
});

test("a mooring quote is accepted from its mailed link, and a transit quote sends the customer to the office", async ({ page, request, server }) => {
  const o = await office(request, server);
  // The demo's quotes are transit quotes: their link shows the offer, and the office confirms it.
  const drafts = await o.get("/quotes?status=draft&limit=1");
  const transit = await o.get(`/quotes/${drafts.items[0].id as string}`);
  let seen = server.mails().length;
  await o.post(`/quotes/${transit.id as string}/send`, undefined, transit.version);
  const [transitLink] = await linksFromMail(server, seen, MAILED("quote"));
  await page.goto(transitLink!);
  await expectTitle(page, "La tua pratica", `Preventivo ${transit.code as string}`);
  await expect(page.getByRole("radio").first()).toBeChecked();
  await checkPage(page, "link-quote-it");
  await page.getByRole("button", { name: "Accetto questa opzione" }).click();
  await expect(page.getByRole("alert")).toHaveText("Questo preventivo non si accetta online: chiama Marina Demo per confermarlo.");

  // A mooring for the stay of the demo's declined quote (its berth free again), made and sent
  // by the office.
  const declined = await o.get(`/quotes/${(await o.get("/quotes?status=declined&limit=1")).items[0].id as string}`);
  const placement = declined.options[0].placements[0];
  const starts = declined.starts_on as string;
  const made = await o.post("/quotes", {
    kind: "mooring",
    term: "period",
    customer_id: declined.customer.id,
    vessel_id: declined.vessel.id,
    starts_on: starts,
    ends_on: declined.ends_on,
    options: [
      {
        label: "Pontile",
        hold: true,
        placements: [{ resource_type: placement.resource_type, resource_id: placement.resource_id, first_night: placement.first_night, last_night: placement.last_night }],
      },
    ],
  });
  // The marina wants an identity document before a quote is accepted online, and this
  // customer's is withdrawn.
  for (const type of ["identity_card", "passport", "driving_licence"]) {
    for (const d of (await o.get(`/documents?customer_id=${declined.customer.id as string}&type=${type}&limit=100`)).items) await o.del(`/documents/${d.id as string}`, d.version);
  }
  const { version: settingsVersion, ...settings } = await o.get("/contract-settings");
  await o.put("/contract-settings", { ...settings, required_fields: ["identity_document"] }, settingsVersion);
  seen = server.mails().length;
  await o.post(`/quotes/${made.id as string}/send`, undefined, made.version);
  const [link] = await linksFromMail(server, seen, MAILED("quote"));
  await page.goto(`${link!}?lang=en`);
  await expectTitle(page, "Your request", `Quote ${made.code as string}`);
  await expect(page.getByRole("radio", { name: /^Pontile · / })).toBeChecked();
  await expect(page.getByRole("link", { name: "Open the document (PDF)" })).toHaveAttribute("href", /\/document$/);
  const needs = page.getByRole("region", { name: "Before you accept" });
  await expect(needs).toContainText("To accept online the marina needs: an identity document.");
  // Accepted without it: the server's refusal lands on the upload, and nothing is accepted.
  await page.getByRole("button", { name: "I accept this option" }).click();
  const upload = needs.getByRole("group", { name: "An identity document" });
  await expect(upload.getByText("Still missing: complete it before accepting.")).toBeVisible();
  await upload.getByLabel("Kind of document").selectOption("passport");
  await upload.locator('input[type="file"]').setInputFiles({ name: "passport.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4\n%%EOF\n") });
  await checkPage(page, "link-quote");
  await upload.getByRole("button", { name: "Upload" }).click();
  // The upload completes what was missing: the section goes and the quote can be accepted.
  await expect(needs).toHaveCount(0);
  await page.getByRole("button", { name: "I accept this option" }).click();
  await expect(page.getByRole("status")).toContainText(/^You accepted the quote: contract ORM-\d{4}-\d{4}\.$/);
  await checkPage(page, "link-quote-accepted");
  expect((await o.get(`/quotes/${made.id as string}`)).status).toBe("accepted");
});

test("a yard quote the office sends is read and accepted from its link", async ({ page, request, server }) => {
  const o = await office(request, server);
  const draft = (await o.get("/yard/quotes?status=draft&limit=1")).items[0];
  const seen = server.mails().length;
  await o.post(`/yard/quotes/${draft.id as string}/send`, {}, draft.version);
  const [link] = await linksFromMail(server, seen, MAILED("quote"));

  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${link!}?lang=en`);
  await expectTitle(page, "Your request", `Yard quote ${draft.number as string}`);
  const total = page.getByRole("row", { name: /^Total/ });
  await expect(total).toContainText(/€/);
  expect(Number((await total.textContent())!.replace(/\D/g, ""))).toBe(draft.totals.gross_cents);
  const accept = page.getByRole("button", { name: "I accept the quote" });
  // The conditions are agreed first.
  await expect(accept).toBeDisabled();
  await page.getByLabel("I accept the quote's conditions").check();
  await checkPage(page, "link-yard-quote");
  await accept.click();
  await expect(page.getByRole("status")).toHaveText(`You accepted quote ${draft.number as string}: the yard will contact you.`);
  await expect.poll(async () => (await o.get(`/yard/quotes/${draft.id as string}`)).status).toBe("accepted");
  // The link served its purpose: opened again it no longer offers the acceptance.
  await page.reload();
  await expect(page.getByRole("button", { name: "I accept the quote" })).toHaveCount(0);
});

test("renewal proposals are accepted and declined from their links", async ({ page, request, server }) => {
  const o = await office(request, server);
  const campaigns = await o.get("/renewal-campaigns");
  const campaign = campaigns.items[0].id as string;
  const proposals = (await o.get(`/renewal-campaigns/${campaign}/proposals?status=sent&limit=2`)).items;
  expect(proposals).toHaveLength(2);
  const seen = server.mails().length;
  for (const p of proposals) await o.post(`/renewal-proposals/${p.id as string}/send`, undefined, p.version);
  const links = await linksFromMail(server, seen, MAILED("renewal"), 2);

  // In Italian: the proposal with its early-payment total, accepted paying early.
  await page.goto(links[0]!);
  await expectTitle(page, "La tua pratica", "Rinnovo del contratto");
  await expect(page.getByTestId("renewal-total")).toHaveText(/€/);
  await checkPage(page, "link-renewal-it");
  const early = page.getByRole("radio", { name: /^In anticipo/ });
  if (await early.count()) await early.check();
  await page.getByRole("button", { name: "Accetto il rinnovo" }).click();
  await expect(page.getByRole("status")).toHaveText("Hai accettato il rinnovo. Grazie!");

  // In English: declined with a reason; opened again, the link says the proposal is closed.
  await page.goto(`${links[1]!}?lang=en`);
  await expectTitle(page, "Your request", "Contract renewal");
  await checkPage(page, "link-renewal");
  await page.getByLabel("Reason (optional)").fill("Vendo la barca");
  await page.getByRole("button", { name: "I do not renew" }).click();
  await expect(page.getByRole("status")).toHaveText("You declined the renewal. The marina takes note.");
  await checkPage(page, "link-renewal-declined");

  const decided = await Promise.all(proposals.map((p: { id: string }) => o.get(`/renewal-proposals/${p.id}`)));
  // The mails may go out in either order: one proposal accepted, the other declined.
  expect(decided.map((p) => p.status as string).sort()).toEqual(["accepted", "declined"]);
});

test("a signature is signed with the code its mail carries", async ({ page, request, server }) => {
  const o = await office(request, server);
  const pending = (await o.get("/signature-requests?status=sent&limit=20")).items.find(
    (r: { driver: string }) => r.driver === "otp",
  );
  expect(pending, "an otp signature request of the demo waiting for its signer").toBeTruthy();
  let seen = server.mails().length;
  await o.post(`/signature-requests/${pending.id as string}/remind`, {}, pending.version);
  const [link] = await linksFromMail(server, seen, MAILED("signature"));

  await page.goto(link!);
  await expect(page.getByRole("heading", { level: 2, name: /^Firma: / })).toBeVisible();
  await checkPage(page, "link-signature-it");

  await page.goto(`${link!}?lang=en`);
  await expect(page.getByRole("heading", { level: 2, name: /^Signature: / })).toBeVisible();
  await expect(page.getByRole("link", { name: "Read the document (PDF)" })).toBeVisible();
  await page.getByLabel("I confirm I am the signer and have read the document").check();
  seen = server.mails().length;
  await page.getByRole("button", { name: /^Send me the code/ }).click();
  let code = "";
  await expect
    .poll(
      () => {
        for (const m of server.mails().slice(seen)) code = /(?:Codice|Code): ([0-9]{6})/.exec(mailText(m))?.[1] ?? code;
        return code;
      },
      { timeout: 90_000 },
    )
    .toMatch(/^[0-9]{6}$/);
  await expect(page.getByText("Type the 6-digit code we sent you")).toBeVisible();
  await checkPage(page, "link-signature-code");
  await page.getByRole("textbox").first().click();
  await page.keyboard.type(code);
  await page.getByRole("button", { name: "Sign", exact: true }).click();
  await expect(page.getByRole("status")).toHaveText("You signed the document. A copy comes by e-mail.");
  await checkPage(page, "link-signature-signed");
});

test("an unsubscribe link from a marketing mail takes the customer off in one click", async ({ page, request, server }) => {
  const o = await office(request, server);
  const made = await o.post("/communications", {
    name: "Novità di stagione",
    subject: "Novità di stagione",
    body_md: "Gentile cliente, ecco le novità della stagione.",
    category: "promotional",
    channels: ["email"],
    audience: {},
  });
  const seen = server.mails().length;
  await o.post(`/communications/${made.id as string}/send`, {}, made.version);
  const links = await linksFromMail(server, seen, MAILED("unsubscribe"), 2);

  await page.goto(links[0]!);
  await expectTitle(page, "La tua pratica", "Cancellazione dalle comunicazioni");
  await checkPage(page, "link-unsubscribe-it");
  await page.getByRole("button", { name: "Cancellami" }).click();
  await expect(page.getByRole("status")).toHaveText("Fatto: non riceverai più comunicazioni commerciali da Marina Demo.");

  await page.goto(`${links[1]!}?lang=en`);
  await expectTitle(page, "Your request", "Unsubscribe");
  await page.getByRole("button", { name: "Unsubscribe me" }).click();
  await expect(page.getByRole("status")).toHaveText("Done: you will get no more marketing messages from Marina Demo.");
  await checkPage(page, "link-unsubscribe-done");
  // Opened again, the link remembers.
  await page.reload();
  await expect(page.getByRole("status")).toContainText("Marina Demo");
});

test("the customer portal opens from the link it mails and shows the customer's bookings and boats", async ({ page, request, server }) => {
  const o = await office(request, server);
  const booked = (await o.get("/online-bookings?status=confirmed&limit=1")).items[0];
  const contract = await o.get(`/contracts/${booked.contract_id as string}`);
  const customer = await o.get(`/customers/${(contract.customer_id ?? contract.customer.id) as string}`);
  const email = customer.emails[0].value as string;

  await page.goto("/b/demo/a?lang=en");
  await expectTitle(page, "Your customer area", "Sign in with a link");
  await page.getByLabel("E-mail").fill("not an address");
  await page.getByRole("button", { name: "Send me the link" }).click();
  await expect(page.getByText("Type a valid e-mail address.")).toBeVisible();
  await checkPage(page, "account-login");
  const seen = server.mails().length;
  await page.getByLabel("E-mail").fill(email);
  await page.getByRole("button", { name: "Send me the link" }).click();
  await expect(page.getByRole("status")).toHaveText("If the address is known to Marina Demo, the link is on its way: open it on this device.");
  const [link] = await linksFromMail(server, seen, /\/b\/demo\/a#t=[0-9A-Z]{52}/g);

  await page.goto(link!);
  const card = page.getByRole("article", { name: contract.code as string });
  await expect(card).toContainText("Prenotazione confermata");
  await expect(card.getByTestId("residual")).toHaveText(/€/);
  // The link's token leaves the address once used.
  await expect(page).toHaveURL(/\/b\/demo\/a$/);
  await expect(page.getByRole("region", { name: "Le tue barche" })).toContainText(/\d+(,\d+)? × \d+(,\d+)? m/);
  await checkPage(page, "account-it");

  // The session outlives a reload; the details show the arrival notes and what can be paid.
  await page.goto("/b/demo/a?lang=en");
  await expectTitle(page, "Your customer area", "Your bookings");
  await card.getByRole("button", { name: "Details" }).click();
  await expect(card.getByTestId("booking-details")).toContainText("On arrival");
  // One night fewer when the stay has two or more (one more may run into the berth's next
  // stay, as a yearly contract starting on the 1st of January): the server's price of the
  // change first, then the change.
  const day = (iso: string, n: number) => {
    const d = new Date(`${iso}T12:00:00Z`);
    d.setUTCDate(d.getUTCDate() + n);
    return d.toISOString().slice(0, 10);
  };
  const departure = (booked.departure as string) > day(booked.arrival as string, 1) ? day(booked.departure as string, -1) : day(booked.departure as string, 1);
  await card.getByLabel("New departure").fill(departure);
  await card.getByRole("button", { name: "See what it costs" }).click();
  await expect(card.getByTestId("change-preview")).toContainText(/^New total: .*€/);
  await checkPage(page, "account-details");
  await card.getByRole("button", { name: "Confirm the new dates" }).click();
  await expect(card.getByRole("status")).toContainText("Done: the booking now runs from");
  await expect.poll(async () => (await o.get(`/online-bookings?status=confirmed&limit=20`)).items.find((x: { contract_id: string }) => x.contract_id === booked.contract_id)?.departure).toBe(departure);
  await page.getByRole("button", { name: "Sign out" }).click();
  await expect(page.getByRole("heading", { level: 2, name: "Sign in with a link" })).toBeVisible();

  // The mail's link served once: opened again it asks for a new one.
  await page.goto(link!.replace("/b/demo/a", "/b/demo/a?lang=en"));
  await expect(page.getByRole("alert")).toHaveText("The sign-in link has expired or was already used: ask for a new one below.");
});

test("a dead link says so in the customer's language and names the marina", async ({ page }) => {
  const cases = [
    { path: "/b/demo/m/quote/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", says: "Questo link è scaduto, è già stato usato o non esiste. Chiama Marina Demo" },
    { path: "/b/demo/m/renewal/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ?lang=en", says: "This link has expired, has already been used or does not exist. Call Marina Demo" },
    { path: "/b/demo/pay/ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ?lang=en", says: "This link has expired, has already been used or does not exist. Call Marina Demo" },
  ];
  for (const c of cases) {
    await page.goto(c.path);
    await expect(page.getByRole("alert")).toContainText(c.says);
  }
  await checkPage(page, "link-dead");
});

// The accountant matches a bank transfer that came in unmatched across two charges, takes one
// match back, keeps part of a deposit, spends the freed money as the customer's credit and grants
// a goodwill credit; then changes the billing settings, the server's refusal landing on its field,
// and decides the final notices a reminder run held back.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

const euros = (cents: number) => new Intl.NumberFormat("it-IT", { style: "currency", currency: "EUR" }).format(cents / 100);

interface OpenCharge {
  id: string;
  number: string;
  due_on: string;
  residual_cents: number;
  customer?: { id: string; display_name?: string };
}

async function marinaBase(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return `/api/admin/v1/marinas/${(me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id}`;
}

test("an unmatched transfer is matched across two charges, a match reversed, a deposit partly kept, and credit used and granted", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const base = await marinaBase(page);
  const get = async (path: string) => (await page.request.get(`${base}${path}`)).json();
  const headers = async () => ({ "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() });

  // A customer with at least two charges still owed and no credit yet, their charges oldest due first.
  const withCredit = new Set(((await get("/credits?limit=200")).items as { customer: { id: string } }[]).map((r) => r.customer.id));
  const owed: OpenCharge[] = [];
  for (const s of ["open", "partially_paid"]) owed.push(...((await get(`/charges?payment_status=${s}&limit=200`)).items as OpenCharge[]));
  const byCustomer = new Map<string, OpenCharge[]>();
  for (const c of owed) if (c.customer && !withCredit.has(c.customer.id)) byCustomer.set(c.customer.id, [...(byCustomer.get(c.customer.id) ?? []), c]);
  const [customerId, charges] = [...byCustomer.entries()].find(([, cs]) => cs.length >= 2 && cs.every((c) => c.residual_cents > 1000))!;
  charges.sort((a, b) => a.due_on.localeCompare(b.due_on) || a.number.localeCompare(b.number));
  const [first, second] = [charges[0]!, charges[1]!];
  const name = first.customer!.display_name!;

  // The transfer came in without being matched: all of it is free.
  const amount = first.residual_cents + 1000;
  const rec = await page.request.post(`${base}/payments`, {
    headers: await headers(),
    data: { kind: "payment", customer_id: customerId, amount_cents: amount, method: "bank_transfer", received_on: "2026-12-28", reference: "BONIFICO 4411" },
  });
  expect(rec.status(), await rec.text()).toBe(201);
  const payment = (await rec.json()) as { id: string; number: string; unallocated_cents: number };
  expect(payment.unallocated_cents).toBe(amount);

  await page.goto("/admin/demo/billing?tab=payments&unallocated=true");
  await page.getByRole("button", { name: `Apri Pagamento ${payment.number}` }).click();
  await expect(page.getByRole("heading", { level: 1, name: `Pagamento ${payment.number}` })).toBeVisible();

  // The proposal fills the oldest charge and puts the rest on the next one.
  await page.getByRole("button", { name: "Imputa ad addebiti" }).click();
  const dialog = page.getByRole("dialog", { name: `Imputa ${payment.number}` });
  await expect(dialog.getByLabel(`Importo imputato a ${first.number}`)).toHaveValue(euros(first.residual_cents).replace(/\s*€/, ""));
  await expect(dialog.getByLabel(`Importo imputato a ${second.number}`)).toHaveValue("10,00");
  await expect(dialog.getByTestId("match-summary")).toContainText(euros(amount));
  await checkPage(page, "billing-match");
  await dialog.getByRole("button", { name: "Imputa", exact: true }).click();
  await expect(dialog).toBeHidden();

  const matched = await get(`/payments/${payment.id}`);
  expect(matched.unallocated_cents).toBe(0);
  expect((matched.matches as { charge_id: string; amount_cents: number }[]).map((m) => [m.charge_id, m.amount_cents])).toEqual([
    [first.id, first.residual_cents],
    [second.id, 1000],
  ]);
  const matches = page.getByRole("table", { name: "Imputazioni" });
  await expect(matches.getByRole("row")).toHaveCount(3);
  await expect(page.getByRole("table", { name: "Riepilogo IVA" })).toBeVisible();

  // The 10 € on the second charge is taken back: it is free on the payment and owed again.
  await page.getByRole("button", { name: `Storna l'imputazione a ${second.number}` }).click();
  const reverse = page.getByRole("dialog", { name: `Stornare l'imputazione a ${second.number}?` });
  await expect(reverse).toContainText("10,00 €");
  await reverse.getByRole("button", { name: "Storna l'imputazione" }).click();
  await expect(reverse).toBeHidden();
  await expect.poll(async () => (await get(`/payments/${payment.id}`)).unallocated_cents).toBe(1000);
  expect((await get(`/charges/${second.id}`)).residual_cents).toBe(second.residual_cents);
  await checkPage(page, "billing-payment-matched");

  // Part of a deposit is kept: the kept money pays a retention charge at once.
  const held0 = await page.request.post(`${base}/payments`, {
    headers: await headers(),
    data: { kind: "deposit", customer_id: customerId, amount_cents: 10000, method: "cash", received_on: "2026-12-28" },
  });
  expect(held0.status(), await held0.text()).toBe(201);
  const deposit = (await held0.json()) as { id: string; number: string; unallocated_cents: number };
  await page.goto(`/admin/demo/billing/payments/${deposit.id}`);
  await page.getByRole("button", { name: "Trattieni" }).click();
  const keep = page.getByRole("dialog", { name: `Trattieni dal deposito ${deposit.number}` });
  await keep.getByLabel("Importo").fill("20");
  await keep.getByLabel("Motivo").fill("Pulizia straordinaria del posto");
  await keep.getByRole("button", { name: "Trattieni" }).click();
  await expect(keep).toBeHidden();
  await expect.poll(async () => (await get(`/payments/${deposit.id}`)).unallocated_cents).toBe(deposit.unallocated_cents - 2000);
  const kept = (await get(`/charges?origin_type=deposit_retention&customer_id=${customerId}&limit=5`)).items as { total_cents: number }[];
  expect(kept.map((c) => c.total_cents)).toContain(2000);

  // The freed money is the customer's credit, and using it pays the second charge again.
  await page.goto("/admin/demo/billing?tab=credits");
  const credits = page.getByRole("table", { name: "Crediti dei clienti" });
  const row = credits.getByRole("row").filter({ hasText: name });
  await expect(row).toContainText("10,00 €");
  await checkPage(page, "billing-credits");
  await row.getByRole("button", { name: `Usa il credito di ${name}` }).click();
  await page.getByRole("dialog", { name: `Usare il credito di ${name}?` }).getByRole("button", { name: "Usa il credito" }).click();
  await expect(page.getByText(`Usati 10,00 € di credito di ${name}`)).toBeVisible();
  // What is left of the customer's row is the deposit, which is never spent on charges.
  await expect(row.getByRole("button", { name: `Usa il credito di ${name}` })).toHaveCount(0);
  await expect(row).toContainText("80,00 €");
  expect((await get(`/charges/${second.id}`)).residual_cents).toBe(second.residual_cents - 1000);

  // A goodwill credit: the reason is required, then the customer holds it.
  await page.getByRole("button", { name: "Concedi credito" }).click();
  const grant = page.getByRole("dialog", { name: "Concedi un credito" });
  await grant.getByRole("combobox", { name: "Cliente" }).fill(name.split(" ")[0]!);
  await page.getByRole("option", { name: new RegExp(name) }).first().click();
  await grant.getByLabel("Importo").fill("25");
  await grant.getByRole("button", { name: "Concedi credito" }).click();
  await expect(grant.getByText("Scrivi il motivo.")).toBeVisible();
  await grant.getByLabel("Motivo").fill("Disagio per lavori al pontile");
  await grant.getByRole("button", { name: "Concedi credito" }).click();
  await expect(grant).toBeHidden();
  await expect(credits.getByRole("row").filter({ hasText: name })).toContainText("25,00 €");
  expect((await get(`/customers/${customerId}/credits`)).credit_cents).toBe(2500);

});

test("the billing settings are saved, a refusal lands on its field, and the final notices a run held back are decided", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const base = await marinaBase(page);
  const get = async (path: string) => (await page.request.get(`${base}${path}`)).json();
  await page.goto("/admin/demo/billing?tab=settings");

  // The settings: a longer payment term is saved; a bridge driver without its device is refused
  // on the device's field and nothing changes.
  const due = page.getByRole("textbox", { name: "Giorni di pagamento" });
  await expect(due).toHaveValue("30");
  await due.fill("45");
  await page.getByRole("button", { name: "Salva impostazioni" }).first().click();
  await expect(page.getByText("Impostazioni di fatturazione salvate")).toBeVisible();
  const saved = await get("/billing-settings");
  expect(saved.default_due_days).toBe(45);
  await page.getByRole("combobox", { name: "Documenti fiscali" }).click();
  await page.getByRole("option", { name: "Ponte del desktop" }).click();
  await page.getByRole("button", { name: "Salva impostazioni" }).first().click();
  await expect(page.getByRole("textbox", { name: "Dispositivo ponte (id)" })).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByText("Campo obbligatorio")).toBeVisible();
  expect((await get("/billing-settings")).version).toBe(saved.version);
  await checkPage(page, "billing-settings");

  // The final notices the demo's run held back: one approved goes out, one dismissed does not.
  const run = (await get("/reminder-runs")).items[0] as { id: string; run_on: string };
  const held = ((await get(`/reminder-runs/${run.id}?limit=200`)).items as { id: string; status: string; charge_number: string }[]).filter((i) => i.status === "awaiting_approval");
  expect(held.length).toBeGreaterThanOrEqual(2);
  await page.getByRole("tab", { name: "Solleciti" }).click();
  await page.getByRole("table", { name: "Giri di solleciti" }).getByRole("button").first().click();
  const review = page.getByRole("dialog", { name: /^Giro di solleciti del/ });
  await expect(review).toContainText(`${held.length} solleciti aspettano la tua approvazione`);
  await checkPage(page, "billing-reminder-run");
  await review.getByRole("button", { name: `Approva il sollecito di ${held[0]!.charge_number}` }).click();
  await expect(review.getByRole("button", { name: `Approva il sollecito di ${held[0]!.charge_number}` })).toHaveCount(0);
  await review.getByRole("button", { name: `Scarta il sollecito di ${held[1]!.charge_number}` }).click();
  await expect(review).toContainText(`${held.length - 2 === 1 ? "1 sollecito aspetta" : `${held.length - 2} solleciti aspettano`}`);
  const decided = new Map(((await get(`/reminder-runs/${run.id}?limit=200`)).items as { id: string; status: string }[]).map((i) => [i.id, i.status]));
  expect(["sent", "skipped_no_email", "skipped_paid"]).toContain(decided.get(held[0]!.id));
  expect(decided.get(held[1]!.id)).toBe("dismissed");
});

// A promotional communication composed, previewed and sent: it reaches only the customers who
// agreed to marketing, the list shows it sent and its messages say who was left out. A draft
// narrowed to mooring customers, scheduled for later, is cancelled before it goes.
import { expect } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

test("a communication is previewed with its audience and sent only to consenting customers", async ({ page, server }) => {
  await page.goto(`/admin/login?redirect=${encodeURIComponent("/admin/demo/reports/communications")}`);
  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Comunicazioni ai clienti" })).toBeVisible();
  await expect(page.getByRole("table", { name: "Comunicazioni ai clienti" })).toContainText("Offerta rimessaggio");
  await checkPage(page, "communications");

  await page.getByRole("button", { name: "Nuova comunicazione" }).first().click();
  const dialog = page.getByRole("dialog", { name: "Nuova comunicazione" });
  // The required fields say so before anything is sent.
  await dialog.getByRole("button", { name: "Salva la bozza" }).click();
  await expect(dialog.getByText("Obbligatorio").first()).toBeVisible();
  await dialog.getByLabel(/^Nome/).fill("Regata di primavera");
  await dialog.getByRole("combobox", { name: /^Categoria/ }).click();
  await page.getByRole("option", { name: "Promozionale" }).click();
  await dialog.getByLabel(/^Oggetto/).fill("Regata di primavera 2027");
  await dialog.getByLabel(/^Testo/).fill("Gentile {{customer.display_name}},\n\nla regata di primavera parte il 12 aprile.");
  await dialog.getByRole("button", { name: "Salva la bozza" }).click();
  await expect(page).toHaveURL(/open=[0-9a-f-]{36}/);

  const drawer = page.getByRole("dialog", { name: "Comunicazione" });
  await expect(drawer.getByTestId("comms-sample-subject")).toHaveText("Regata di primavera 2027");
  const id = new URL(page.url()).searchParams.get("open")!;
  const me = (await (await page.request.get("/api/admin/v1/auth/me")).json()) as { marinas: { id: string }[] };
  const base = `/api/admin/v1/marinas/${me.marinas[0]!.id}/communications/${id}`;
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const preview = (await (await page.request.post(`${base}/preview`, { headers: { "X-CSRF-Token": csrf }, data: {} })).json()) as {
    recipients: { count: number; skipped_no_consent: number; skipped_no_email: number };
  };
  const receiving = preview.recipients.count - preview.recipients.skipped_no_consent - preview.recipients.skipped_no_email;
  expect(receiving).toBeGreaterThan(0);
  expect(preview.recipients.skipped_no_consent).toBeGreaterThan(0);
  const audience = drawer.getByTestId("comms-audience");
  await expect(audience).toContainText(`Riceveranno${receiving}`);
  await expect(audience).toContainText(`Esclusi senza consenso${new Intl.NumberFormat("it").format(preview.recipients.skipped_no_consent)}`);
  await checkPage(page, "communication-draft");

  await drawer.getByRole("button", { name: "Invia" }).click();
  const confirm = page.getByRole("dialog", { name: "Inviare la comunicazione?" });
  await expect(confirm).toContainText(`${receiving} clienti`);
  await confirm.getByRole("button", { name: `Invia a ${receiving} clienti` }).click();
  await expect(drawer.getByText(/^(Programmata|In invio|Inviata)$/)).toBeVisible({ timeout: 30_000 });

  // The mails go out through the queue: one per consenting recipient, none to the others.
  const ours = () => server.mails().filter((m) => m.includes("Regata di primavera 2027"));
  await expect.poll(() => ours().length, { timeout: 60_000 }).toBe(receiving);
  // Each consenting customer once; the server's recipients say the others were left out for consent.
  const to = new Set(ours().map((m) => /^To:\s*(.+)$/im.exec(m)?.[1]?.trim() ?? ""));
  expect(to.size).toBe(receiving);
  let skipped = 0;
  for (let cursor: string | null = ""; cursor !== null; ) {
    const pageOf = (await (
      await page.request.get(`${base}/recipients?status=skipped_no_consent&limit=100${cursor ? `&cursor=${encodeURIComponent(cursor)}` : ""}`)
    ).json()) as { items: unknown[]; next_cursor: string | null };
    skipped += pageOf.items.length;
    cursor = pageOf.next_cursor;
  }
  expect(skipped).toBe(preview.recipients.skipped_no_consent);
  await expect(drawer.getByText("Inviata", { exact: true })).toBeVisible({ timeout: 30_000 });
  // Its messages, one per customer of the audience, filtered to those left out for consent.
  const messages = drawer.getByRole("table", { name: "Messaggi" });
  await expect(messages.getByRole("row").nth(1)).toBeVisible();
  await drawer.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "Escluso, senza consenso" }).click();
  await expect(messages.getByRole("row")).toHaveCount(Math.min(skipped, 50) + 1);
  await expect(messages.getByRole("row").nth(1)).toContainText("Escluso, senza consenso");
  await expect(drawer.getByRole("link", { name: "Esporta CSV" })).toHaveAttribute("href", `${base}/recipients?format=csv&status=skipped_no_consent`);
  await checkPage(page, "communication-messages");
  // A customer who received it finds it among the messages on their record.
  const got = (await (await page.request.get(`${base}/recipients?status=queued&limit=1`)).json()) as { items: { customer: { id: string } }[] };
  const customer = got.items[0]!.customer.id;
  const theirs = (await (await page.request.get(`/api/admin/v1/marinas/${me.marinas[0]!.id}/customers/${customer}/messages?limit=50`)).json()) as { items: unknown[] };
  expect(theirs.items.length).toBeGreaterThan(0);
  await page.goto(`/admin/demo/registry/customers/${customer}?tab=messages`);
  const record = page.getByRole("table", { name: "Messaggi inviati al cliente" });
  await expect(record.getByRole("row")).toHaveCount(theirs.items.length + 1);
  await checkPage(page, "customer-messages");
  await page.goBack();
  await page.keyboard.press("Escape");
  await expect(page.getByRole("table", { name: "Comunicazioni ai clienti" })).toContainText("Regata di primavera");
});

test("a draft is narrowed to an audience, scheduled for tomorrow, then cancelled before it goes", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const me = (await (await page.request.get("/api/admin/v1/auth/me")).json()) as { marinas: { id: string }[] };
  const marina = me.marinas[0]!.id;
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const made = await page.request.post(`/api/admin/v1/marinas/${marina}/communications`, {
    headers: { "X-CSRF-Token": csrf, "Idempotency-Key": crypto.randomUUID() },
    data: { name: "Lavori al pontile", category: "service", channels: ["email"], subject: "Lavori al pontile B", body_md: "Gentile {{customer.display_name}}, domani lavori al pontile B." },
  });
  expect(made.ok()).toBeTruthy();
  const id = ((await made.json()) as { id: string }).id;
  await page.goto(`/admin/demo/reports/communications?open=${id}`);
  const drawer = page.getByRole("dialog", { name: "Comunicazione" });
  await expect(drawer.getByTestId("comms-sample-subject")).toHaveText("Lavori al pontile B");
  // The draft narrowed to mooring customers: the audience the preview counts follows.
  await drawer.getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica Lavori al pontile" });
  await edit.getByRole("combobox", { name: "Con contratti di tipo" }).click({ force: true });
  await page.getByRole("option", { name: "Ormeggio" }).click();
  await page.keyboard.press("Escape");
  await checkPage(page, "communication-edit");
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit).toBeHidden();
  const narrowed = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/communications/${id}`)).json()) as { audience: Record<string, unknown> };
  expect(narrowed.audience).toEqual({ contract_kinds: ["mooring"] });
  const preview = (await (await page.request.post(`/api/admin/v1/marinas/${marina}/communications/${id}/preview`, { headers: { "X-CSRF-Token": csrf }, data: {} })).json()) as { recipients: { count: number } };
  await expect(drawer.getByTestId("comms-audience")).toContainText(`Pubblico scelto${new Intl.NumberFormat("it").format(preview.recipients.count)}`);
  // A moment past is refused by the form; tomorrow at nine is taken.
  const at = drawer.getByLabel("Programma per");
  await at.fill("2020-01-01T09:00");
  await drawer.getByRole("button", { name: "Programma l'invio" }).click();
  await expect(drawer.getByText("Scegli un momento a venire.")).toBeVisible();
  const tomorrow = new Date(Date.now() + 36 * 3600_000);
  const local = `${tomorrow.getFullYear()}-${String(tomorrow.getMonth() + 1).padStart(2, "0")}-${String(tomorrow.getDate()).padStart(2, "0")}T09:00`;
  await at.fill(local);
  await drawer.getByRole("button", { name: "Programma l'invio" }).click();
  await expect(drawer.getByText("Programmata", { exact: true })).toBeVisible();
  await expect(drawer.getByTestId("comms-scheduled")).toContainText("09:00");
  const scheduled = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/communications/${id}`)).json()) as { status: string; scheduled_at: string };
  expect(scheduled.status).toBe("scheduled");
  // The time typed is the office's own, in the browser's zone.
  expect(Date.parse(scheduled.scheduled_at)).toBe(await page.evaluate((l) => new Date(l).getTime(), local));
  await checkPage(page, "communication-scheduled");

  // Cancelling asks first and says the sending will not go out.
  await drawer.getByRole("button", { name: "Annulla la comunicazione" }).click();
  const ask = page.getByRole("dialog", { name: "Annullare la comunicazione?" });
  await expect(ask).toContainText("L'invio programmato non parte");
  await ask.getByRole("button", { name: "Annulla la comunicazione" }).click();
  await expect(drawer.getByText("Annullata", { exact: true })).toBeVisible();
  await expect(drawer.getByRole("button", { name: "Annulla la comunicazione" })).toHaveCount(0);
  const after = (await (await page.request.get(`/api/admin/v1/marinas/${marina}/communications/${id}`)).json()) as { status: string };
  expect(after.status).toBe("cancelled");
  expect(server.mails().filter((m) => m.includes("Lavori al pontile B"))).toHaveLength(0);
});

test("an audience made of a berth group, a pier and customers picked by hand, counted as the server counts it", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const me = (await (await page.request.get("/api/admin/v1/auth/me")).json()) as { marinas: { id: string; slug: string }[] };
  const marina = me.marinas.find((m) => m.slug === "demo")!.id;
  const api = `/api/admin/v1/marinas/${marina}`;
  const csrf = (await page.context().cookies()).find((c) => c.name === "vorlo_csrf")!.value;
  const group = ((await (await page.request.get(`${api}/berth-groups`)).json()).items as { id: string; code: string; name: { it: string } }[]).find((g) => g.code === "PONT-A")!;
  expect(group, "the demo has the berth group of pier A").toBeDefined();
  const water = ((await (await page.request.get(`${api}/maps`)).json()).items as { id: string; kind: string }[]).find((m) => m.kind === "water")!;
  const pier = ((await (await page.request.get(`${api}/maps/${water.id}`)).json()).structures as { id: string; code: string; kind: string; name?: string }[]).find((s) => s.kind === "pier" && s.code === "A" && !s.name)!;
  expect(pier, "the demo's water area has pier A").toBeDefined();
  const customers = ((await (await page.request.get(`${api}/customers?limit=2`)).json()).items as { id: string; display_name: string }[]).slice(0, 2);
  expect(customers).toHaveLength(2);
  const made = await page.request.post(`${api}/communications`, {
    headers: { "X-CSRF-Token": csrf, "Idempotency-Key": crypto.randomUUID() },
    data: { name: "Lavori al pontile A", category: "service", channels: ["email"], subject: "Lavori al pontile A", body_md: "Gentile {{customer.display_name}}, domani lavori al pontile A." },
  });
  expect(made.ok()).toBeTruthy();
  const id = ((await made.json()) as { id: string }).id;
  const counted = async () =>
    ((await (await page.request.post(`${api}/communications/${id}/preview`, { headers: { "X-CSRF-Token": csrf }, data: {} })).json()) as { recipients: { count: number } }).recipients.count;
  const shown = (n: number) => `Pubblico scelto${new Intl.NumberFormat("it").format(n)}`;

  await page.goto(`/admin/demo/reports/communications?open=${id}`);
  const drawer = page.getByRole("dialog", { name: "Comunicazione" });
  await expect(drawer.getByTestId("comms-sample-subject")).toHaveText("Lavori al pontile A");
  const everyone = await counted();
  await expect(drawer.getByTestId("comms-audience")).toContainText(shown(everyone));

  // The berth group and the pier, then two customers picked by name; one picked twice counts once.
  await drawer.getByRole("button", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica Lavori al pontile A" });
  await edit.getByRole("combobox", { name: "Gruppi di posti" }).click({ force: true });
  await page.getByRole("option", { name: `PONT-A · ${group.name.it}` }).click();
  await page.keyboard.press("Escape");
  await edit.getByRole("combobox", { name: "Pontili e banchine" }).click({ force: true });
  await page.getByRole("option", { name: "Pontile A", exact: true }).click();
  await page.keyboard.press("Escape");
  const picker = () => edit.getByRole("combobox", { name: "Aggiungi un cliente" });
  for (const c of [...customers, customers[0]!]) {
    await picker().fill(c.display_name.split(" ")[0]!);
    await page.getByRole("option", { name: c.display_name, exact: true }).click();
  }
  const picked = edit.getByRole("list", { name: "2 clienti scelti" });
  await expect(picked.getByRole("listitem")).toHaveText(customers.map((c) => c.display_name));
  await checkPage(page, "communication-audience");
  // One taken out again before saving.
  await picked.getByRole("button", { name: `Togli ${customers[1]!.display_name}` }).click();
  await expect(edit.getByRole("list", { name: "1 cliente scelto" })).toBeVisible();
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit).toBeHidden();
  const stored = (await (await page.request.get(`${api}/communications/${id}`)).json()) as { audience: Record<string, unknown> };
  expect(stored.audience).toEqual({ groups: [group.id], structures: [pier.id], customer_ids: [customers[0]!.id] });
  // The count shown is the server's for the saved audience.
  await expect(drawer.getByTestId("comms-audience")).toContainText(shown(await counted()));

  // Read back into the form: the choices and the picked customer by name.
  await drawer.getByRole("button", { name: "Modifica" }).click();
  await expect(edit.getByRole("list", { name: "1 cliente scelto" }).getByRole("listitem")).toHaveText([customers[0]!.display_name]);
  await edit.getByRole("button", { name: `Togli ${customers[0]!.display_name}` }).click();
  await edit.getByRole("button", { name: "Salva le modifiche" }).click();
  await expect(edit).toBeHidden();
  const widened = (await (await page.request.get(`${api}/communications/${id}`)).json()) as { audience: Record<string, unknown> };
  expect(widened.audience).toEqual({ groups: [group.id], structures: [pier.id] });
  await expect(drawer.getByTestId("comms-audience")).toContainText(shown(await counted()));
});

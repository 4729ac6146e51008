// The owner sets up online booking: the rules the booking flow applies (refused ones back on
// their fields, nothing saved), a saved change that the server stores as shown, a stale save
// offered a reload, the booking switch and the sites that embed it, and the online quotas.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

async function marinaId(page: Page): Promise<string> {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  return me.marinas.find((m: { slug: string }) => m.slug === "demo").id as string;
}

async function pick(page: Page, label: string, option: string): Promise<void> {
  await page.getByRole("combobox", { name: label, exact: true }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

test("the owner sets the online booking rules, and what is refused stays on its field", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const id = await marinaId(page);
  const settingsUrl = `/api/admin/v1/marinas/${id}/online-booking/settings`;
  await page.goto("/admin/demo/settings/online");
  await expect(page.getByRole("heading", { level: 1, name: "Impostazioni" })).toBeVisible();
  await expect(page).toHaveTitle("Prenotazione online · Impostazioni · Marina Demo · vorlo");
  const sections = page.getByRole("navigation", { name: "Sezioni delle impostazioni" });
  await expect(sections.getByRole("link", { name: "Prenotazione online" })).toHaveAttribute("aria-current", "page");

  // The demo's settings as stored: shares in percent, the three default tiers, the arrival info.
  await expect(page.getByLabel("Acconto (% del soggiorno)")).toHaveValue("30 %");
  await expect(page.getByLabel("Giorni prima, fascia 2")).toHaveValue("2");
  await expect(page.getByLabel("Rimborso, fascia 2")).toHaveValue("50 %");
  await expect(page.getByLabel("Canale VHF")).toHaveValue("9");
  await expect(page.getByTestId("online-state")).toHaveText("Aperta");
  await checkPage(page, "settings-online");

  // Rules the server refuses come back on their fields, in words; nothing is stored.
  await page.getByLabel("Notti minime").fill("5");
  await page.getByLabel("Notti massime").fill("3");
  await page.getByLabel("Rimborso, fascia 3").fill("80");
  await page.getByLabel("Arrivi fino alle").fill("11:00");
  const save = page.getByRole("form", { name: "Regole della prenotazione online" }).getByRole("button", { name: "Salva" });
  await save.click();
  await expect(page.getByLabel("Notti massime")).toHaveAttribute("aria-invalid", "true");
  for (const text of [
    "Non può essere meno delle notti minime",
    "Il rimborso non può salire avvicinandosi all'arrivo",
    "Non può essere prima dell'inizio degli arrivi",
  ]) {
    await expect(page.getByText(text, { exact: true })).toBeVisible();
  }
  expect((await (await page.request.get(settingsUrl)).json()).version).toBe(1);
  await page.getByRole("form", { name: "Regole della prenotazione online" }).getByRole("button", { name: "Annulla le modifiche" }).click();
  await expect(page.getByLabel("Notti massime")).toHaveValue("30");

  // A tier left half filled is marked before anything is sent.
  await page.getByRole("button", { name: "Aggiungi una fascia" }).click();
  await page.getByLabel("Giorni prima, fascia 4").fill("1");
  await save.click();
  await expect(page.getByLabel("Rimborso, fascia 4")).toHaveAttribute("aria-invalid", "true");

  // A sound change is stored exactly as shown: percent as basis points, metres as centimetres,
  // the new tier in its place by days.
  await page.getByLabel("Rimborso, fascia 4").fill("20");
  await pick(page, "Pagamento online", "Intero importo");
  await page.getByLabel("lunedì").check();
  await page.getByLabel("Imbarcazioni più lunghe di").fill("15.5");
  await page.getByRole("combobox", { name: "Posti di questi gruppi" }).click();
  await page.getByRole("option", { name: "PONT-C · Pontile C" }).click();
  await page.keyboard.press("Escape");
  await page.getByLabel("Documento d'identità").check();
  await page.getByLabel("Istruzioni per l'arrivo (inglese)").fill("");
  await save.click();
  await expect(page.getByText("Modifiche salvate")).toBeVisible();
  const stored = await (await page.request.get(settingsUrl)).json();
  expect(stored).toMatchObject({
    version: 2,
    payment_mode: "full",
    deposit_bp: 3000,
    rules: { closed_weekdays: [1], min_nights: 1, max_nights: 30 },
    cancellation_tiers: [
      { min_days_before: 7, refund_bp: 10000 },
      { min_days_before: 2, refund_bp: 5000 },
      { min_days_before: 1, refund_bp: 2000 },
      { min_days_before: 0, refund_bp: 0 },
    ],
    approval: { always: false, loa_over_cm: 1550, hold_hours: 48 },
    required_fields: { documents: ["identity_card"], phone: true },
  });
  expect(stored.approval.group_ids).toHaveLength(1);
  expect(stored.arrival_info.text).toEqual({ it: expect.stringContaining("canale 9") });
  await page.reload();
  await expect(page.getByLabel("Giorni prima, fascia 3")).toHaveValue("1");
  await expect(page.getByLabel("Imbarcazioni più lunghe di")).toHaveValue("15.5 m");

  // Another desk saves meanwhile: this desk's save is offered a reload, which shows theirs.
  // The settings as a client sends them: without the members the server answers but never takes.
  const input = Object.fromEntries(
    Object.entries(stored).filter(([k]) => !["booking_enabled", "embed_origins", "saved", "version"].includes(k)),
  );
  const other = await page.request.put(settingsUrl, {
    headers: { "X-CSRF-Token": await csrf(page), "If-Match": `"${stored.version}"` },
    data: { ...input, max_live_holds: 20 },
  });
  expect(other.status(), await other.text()).toBe(200);
  await page.getByLabel("Tempo per decidere (ore)").fill("24");
  await save.click();
  const conflict = page.getByRole("dialog", { name: "Qualcun altro ha modificato questo dato" });
  await expect(conflict).toBeVisible();
  await conflict.getByRole("button", { name: "Ricarica" }).click();
  await expect(page.getByLabel("Prenotazioni in attesa al massimo")).toHaveValue("20");
  await expect(page.getByLabel("Tempo per decidere (ore)")).toHaveValue("48");
});

test("the owner closes online booking, names the embedding site and caps a pontoon's online share", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const id = await marinaId(page);
  await page.goto("/admin/demo/settings/online");

  const channel = page.getByRole("form", { name: "Prenotazione online", exact: true });
  await page.getByLabel("Prenotazione online attiva").uncheck();
  const origins = page.getByRole("combobox", { name: "Siti che possono incorporare la prenotazione" });
  await origins.fill("https://www.marinademo.it");
  await origins.press("Enter");
  await channel.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Modifiche salvate")).toBeVisible();
  await expect(page.getByTestId("online-state")).toHaveText("Chiusa");
  const marina = await (await page.request.get(`/api/admin/v1/marinas/${id}`)).json();
  expect(marina.booking_enabled).toBe(false);
  expect(marina.allowed_embed_origins).toEqual(["https://www.marinademo.it"]);

  // Quotas: a share above 100 % is stopped here; a count is stored for its group alone.
  const quotas = page.getByRole("table", { name: "Quote online" });
  await expect(quotas.getByRole("row")).toHaveCount(9);
  await pick(page, "Limite di PONT-A · Pontile A", "Percentuale");
  await page.getByLabel("Valore di PONT-A · Pontile A").fill("150");
  const saveQuotas = page.getByRole("form", { name: "Quote online" }).getByRole("button", { name: "Salva" });
  await saveQuotas.click();
  await expect(page.getByText("Tra 0 e 100")).toBeVisible();
  await pick(page, "Limite di PONT-A · Pontile A", "Numero di posti");
  await page.getByLabel("Valore di PONT-A · Pontile A").fill("12");
  await pick(page, "Limite di PONT-C · Pontile C", "Nessun limite");
  await saveQuotas.click();
  await expect(page.getByRole("form", { name: "Quote online" }).getByText("Ci sono modifiche non salvate.")).toHaveCount(0);
  const byCode = async () => {
    const res = await page.request.get(`/api/admin/v1/marinas/${id}/online-booking/quotas`);
    const items = (await res.json()).items as { group_code: string; kind: string; value: number }[];
    return Object.fromEntries(items.map((q) => [q.group_code, [q.kind, q.value]]));
  };
  expect(await byCode()).toMatchObject({ "PONT-A": ["count", 12], "PONT-B": ["none", 0], "PONT-C": ["none", 0] });

  // A guest text is never changed in place: publishing makes the next version, kept beside the first.
  await page.getByRole("radiogroup", { name: "Testo" }).getByText("Privacy", { exact: true }).click();
  const privacy = page.getByRole("form", { name: "Privacy" });
  await expect(privacy.getByTestId("text-current")).toContainText("versione 1");
  const italian = privacy.getByLabel("Privacy (italiano)");
  await italian.fill("");
  await privacy.getByRole("button", { name: "Pubblica una nuova versione" }).click();
  await expect(italian).toHaveAttribute("aria-invalid", "true");
  await italian.fill("Informativa privacy aggiornata: i dati servono solo a gestire l'ormeggio.");
  await privacy.getByRole("button", { name: "Pubblica una nuova versione" }).click();
  await expect(page.getByText("Privacy: pubblicata la versione 2")).toBeVisible();
  await expect(privacy.getByTestId("text-current")).toContainText("versione 2");
  await expect(page.getByRole("table", { name: "Versioni di Privacy" }).getByRole("row")).toHaveCount(3);
  const texts = (await (await page.request.get(`/api/admin/v1/marinas/${id}/online-booking/texts?kind=privacy`)).json()).items as {
    version: number;
    texts: { it: string; en?: string };
  }[];
  expect(texts.map((x) => x.version).sort()).toEqual([1, 2]);
  expect(texts.find((x) => x.version === 2)?.texts.it).toMatch(/^Informativa privacy aggiornata/);
  expect(texts.find((x) => x.version === 2)?.texts.en).toMatch(/^Privacy notice/);
  await checkPage(page, "settings-online-closed");
});

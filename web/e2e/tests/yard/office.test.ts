// The yard's formula catalogue, as the yard manager keeps it: a job variable and a derived one made
// (the server's refusals on their fields and the issues of an expression in the dialog), one
// changed, one deleted and one refused because the catalogue still reads it; a band table made
// with its rows, refused out of order, then changed; and an item's yard settings saved with its
// formulas, a test case that the formula does not meet refused first. Then the people: a yard
// employee's trades and absences, a lift's operators, and time entries corrected and voided; an open
// work order's tasks edited and deleted, one with hours on it kept; a work order opened by hand.
import { expect, type Page } from "@playwright/test";
import { checkPage, csrf, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

type Variable = { id?: string; name: string; source: string; kind: string; unit: string; expression?: string; min_milli?: number; max_milli?: number; default_milli?: number; version?: number };

async function yardApi(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${(me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id}/yard`;
  const at = async (url: string) => {
    const r = await page.request.get(url);
    expect(r.status(), `${url}: ${await r.text()}`).toBe(200);
    return r.json();
  };
  const get = (path: string) => at(`${base}${path}`);
  /** A read beside the yard's own paths, under the marina. */
  const marina = (path: string) => at(`${base.replace(/\/yard$/, "")}${path}`);
  const headers = { "X-CSRF-Token": await csrf(page) };
  return { base, get, marina, headers };
}

test("formula variables and band tables made, changed and refused; an item's yard settings saved with its test case", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  const vars = (await api.get("/formula-variables")).items as (Variable & { builtin: boolean })[];
  const stored = vars.filter((v) => !v.builtin);
  // A stored variable that the catalogue reads (a package or an item formula names it).
  const pkgs = (await api.get("/work-packages?limit=100")).items as { id: string }[];
  const lines = (await Promise.all(pkgs.map((p) => api.get(`/work-packages/${p.id}`)))).flatMap((p: { content: { lines: { qty_formula: string; price_formula: string }[]; job_vars?: string[] } }) => [
    ...p.content.lines.flatMap((l) => [l.qty_formula, l.price_formula]),
    ...(p.content.job_vars ?? []),
  ]);
  const used = stored.find((v) => lines.some((f) => new RegExp(`\\b${v.name}\\b`).test(f)))!;
  expect(used, "a stored variable that a package reads").toBeDefined();

  await page.goto("/admin/demo/yard?tab=catalogue");
  await page.getByRole("button", { name: "Variabili e tabelle delle formule" }).click();
  const list = page.getByRole("table", { name: "Variabili" });
  await expect(list.getByTestId("variable-row")).toHaveCount(vars.length);

  // A job variable: a built-in's name refused by the server, a default beyond the maximum too.
  await page.getByRole("button", { name: "Nuova variabile" }).click();
  const dlg = page.getByRole("dialog", { name: "Nuova variabile" });
  await dlg.getByRole("textbox", { name: "Nome" }).fill("loa");
  await dlg.getByRole("textbox", { name: "Etichetta (italiano)" }).fill("Puntelli");
  await dlg.getByRole("textbox", { name: "Minimo" }).fill("2");
  await dlg.getByRole("textbox", { name: "Massimo" }).fill("10");
  await dlg.getByRole("textbox", { name: "Valore proposto" }).fill("12");
  await dlg.getByRole("button", { name: "Salva" }).click();
  await expect(dlg.getByRole("textbox", { name: "Nome" })).toHaveAttribute("aria-invalid", "true");
  await expect(dlg.getByRole("textbox", { name: "Valore proposto" })).toHaveAttribute("aria-invalid", "true");
  await dlg.getByRole("textbox", { name: "Nome" }).fill("stands");
  await dlg.getByRole("textbox", { name: "Valore proposto" }).fill("4");
  await dlg.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Variabile stands salvata")).toBeVisible();
  await expect(list.getByRole("row").filter({ hasText: "stands" })).toContainText("2 – 10 · proposto 4");

  // A derived variable may not read a job variable: the server's issue shows in the dialog.
  await page.getByRole("button", { name: "Nuova variabile" }).click();
  await dlg.getByRole("textbox", { name: "Nome" }).fill("perimeter");
  await dlg.getByRole("combobox", { name: "Origine" }).click();
  await page.getByRole("option", { name: "Derivata" }).click();
  await dlg.getByRole("textbox", { name: "Espressione" }).fill("loa * 2 + stands");
  await dlg.getByRole("button", { name: "Salva" }).click();
  await expect(dlg.getByTestId("formula-issue")).toContainText("stands");
  await dlg.getByRole("textbox", { name: "Espressione" }).fill("loa * 2 + beam * 2");
  await checkPage(page, "yard-variable");
  await dlg.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Variabile perimeter salvata")).toBeVisible();
  await expect(list.getByRole("row").filter({ hasText: "perimeter" })).toContainText("loa * 2 + beam * 2");

  // The job variable's maximum lowered; the derived one deleted; the one a package reads refused.
  await list.getByRole("button", { name: "Modifica la variabile stands" }).click();
  const edit = page.getByRole("dialog", { name: "Variabile stands" });
  await expect(edit.getByRole("textbox", { name: "Nome" })).toBeDisabled();
  await edit.getByRole("textbox", { name: "Massimo" }).fill("8");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit).toBeHidden();
  let now = (await api.get("/formula-variables")).items as Variable[];
  expect(now.find((v) => v.name === "stands")).toMatchObject({ source: "job", kind: "number", min_milli: 2000, max_milli: 8000, default_milli: 4000, version: 2 });
  await list.getByRole("button", { name: "Elimina la variabile perimeter" }).click();
  await page.getByRole("dialog", { name: "Eliminare la variabile perimeter?" }).getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Variabile perimeter eliminata")).toBeVisible();
  await list.getByRole("button", { name: `Elimina la variabile ${used.name}` }).click();
  await page.getByRole("dialog", { name: `Eliminare la variabile ${used.name}?` }).getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText(`${used.name} è ancora in uso`)).toBeVisible();
  now = (await api.get("/formula-variables")).items as Variable[];
  expect(now.map((v) => v.name)).toEqual(expect.arrayContaining([used.name, "stands"]));
  expect(now.map((v) => v.name)).not.toContain("perimeter");

  // A band table: limits out of order refused on the rows, then made and one value changed.
  await page.getByRole("button", { name: "Nuova tabella" }).click();
  const tb = page.getByRole("dialog", { name: "Nuova tabella" });
  await tb.getByRole("textbox", { name: "Nome" }).fill("haul_rate");
  await tb.getByRole("textbox", { name: "Limite dello scaglione 1" }).fill("15");
  await tb.getByRole("textbox", { name: "Valore dello scaglione 1" }).fill("450");
  for (const [n, upTo, value] of [
    [2, "10", "300"],
    [3, "", "600"],
  ] as const) {
    await tb.getByRole("button", { name: "Aggiungi scaglione" }).click();
    if (upTo) await tb.getByRole("textbox", { name: `Limite dello scaglione ${n}` }).fill(upTo);
    await tb.getByRole("textbox", { name: `Valore dello scaglione ${n}` }).fill(value);
  }
  await tb.getByRole("button", { name: "Salva" }).click();
  await expect(tb.getByRole("alert")).toHaveText(/devono crescere/);
  await tb.getByRole("textbox", { name: "Limite dello scaglione 1" }).fill("8");
  await tb.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Tabella haul_rate salvata")).toBeVisible();
  const tables = page.getByRole("table", { name: "Tabelle a scaglioni" });
  await expect(tables.getByRole("row").filter({ hasText: "haul_rate" })).toContainText("≤ 8 → 450; ≤ 10 → 300; oltre → 600");
  await tables.getByRole("button", { name: "Modifica la tabella haul_rate" }).click();
  const tb2 = page.getByRole("dialog", { name: "Tabella haul_rate" });
  await tb2.getByRole("textbox", { name: "Valore dello scaglione 3" }).fill("650");
  await tb2.getByRole("button", { name: "Salva" }).click();
  await expect(tb2).toBeHidden();
  const saved = ((await api.get("/formula-tables")).items as { name: string; rows: unknown[]; version: number }[]).find((x) => x.name === "haul_rate");
  expect(saved).toMatchObject({ version: 2, rows: [{ up_to_milli: 8000, value_milli: 450000 }, { up_to_milli: 10000, value_milli: 300000 }, { value_milli: 650000 }] });
  await checkPage(page, "yard-formula-catalogue");

  // An item's yard settings: a service priced by length, with a test case the formula misses.
  type Item = { item_id: string; code: string; qty_formula: string; cost_cents: number; category: string; version: number; test_case?: { expect_qty_milli?: number } };
  const items = (await api.get("/items?limit=200")).items as Item[];
  const item = items.find((i) => i.qty_formula === "loa")!;
  const loa = vars.find((v) => v.name === "loa") as { test_value?: number };
  await page.getByRole("combobox", { name: "Articolo" }).fill(item.code);
  await page.getByRole("option", { name: new RegExp(`^${item.code} · `) }).click();
  const settings = page.getByRole("group", { name: `Impostazioni del cantiere di ${item.code}` });
  await settings.getByRole("textbox", { name: "Costo interno" }).fill("25");
  await settings.getByRole("textbox", { name: "Categoria" }).fill("Alaggi");
  await settings.getByRole("textbox", { name: "Quantità attesa" }).fill(String((loa.test_value ?? 12000) / 1000 + 1));
  await settings.getByRole("button", { name: "Salva" }).click();
  await expect(settings.getByTestId("formula-issue")).toContainText("Il risultato non è quello atteso");
  expect(((await api.get(`/items/${item.item_id}`)) as Item).cost_cents).toBe(item.cost_cents);
  await settings.getByRole("textbox", { name: "Quantità attesa" }).fill(String((loa.test_value ?? 12000) / 1000));
  await settings.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Formule salvate")).toBeVisible();
  expect(await api.get(`/items/${item.item_id}`)).toMatchObject({ cost_cents: 2500, category: "Alaggi", yard_enabled: true, qty_formula: "loa", test_case: { expect_qty_milli: loa.test_value ?? 12000 }, version: item.version + 1 });
  await checkPage(page, "yard-item-settings");
});

test("a yard employee's trades and department changed and a coming absence taken back; a lift's operators chosen", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  type Employee = { id: string; first_name: string; last_name: string; active: boolean; qualification_ids: string[]; department: string; version: number };
  const staff = (await api.get("/employees?limit=200")).items as Employee[];
  const quals = (await api.get("/qualifications")).items as { id: string; name: { it: string } }[];
  const person = staff.find((e) => e.active && quals.some((q) => !e.qualification_ids.includes(q.id)))!;
  const trade = quals.find((q) => !person.qualification_ids.includes(q.id))!;
  const name = `${person.first_name} ${person.last_name}`;
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const later = (n: number) => {
    const d = new Date(`${today}T12:00:00Z`);
    d.setUTCDate(d.getUTCDate() + n);
    return d.toISOString().slice(0, 10);
  };
  const made = await page.request.post(`${api.base}/employees/${person.id}/absences`, { data: { kind: "vacation", from_on: later(3), to_on: later(4), note: "Ferie brevi" }, headers: api.headers });
  expect(made.status(), await made.text()).toBe(201);

  await page.goto("/admin/demo/yard?tab=planner");
  await page.getByRole("table", { name: "Personale del cantiere" }).getByRole("button", { name: `Scheda di ${name}` }).click();
  const dlg = page.getByRole("dialog", { name });
  await expect(dlg.getByTestId("absence-row")).toHaveCount(1);
  await expect(dlg.getByTestId("absence-row")).toContainText("Ferie brevi");
  await dlg.getByRole("textbox", { name: "Reparto" }).fill("Verniciatura");
  await dlg.getByLabel("Qualifiche", { exact: true }).click();
  await page.getByRole("option", { name: trade.name.it, exact: true }).click();
  await page.keyboard.press("Escape");
  await checkPage(page, "yard-employee");
  await dlg.getByRole("button", { name: /^Togli l'assenza Ferie / }).click();
  await expect(dlg.getByText("Nessuna assenza in programma.")).toBeVisible();
  await dlg.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText(`${name} salvato`)).toBeVisible();
  const after = ((await api.get("/employees?limit=200")).items as Employee[]).find((e) => e.id === person.id)!;
  expect(after).toMatchObject({ department: "Verniciatura", version: person.version + 1 });
  expect(after.qualification_ids).toEqual(expect.arrayContaining([...person.qualification_ids, trade.id]));
  expect((await api.get(`/employees/${person.id}/absences?from=${today}`)).items).toEqual([]);

  // The lift's operators: the person added to whoever ran it already.
  const day = await (await page.request.get(`${api.base.replace(/\/yard$/, "")}/equipment-bookings`)).json();
  const lift = (day.equipment as { id: string; name: string; out_of_service: boolean }[]).find((e) => !e.out_of_service)!;
  const before = (await (await page.request.get(`${api.base.replace(/\/yard$/, "")}/equipment/${lift.id}/operators`)).json()).employee_ids as string[];
  await page.goto("/admin/demo/yard?tab=lifting");
  await page.getByRole("button", { name: `Operatori di ${lift.name}` }).click();
  const ops = page.getByRole("dialog", { name: `Chi manovra ${lift.name}` });
  await ops.getByLabel("Operatori", { exact: true }).click();
  if (!before.includes(person.id)) await page.getByRole("option", { name, exact: true }).click();
  await page.keyboard.press("Escape");
  await ops.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText(`Operatori di ${lift.name} salvati`)).toBeVisible();
  const now = (await (await page.request.get(`${api.base.replace(/\/yard$/, "")}/equipment/${lift.id}/operators`)).json()).employee_ids as string[];
  expect(now.sort()).toEqual([...new Set([...before, person.id])].sort());
});

test("a submitted time entry corrected and an approved one voided with its reason", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  type Entry = { id: string; hours_milli: number; status: string; note: string };
  const list = async (status: string) => (await api.marina(`/timesheets?status=${status}&limit=200`)).items as Entry[];
  const submitted = await list("submitted");
  const approved = await list("approved");
  const voided = await list("voided");
  expect(submitted.length * approved.length, "a submitted and an approved entry in the demo").toBeGreaterThan(0);

  // The first submitted entry: hours that are no number refused on the field, then corrected.
  await page.goto("/admin/demo/yard?tab=timesheets&ts=submitted");
  const entries = page.getByRole("table", { name: "Registrazioni delle ore" });
  await entries.getByRole("button", { name: /^Correggi / }).first().click();
  const fix = page.getByRole("dialog", { name: "Correggi la registrazione" });
  await fix.getByRole("textbox", { name: "Ore" }).fill("tre");
  await fix.getByRole("button", { name: "Salva" }).click();
  await expect(fix.getByText("Scrivi le ore")).toBeVisible();
  await fix.getByRole("textbox", { name: "Ore" }).fill("3,5");
  await fix.getByRole("textbox", { name: "Nota" }).fill("Corretta dall'ufficio");
  await fix.getByRole("button", { name: "Salva" }).click();
  await expect(page.getByText("Registrazione corretta: torna da approvare")).toBeVisible();
  const after = await list("submitted");
  expect(after).toHaveLength(submitted.length);
  const fixed = after.find((e) => e.note === "Corretta dall'ufficio");
  expect(fixed).toMatchObject({ hours_milli: 3500, status: "submitted" });
  expect(submitted.map((e) => e.id)).toContain(fixed!.id);

  // An approved entry voided: the reason is asked first; it leaves the approved ones.
  await page.goto("/admin/demo/yard?tab=timesheets&ts=approved");
  await entries.getByRole("button", { name: /^Storna / }).first().click();
  const voiding = page.getByRole("dialog", { name: "Storna la registrazione approvata" });
  await voiding.getByRole("button", { name: "Storna" }).click();
  await expect(voiding.getByText("Scrivi il motivo.")).toBeVisible();
  await voiding.getByRole("textbox", { name: "Motivo" }).fill("Ore registrate due volte");
  await checkPage(page, "yard-entry-void");
  await voiding.getByRole("button", { name: "Storna" }).click();
  await expect(page.getByText("Registrazione stornata")).toBeVisible();
  const gone = (await list("voided")).filter((e) => !voided.some((v) => v.id === e.id));
  expect(gone).toHaveLength(1);
  expect(approved.map((e) => e.id)).toContain(gone[0]!.id);
  expect(await list("approved")).toHaveLength(approved.length - 1);
});

test("an open work order's external costs: one no longer charged to the customer, another deleted after asking", async ({ page, server }) => {
  test.setTimeout(60_000);
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  const orders = (await api.get("/work-orders?limit=100")).items as { id: string; status: string }[];
  const order = orders.find((o) => o.status === "in_progress" || o.status === "planned")!;
  expect(order, "an open work order in the demo").toBeDefined();
  // A billable cost names the item it is charged as.
  const item = ((await api.get("/items?limit=200")).items as { item_id: string; item_type: string }[]).find((i) => i.item_type === "service")!;
  const made: { id: string }[] = [];
  for (const [supplier, description, cost] of [
    ["Velerie Riunite", "Cucitura randa", 18000],
    ["Elettronica Sud", "Sonda ecoscandaglio", 9500],
  ] as const) {
    const r = await page.request.post(`${api.base}/work-orders/${order.id}/external-costs`, { data: { supplier_name: supplier, description, cost_cents: cost, billable: true, item_id: item.item_id }, headers: api.headers });
    expect(r.status(), await r.text()).toBe(201);
    made.push(await r.json());
  }
  await page.goto(`/admin/demo/yard/orders/${order.id}`);
  await page.getByRole("tab", { name: "Costi esterni" }).click();
  const table = page.getByRole("table", { name: "Costi esterni" });

  // One recorded at the desk: a billable cost is refused on its item until one is chosen.
  await page.getByRole("textbox", { name: "Fornitore" }).fill("Motori Adriatico");
  await page.getByRole("textbox", { name: "Costo" }).fill("42,50");
  await page.getByRole("button", { name: "Registra", exact: true }).click();
  const itemField = page.getByRole("combobox", { name: "Articolo addebitato" });
  await expect(itemField).toHaveAttribute("aria-invalid", "true");
  await itemField.click();
  await page.getByRole("option").first().click();
  await page.getByRole("button", { name: "Registra", exact: true }).click();
  await expect(table.getByRole("row").filter({ hasText: "Motori Adriatico" })).toBeVisible();
  const desk = ((await api.get(`/work-orders/${order.id}/external-costs`)).items as { supplier_name: string; cost_cents: number; billable: boolean; item_id?: string }[]).find(
    (c) => c.supplier_name === "Motori Adriatico",
  );
  expect(desk).toMatchObject({ cost_cents: 4250, billable: true });
  expect(desk?.item_id).toBeTruthy();

  const billable = table.getByRole("checkbox", { name: "Da addebitare: Velerie Riunite, Cucitura randa" });
  await expect(billable).toBeChecked();
  await billable.click();
  await expect(billable).not.toBeChecked();
  await expect(table.getByRole("row").filter({ hasText: "Velerie Riunite" })).toContainText("non addebitato");
  await table.getByRole("button", { name: "Elimina il costo di Elettronica Sud, Sonda ecoscandaglio" }).click();
  const ask = page.getByRole("dialog", { name: "Eliminare il costo esterno?" });
  await expect(ask).toContainText("Elettronica Sud");
  await checkPage(page, "yard-external-remove");
  await ask.getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Costo esterno eliminato")).toBeVisible();
  await expect(table.getByRole("row").filter({ hasText: "Elettronica Sud" })).toHaveCount(0);
  const left = (await api.get(`/work-orders/${order.id}/external-costs`)).items as { id: string; billable: boolean }[];
  expect(left.find((c) => c.id === made[0]!.id)).toMatchObject({ billable: false });
  expect(left.map((c) => c.id)).not.toContain(made[1]!.id);
});

test("an open work order's tasks: one renamed, re-estimated and started, one deleted after asking, one with hours kept", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  type Task = { id: string; title: string; status: string; estimated_hours_milli: number; progress_bp: number };
  const open = ((await api.get("/work-orders?limit=100")).items as { id: string; status: string }[]).filter((o) => o.status === "planned" || o.status === "in_progress");
  // An open order one of whose tasks already has hours recorded on it.
  const entries = (await api.marina("/timesheets?limit=200")).items as { task_id: string; work_order_id: string }[];
  const timed = entries.find((e) => open.some((o) => o.id === e.work_order_id));
  expect(timed, "an open work order with hours on a task").toBeDefined();
  const orderId = timed!.work_order_id;
  const tasksOf = async () => (await api.get(`/work-orders/${orderId}/tasks`)).items as Task[];
  const withHours = (await tasksOf()).find((x) => x.id === timed!.task_id)!;
  for (const [title, hours] of [
    ["Lucidatura scafo", 3000],
    ["Controllo anodi", 500],
  ] as const) {
    const r = await page.request.post(`${api.base}/work-orders/${orderId}/tasks`, { data: { title, estimated_hours_milli: hours }, headers: { ...api.headers, "Idempotency-Key": crypto.randomUUID() } });
    expect(r.status(), await r.text()).toBe(201);
  }

  await page.goto(`/admin/demo/yard/orders/${orderId}`);
  const table = page.getByRole("table", { name: "Attività" });
  await expect(table.getByRole("row").filter({ hasText: "Lucidatura scafo" })).toBeVisible();

  // Renamed, its estimate corrected to a fraction of an hour and started; an empty title is stopped.
  await page.getByRole("button", { name: "Azioni su Lucidatura scafo" }).click();
  await page.getByRole("menuitem", { name: "Modifica" }).click();
  const edit = page.getByRole("dialog", { name: "Modifica l'attività" });
  await expect(edit.getByRole("textbox", { name: "Ore stimate" })).toHaveValue("3");
  await edit.getByRole("textbox", { name: "Attività" }).fill(" ");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit.getByRole("textbox", { name: "Attività" })).toHaveAttribute("aria-invalid", "true");
  await edit.getByRole("textbox", { name: "Attività" }).fill("Lucidatura e cera dello scafo");
  await edit.getByRole("textbox", { name: "Ore stimate" }).fill("2,75");
  await edit.getByRole("combobox", { name: "Stato" }).click();
  await page.getByRole("option", { name: "In corso" }).click();
  await checkPage(page, "yard-task-edit");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit).toBeHidden();
  const renamed = table.getByRole("row").filter({ hasText: "Lucidatura e cera dello scafo" });
  await expect(renamed).toContainText("In corso");
  expect((await tasksOf()).find((x) => x.title === "Lucidatura e cera dello scafo")).toMatchObject({ estimated_hours_milli: 2750, status: "in_progress" });

  // Reopened, the estimate reads back exactly; saved untouched, nothing changes.
  await page.getByRole("button", { name: "Azioni su Lucidatura e cera dello scafo" }).click();
  await page.getByRole("menuitem", { name: "Modifica" }).click();
  await expect(edit.getByRole("textbox", { name: "Ore stimate" })).toHaveValue("2,75");
  await edit.getByRole("button", { name: "Salva" }).click();
  await expect(edit).toBeHidden();
  expect((await tasksOf()).find((x) => x.title === "Lucidatura e cera dello scafo")?.estimated_hours_milli).toBe(2750);

  // One without hours is deleted after asking.
  await page.getByRole("button", { name: "Azioni su Controllo anodi" }).click();
  await page.getByRole("menuitem", { name: "Elimina" }).click();
  const ask = page.getByRole("dialog", { name: "Eliminare l'attività?" });
  await expect(ask).toContainText("Controllo anodi");
  await checkPage(page, "yard-task-remove");
  await ask.getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Attività eliminata")).toBeVisible();
  await expect(table.getByRole("row").filter({ hasText: "Controllo anodi" })).toHaveCount(0);
  expect((await tasksOf()).some((x) => x.title === "Controllo anodi")).toBe(false);

  // One with hours on it is refused, and stays.
  await page.getByRole("button", { name: `Azioni su ${withHours.title}` }).first().click();
  await page.getByRole("menuitem", { name: "Elimina" }).click();
  await page.getByRole("dialog", { name: "Eliminare l'attività?" }).getByRole("button", { name: "Elimina" }).click();
  await expect(page.getByText("Attività non eliminata")).toBeVisible();
  expect((await tasksOf()).some((x) => x.id === withHours.id)).toBe(true);
});

test("a work order opened by hand for a customer's boat, a delivery before the start stopped first", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const api = await yardApi(page);
  const customer = ((await api.marina("/customers?limit=50")).items as { id: string; display_name: string; vessel_count: number }[]).find((c) => c.vessel_count > 0)!;
  const boat = ((await api.marina(`/vessels?customer_id=${customer.id}&limit=5`)).items as { id: string; name: string }[])[0]!;
  const today = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Rome" }).format(new Date());
  const plus = (days: number) => {
    const d = new Date(`${today}T12:00:00Z`);
    d.setUTCDate(d.getUTCDate() + days);
    return d.toISOString().slice(0, 10);
  };

  await page.goto("/admin/demo/yard");
  await page.getByRole("button", { name: "Nuova commessa" }).click();
  const dialog = page.getByRole("dialog", { name: "Nuova commessa senza preventivo" });
  await dialog.getByRole("button", { name: "Apri la commessa" }).click();
  await expect(dialog.getByRole("combobox", { name: "Cliente" })).toHaveAttribute("aria-invalid", "true");
  await dialog.getByRole("combobox", { name: "Cliente" }).fill(customer.display_name.split(" ")[0]!);
  await page.getByRole("option", { name: customer.display_name }).click();
  await dialog.getByRole("combobox", { name: "Imbarcazione" }).click();
  await page.getByRole("option", { name: boat.name }).click();
  await dialog.getByLabel("Inizio previsto").fill(plus(7));
  await dialog.getByLabel("Consegna prevista").fill(plus(3));
  await dialog.getByRole("button", { name: "Apri la commessa" }).click();
  await expect(dialog.getByText("La consegna non può venire prima dell'inizio.")).toBeVisible();
  await dialog.getByLabel("Consegna prevista").fill(plus(14));
  await dialog.getByRole("textbox", { name: "Posizione della barca" }).fill("Piazzale B, invaso 4");
  await checkPage(page, "yard-order-new");
  await dialog.getByRole("button", { name: "Apri la commessa" }).click();

  await expect(page).toHaveURL(/\/yard\/orders\/[^/?]+/);
  const id = /\/yard\/orders\/([^/?]+)/.exec(page.url())![1]!;
  await expect(page.getByTestId("order-status")).toBeVisible();
  const made = await api.get(`/work-orders/${id}`);
  expect(made).toMatchObject({ customer_id: customer.id, vessel_id: boat.id, planned_start_on: plus(7), planned_delivery_on: plus(14), position_note: "Piazzale B, invaso 4" });
  // Its tasks are added on its page, as for any order.
  await page.getByRole("textbox", { name: "Nuova attività" }).fill("Controllo elica");
  await page.getByRole("button", { name: "Aggiungi attività" }).click();
  await expect(page.getByRole("table", { name: "Attività" }).getByRole("row").filter({ hasText: "Controllo elica" })).toBeVisible();
});

// A promotional communication composed, previewed and sent: it reaches only the customers who
// agreed to marketing, and the list shows it sent.
import { expect } from "@playwright/test";
import { checkPage } from "../../support/pages";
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
  await page.keyboard.press("Escape");
  await expect(page.getByRole("table", { name: "Comunicazioni ai clienti" })).toContainText("Regata di primavera");
});

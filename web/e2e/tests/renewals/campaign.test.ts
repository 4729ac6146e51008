// Next year's renewals as the office runs them: a campaign over the demo's expiring annual
// contracts is drafted, previewed (who is in, who is out and why), launched; one proposal is sent
// from its row, accepted by the customer through the link of its mail, and seen accepted on the
// campaign's board.
import { expect, type Page } from "@playwright/test";
import { checkPage, mailText, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();
// The walk waits for the mail the send writes, which a loaded machine delivers slowly.
test.describe.configure({ timeout: 180_000 });

/* eslint-disable @typescript-eslint/no-explicit-any */
async function api(page: Page) {
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const base = `/api/admin/v1/marinas/${(me.marinas as { id: string; slug: string }[]).find((m) => m.slug === "demo")!.id}`;
  return async (path: string): Promise<any> => {
    const res = await page.request.get(base + path);
    expect(res.status(), await res.text()).toBe(200);
    return res.json();
  };
}
/* eslint-enable @typescript-eslint/no-explicit-any */

function civil(d: Date): string {
  return d.toISOString().slice(0, 10);
}

test("a campaign is previewed and launched, and a proposal accepted from its mail shows on the board", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  const get = await api(page);
  const demo = (await get("/renewal-campaigns")).items[0];
  expect(demo, "the demo's launched campaign").toBeTruthy();

  await page.goto("/admin/demo/contracts/renewals");
  await expect(page.getByRole("heading", { level: 1, name: "Rinnovi" })).toBeVisible();
  const campaigns = page.getByRole("table", { name: "Campagne di rinnovo" });
  await expect(campaigns.getByRole("row", { name: new RegExp(demo.name as string) })).toBeVisible();
  await checkPage(page, "renewals-campaigns");

  // The draft: the form refuses an empty one on its fields, then takes the demo's expiring annuals.
  await page.getByRole("button", { name: "Nuova campagna" }).first().click();
  const form = page.getByRole("dialog", { name: "Nuova campagna di rinnovo" });
  await form.getByRole("button", { name: "Crea la bozza" }).click();
  await expect(form.getByText("Campo obbligatorio")).toHaveCount(2);
  await form.getByRole("textbox", { name: "Nome della campagna" }).fill("Rinnovi di prova");
  const deadline = civil(new Date(Date.now() + 20 * 86_400_000));
  await form.getByLabel("I clienti rispondono entro").fill(deadline);
  await form.getByLabel("Contratti che scadono dal").fill(demo.filter.ends_from as string);
  await form.getByLabel("al", { exact: true }).fill(demo.filter.ends_to as string);
  await form.getByRole("checkbox", { name: "Annuale" }).check();
  await checkPage(page, "renewals-campaign-form");
  await form.getByRole("button", { name: "Crea la bozza" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Rinnovi di prova" })).toBeVisible();
  await expect(page.getByTestId("campaign-state")).toHaveText("Bozza");
  await expect(page.getByText("Fai l'anteprima per vedere chi è incluso")).toBeVisible();
  await expect(page.getByRole("button", { name: "Avvia la campagna" })).toBeDisabled();
  const campaignId = /renewals\/([^/?]+)/.exec(page.url())![1]!;

  // The preview: the board counts what the server counted, the excluded say why.
  await page.getByRole("button", { name: "Anteprima", exact: true }).click();
  await expect(page.getByText(/^Anteprima pronta:/)).toBeVisible();
  const previewed = await get(`/renewal-campaigns/${campaignId}`);
  const included = (previewed.counts.previewed ?? 0) as number;
  const excluded = (previewed.counts.excluded ?? 0) as number;
  expect(included, "the demo's declined renewals come back in").toBeGreaterThan(0);
  expect(excluded, "the contracts the demo campaign still renews are excluded").toBeGreaterThan(0);
  await expect(page.getByTestId("board-previewed")).toContainText(String(included));
  await expect(page.getByTestId("board-excluded")).toContainText(String(excluded));
  await expect(page.getByTestId("board-excluded")).toContainText("Già rinnovato");
  await expect(page.getByTestId("preview-new-total")).toHaveText(/€/);
  await page.getByTestId("board-excluded").click();
  await expect(page).toHaveURL(/status=excluded/);
  const proposals = page.getByRole("table", { name: "Proposte di rinnovo" });
  await expect(proposals.getByRole("row").nth(1)).toContainText("Esclusa");
  await expect(proposals.getByRole("row").nth(1)).toContainText("Già rinnovato");
  await page.getByTestId("board-all").click();
  await expect(page).not.toHaveURL(/status=/);
  await checkPage(page, "renewals-campaign-preview");

  // The launch asks first; backing out leaves the draft.
  await page.getByRole("button", { name: "Avvia la campagna" }).click();
  const ask = page.getByRole("dialog", { name: "Avviare la campagna?" });
  await expect(ask).toContainText(`Le ${included} proposte in anteprima`);
  await ask.getByRole("button", { name: "Annulla" }).click();
  await expect(page.getByTestId("campaign-state")).toHaveText("Bozza");
  await page.getByRole("button", { name: "Avvia la campagna" }).click();
  await ask.getByRole("button", { name: "Avvia e invia" }).click();
  await expect(page.getByText("Campagna avviata: le proposte partono.")).toBeVisible();
  await expect(page.getByTestId("campaign-state")).toHaveText(/In invio|Aperta/);
  await expect(page.getByRole("button", { name: "Chiudi la campagna" })).toBeVisible();

  // One proposal sent from its row; the customer accepts it from the link of the mail.
  const seen = server.mails().length;
  await expect(page.getByTestId("board-previewed")).toHaveCount(0);
  const waiting = proposals.getByRole("row").filter({ has: page.getByRole("button", { name: /^Invia/ }) }).first();
  await expect(waiting).toBeVisible();
  const code = (await waiting.getByRole("cell").first().innerText()).trim();
  // The launch's own mails may still be leaving: the one to read goes to this proposal's customer.
  const sent = ((await get(`/renewal-campaigns/${campaignId}/proposals?limit=200`)).items as { source_contract: { code: string }; customer: { id: string } }[]).find(
    (p) => p.source_contract.code === code,
  );
  const addresses = ((await get(`/customers/${sent!.customer.id}`)).emails as { value: string }[]).map((e) => e.value.toLowerCase());
  await waiting.getByRole("button", { name: /^Invia/ }).click();
  await page.getByRole("dialog").getByRole("button", { name: /^Invia/ }).click();
  await expect(page.getByText("Proposta inviata.")).toBeVisible();
  let link = "";
  await expect
    .poll(
      () => {
        for (const m of server.mails().slice(seen)) {
          const to = /^To:.*$/im.exec(m)?.[0].toLowerCase() ?? "";
          if (!addresses.some((a) => to.includes(a))) continue;
          link = /\/b\/demo\/m\/renewal\/[0-9A-Z]{52}/.exec(mailText(m).replace(/\r?\n/g, ""))?.[0] ?? link;
        }
        return link;
      },
      { timeout: 90_000 },
    )
    .not.toBe("");
  const customer = await page.context().newPage();
  await customer.goto(link);
  await customer.getByRole("button", { name: "Accetto il rinnovo" }).click();
  await expect(customer.getByRole("status")).toHaveText("Hai accettato il rinnovo. Grazie!");
  await customer.close();

  // Here: the board counts it accepted, the accepted column lists it.
  await page.reload();
  await expect(page.getByTestId("board-accepted")).toContainText("1");
  await page.getByTestId("board-accepted").click();
  await expect(proposals.getByRole("row")).toHaveCount(2);
  await expect(proposals.getByRole("row").nth(1)).toContainText(code);
  await expect(proposals.getByRole("row").nth(1)).toContainText("Accettata");
  await checkPage(page, "renewals-campaign-accepted");
});

// The pages behind the links the demo marina mails: a pay link opens what is due, and a dead
// link says so and names the marina to call.
import { expect } from "@playwright/test";
import { checkPage, mailText } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

// The demo's payment request mails carry pay links that the server answers with "link_invalid"
// (seen with the demo seed and no online payment provider); the page then says the link is dead.
test.fixme("a pay link from a payment request mail shows what is due and for what", async ({ page, server }) => {
  let link = "";
  await expect
    .poll(
      () => {
        for (const m of server.mails()) {
          const found = /\/b\/demo\/pay\/[A-Z0-9]{52}/.exec(mailText(m).replace(/\r?\n/g, ""));
          if (found) link = found[0];
        }
        return link;
      },
      { timeout: 60_000 },
    )
    .not.toBe("");
  await page.goto(`${link}?lang=en`);
  await expect(page.getByRole("heading", { level: 1, name: "Payment" })).toBeVisible();
  await expect(page.getByRole("heading", { level: 2, name: /^Due: .*€/ })).toBeVisible();
  await expect(page.getByRole("row")).not.toHaveCount(1);
  await expect(page.getByTestId("pay-status")).toBeVisible();
  await checkPage(page, "pay-page");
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

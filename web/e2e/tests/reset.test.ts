// A forgotten password is replaced through the link the reset mail carries.
import { expect } from "@playwright/test";
import { checkPage, mailText } from "../support/pages";
import { fileTest } from "../support/server";

const test = fileTest();

test("a user resets the password from the mail and signs in with the new one", async ({ page, server }) => {
  const email = "accounting@demo.vorlo.test";
  await page.goto("/admin/login");
  await page.getByRole("link", { name: "Password dimenticata?" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Password dimenticata" })).toBeVisible();
  await checkPage(page, "forgot-password");
  const before = server.mails().length;
  await page.getByLabel("E-mail").fill(email);
  await page.getByRole("button", { name: "Invia il link" }).click();
  await expect(page.getByRole("status")).toContainText("riceverai a breve");

  let link: string | undefined;
  await expect
    .poll(
      () => {
      const mail = server.mails().slice(before).map(mailText).find((m) => m.includes("/admin/reset-password#token="));
      link = mail ? /https?:\/\/[^\s"<>]+\/admin\/reset-password#token=[^\s"<>]+/.exec(mail)?.[0] : undefined;
      return link;
      },
      { timeout: 60_000 },
    )
    .toBeTruthy();
  const url = new URL(link!.replace(/&amp;/g, "&"));

  await page.goto(url.pathname + url.hash);
  await expect(page.getByRole("heading", { level: 1, name: "Nuova password" })).toBeVisible();
  // The token leaves the address bar once read.
  await expect(page).toHaveURL(/\/admin\/reset-password$/);
  await checkPage(page, "reset-password");
  const fresh = "Nuova-Password-2026!";
  await page.getByLabel("Nuova password").fill(fresh);
  await page.getByLabel("Ripeti la password").fill("something else");
  await page.getByRole("button", { name: "Salva la password" }).click();
  await expect(page.getByText("Le due password non coincidono")).toBeVisible();
  await page.getByLabel("Ripeti la password").fill(fresh);
  await page.getByRole("button", { name: "Salva la password" }).click();
  await expect(page.getByRole("status")).toContainText("Password cambiata");

  // The link works once.
  await page.goto("/admin/login");
  await page.goto(url.pathname + url.hash);
  await page.getByLabel("Nuova password").fill(fresh + "x");
  await page.getByLabel("Ripeti la password").fill(fresh + "x");
  await page.getByRole("button", { name: "Salva la password" }).click();
  await expect(page.getByText("Link di reimpostazione non valido o scaduto").first()).toBeVisible();

  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("alert")).toContainText("E-mail o password errate");
  await page.getByLabel(/^Password/).fill(fresh);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
});

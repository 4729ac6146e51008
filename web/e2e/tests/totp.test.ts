// Two-factor authentication: an owner whom the policy requires to enrol does so on first sign-in;
// a user turns it on from the profile and signs in with the code afterwards.
import { expect, type Page } from "@playwright/test";
import { checkPage } from "../support/pages";
import { fileTest } from "../support/server";
import { TotpDevice } from "../support/totp";

const test = fileTest({ VORLO_REQUIRE_TOTP_FOR_OWNERS: "true" });

async function signIn(page: Page, email: string, password: string) {
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
}

async function enrol(page: Page): Promise<TotpDevice> {
  const secret = (await page.getByTestId("totp-secret").textContent())!.trim();
  await expect(page.getByRole("img", { name: "Codice QR per l'app di autenticazione" })).toBeVisible();
  const device = new TotpDevice(secret);
  // A wrong code is refused and the field says why.
  await page.getByLabel("Codice di autenticazione").fill("000000");
  await page.getByRole("button", { name: "Conferma" }).click();
  await expect(page.getByText("Codice di autenticazione non valido").first()).toBeVisible();
  await page.getByLabel("Codice di autenticazione").fill(await device.code());
  await page.getByRole("button", { name: "Conferma" }).click();
  await expect(page.getByTestId("recovery-codes").getByRole("listitem")).not.toHaveCount(0);
  return device;
}

test("an owner who must use two factors enrols at first sign-in, then signs in with a code", async ({ page, server }) => {
  await page.goto("/admin/demo/contracts");
  await expect(page).toHaveURL(/\/admin\/login\?redirect=/);
  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page).toHaveURL(/\/admin\/enrol-totp/);
  await expect(page.getByRole("heading", { level: 1, name: "Attiva l'autenticazione a due fattori" })).toBeVisible();
  await checkPage(page, "enrol-totp");
  const device = await enrol(page);
  await checkPage(page, "enrol-totp-recovery");
  await page.getByRole("button", { name: "Continua" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/contracts$/);

  await page.getByTestId("user-menu").click();
  await page.getByRole("menuitem", { name: "Esci" }).click();
  await signIn(page, server.owner, server.password);
  await expect(page.getByRole("heading", { level: 1, name: "Codice di verifica" })).toBeVisible();
  await checkPage(page, "login-totp");
  await page.getByLabel("Codice di autenticazione").fill("123456");
  await page.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByRole("alert")).toBeVisible();
  await page.getByLabel("Codice di autenticazione").fill(await device.code());
  await page.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
});

test("a user turns two factors on from the profile and off again", async ({ page, server }) => {
  const email = "office@demo.vorlo.test";
  await signIn(page, email, server.password);
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
  await page.goto("/admin/profile");
  await expect(page.getByText("L'autenticazione a due fattori non è attiva.")).toBeVisible();
  await page.getByRole("button", { name: "Attiva" }).click();
  const device = await enrol(page);
  await page.getByRole("button", { name: "Continua" }).click();
  await expect(page.getByText("L'autenticazione a due fattori è attiva.")).toBeVisible();

  await page.getByTestId("user-menu").click();
  await page.getByRole("menuitem", { name: "Esci" }).click();
  await signIn(page, email, server.password);
  await page.getByLabel("Codice di autenticazione").fill(await device.code());
  await page.getByRole("button", { name: "Verifica" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();

  await page.goto("/admin/profile");
  await page.getByRole("button", { name: "Disattiva" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.locator('input[type="password"]').fill(server.password);
  await dialog.getByLabel("Codice di autenticazione").fill(await device.code());
  await dialog.getByRole("button", { name: "Disattiva" }).click();
  await expect(page.getByText("L'autenticazione a due fattori non è attiva.")).toBeVisible();
});

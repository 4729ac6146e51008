// The demo owner signs in, finds every area, switches marina, and signs out; the session's end
// brings them back to sign-in and then to where they were.
import { expect } from "@playwright/test";
import { checkPage, csrf } from "../support/pages";
import { fileTest } from "../support/server";

const test = fileTest();

const AREAS = [
  ["harbour", "Porto"],
  ["occupancy", "Occupazione"],
  ["registry", "Anagrafica"],
  ["pricing", "Tariffe"],
  ["contracts", "Contratti"],
  ["billing", "Fatturazione"],
  ["cash", "Cassa"],
  ["rights", "Diritti d'ormeggio"],
  ["yard", "Cantiere"],
  ["rental", "Noleggio"],
  ["storage", "Rimessaggio"],
  ["upkeep", "Manutenzione"],
  ["sensors", "Sensori"],
  ["reports", "Report"],
  ["settings", "Impostazioni"],
] as const;

test("the owner signs in, opens every area, switches marina and signs out", async ({ page, server }) => {
  // Every area's first page is read with axe and photographed at two sizes.
  test.setTimeout(360_000);
  await page.goto("/admin/");
  await expect(page).toHaveURL(/\/admin\/login/);
  await expect(page.getByRole("heading", { level: 1, name: "Accedi" })).toBeVisible();
  await checkPage(page, "login");

  // A wrong password says so and keeps the address typed.
  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill("not-the-password");
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("alert")).toContainText("E-mail o password errate");
  await expect(page.getByLabel("E-mail")).toHaveValue(server.owner);

  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page).toHaveURL(/\/admin\/demo$/);
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
  await expect(page.getByTestId("stream-status")).toHaveAttribute("data-status", "live");
  await expect(page).toHaveTitle(/Marina Demo/);
  await checkPage(page, "home");

  const nav = page.getByRole("navigation", { name: "Aree" });
  for (const [id, title] of AREAS) {
    await nav.getByRole("link", { name: title, exact: true }).click();
    await expect(page).toHaveURL(new RegExp(`/admin/demo/${id}$`));
    await expect(page.getByRole("heading", { level: 1, name: title })).toBeVisible();
    await expect(page).toHaveTitle(`${title} · Marina Demo · vorlo`);
    await checkPage(page, `area-${id}`);
  }

  // A second marina of the same organisation, made through the API as the owner would.
  const me = await (await page.request.get("/api/admin/v1/auth/me")).json();
  const created = await page.request.post(`/api/admin/v1/organizations/${me.marinas[0].organization_id}/marinas`, {
    headers: { "X-CSRF-Token": await csrf(page), "Idempotency-Key": crypto.randomUUID() },
    data: { name: "Porto Secondo", slug: "porto-secondo" },
  });
  expect(created.status(), await created.text()).toBe(201);
  await page.reload();

  // The switcher keeps the area and the choice is remembered for the next visit.
  await page.getByRole("combobox", { name: "Porto" }).click();
  await page.getByRole("option", { name: "Porto Secondo" }).click();
  await expect(page).toHaveURL(/\/admin\/porto-secondo\/settings$/);
  await expect(page.getByRole("heading", { level: 1, name: "Impostazioni" })).toBeVisible();
  await page.goto("/admin/");
  await expect(page).toHaveURL(/\/admin\/porto-secondo$/);
  await expect(page.getByRole("heading", { level: 1, name: "Porto Secondo" })).toBeVisible();

  // The profile, and the help menu's links to the API description.
  await page.getByTestId("user-menu").click();
  await page.getByRole("menuitem", { name: "Profilo" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Profilo" })).toBeVisible();
  await checkPage(page, "profile");
  await page.getByRole("button", { name: "Aiuto" }).click();
  await expect(page.getByRole("menuitem", { name: "Documentazione delle API" })).toHaveAttribute("href", "/api/reference");
  await expect(page.getByRole("menuitem", { name: "Descrizione OpenAPI (YAML)" })).toHaveAttribute("href", "/api/openapi.yaml");
  await page.keyboard.press("Escape");

  await page.getByTestId("user-menu").click();
  await page.getByRole("menuitem", { name: "Esci" }).click();
  await expect(page).toHaveURL(/\/admin\/login/);
  await page.goto("/admin/demo/yard");
  await expect(page).toHaveURL(/\/admin\/login\?redirect=/);
});

test("on the phone the navigation sits behind the menu button", async ({ page, server }) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("heading", { level: 1 })).toBeVisible();
  const nav = page.getByRole("navigation", { name: "Aree" });
  await expect(nav.getByRole("link", { name: "Cantiere" })).toBeHidden();
  await page.getByRole("button", { name: "Apri il menu" }).click();
  await nav.getByRole("link", { name: "Cantiere" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Cantiere" })).toBeVisible();
});

test("an ended session returns to sign-in and then to the page it left", async ({ page, server }) => {
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
  await page.goto("/admin/demo/registry?tab=vessels");
  await expect(page.getByRole("heading", { level: 1, name: "Anagrafica" })).toBeVisible();

  // The session ends on the server (signed out elsewhere) while the page stays open.
  const token = await csrf(page);
  const cookies = (await page.context().cookies()).filter((c) => c.name.startsWith("vorlo_"));
  await page.request.post("/api/admin/v1/auth/logout", { headers: { "X-CSRF-Token": token }, data: {} });
  await page.context().addCookies(cookies);
  // The contracts page's first request answers 401: back to sign-in, keeping where it was.
  await page.getByRole("navigation", { name: "Aree" }).getByRole("link", { name: "Contratti" }).click();
  await expect(page).toHaveURL(/\/admin\/login\?/);
  await expect(page.getByText("La sessione è scaduta")).toBeVisible();

  await page.getByLabel("E-mail").fill(server.owner);
  await page.getByLabel(/^Password/).fill(server.password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page).toHaveURL(/\/admin\/demo\/contracts/);
  await expect(page.getByRole("heading", { level: 1, name: "Contratti" })).toBeVisible();
});

test("a user sees only the areas the role grants", async ({ page, request }) => {
  const password = process.env.VORLO_E2E_PASSWORD!;
  const res = await request.post("/api/admin/v1/auth/login", { data: { email: "dock@demo.vorlo.test", password } });
  test.skip(res.status() !== 200, "the demo has no dock user with the demo password");
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill("dock@demo.vorlo.test");
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
  const nav = page.getByRole("navigation", { name: "Aree" });
  await expect(nav.getByRole("link", { name: "Porto", exact: true })).toBeVisible();
  await expect(nav.getByRole("link", { name: "Cassa" })).toBeVisible();
  for (const hidden of ["Fatturazione", "Impostazioni", "Diritti d'ormeggio", "Report"]) {
    await expect(nav.getByRole("link", { name: hidden })).toHaveCount(0);
  }
  await page.goto("/admin/demo/billing");
  await expect(page.getByText("Quest'area non è disponibile con i tuoi permessi.")).toBeVisible();
});

// Two desks: a change made at one shows at the other through the live stream, without a reload.
import { expect, type Page } from "@playwright/test";
import { csrf } from "../support/pages";
import { fileTest } from "../support/server";

const test = fileTest();

async function signIn(page: Page, email: string, password: string) {
  await page.goto("/admin/login");
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel(/^Password/).fill(password);
  await page.getByRole("button", { name: "Accedi" }).click();
  await expect(page.getByTestId("stream-status")).toHaveAttribute("data-status", "live");
}

test("a renamed marina shows at the other desk at once", async ({ browser, server }) => {
  const a = await browser.newContext({ baseURL: server.url, locale: "it-IT" });
  const b = await browser.newContext({ baseURL: server.url, locale: "it-IT" });
  try {
    const deskA = await a.newPage();
    const deskB = await b.newPage();
    await signIn(deskA, server.owner, server.password);
    await signIn(deskB, "director@demo.vorlo.test", server.password);
    await expect(deskB.getByRole("heading", { level: 1, name: "Marina Demo" })).toBeVisible();
    let navigations = 0;
    deskB.on("framenavigated", () => navigations++);

    const me = await (await deskA.request.get("/api/admin/v1/auth/me")).json();
    const id = me.marinas.find((m: { slug: string }) => m.slug === "demo").id;
    const current = await deskA.request.get(`/api/admin/v1/marinas/${id}`);
    const res = await deskA.request.patch(`/api/admin/v1/marinas/${id}`, {
      headers: { "X-CSRF-Token": await csrf(deskA), "If-Match": current.headers()["etag"]! },
      data: { name: "Marina Demo Nord" },
    });
    expect(res.status(), await res.text()).toBe(200);

    await expect(deskB.getByRole("heading", { level: 1, name: "Marina Demo Nord" })).toBeVisible({ timeout: 30_000 });
    await expect(deskB.getByRole("combobox", { name: "Porto" })).toHaveValue("Marina Demo Nord");
    expect(navigations).toBe(0);
  } finally {
    await a.close();
    await b.close();
  }
});

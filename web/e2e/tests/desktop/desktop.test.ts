// The desktop edition's page, "Questo computer". The web console's own server does not answer the
// desktop's loopback operations, and the page says these panels live on the desktop only. Then a
// stand-in for the desktop runtime, answered by the test on the loopback paths, shows what the
// desktop adds: its status, the LAN listener and its certificate, the local backups (one made
// now), the secret key revealed only with the password, and the peripherals bridge (a test print
// and a scan).
import { expect, type Page, type Route } from "@playwright/test";
import { checkPage, signInByApi } from "../../support/pages";
import { fileTest } from "../../support/server";

const test = fileTest();

const json = (route: Route, body: unknown, status = 200) => route.fulfill({ status, contentType: status < 400 ? "application/json" : "application/problem+json", body: JSON.stringify(body) });

/** A desktop runtime of this computer, as its loopback answers; it records what the page asks of it. */
async function desktopRuntime(page: Page) {
  const asked: string[] = [];
  const backups = [{ id: "b-daily", kind: "daily", created_at: "2026-12-01T02:00:00Z", sha256: "ab".repeat(32), size_bytes: 4_718_592 }];
  const text = async (route: Route) => route.request().postDataBuffer()?.toString("utf8") ?? "";
  await page.route(/\/api\/(desktop|bridge)\/v1\//, async (route) => {
    const req = route.request();
    const path = new URL(req.url()).pathname;
    asked.push(`${req.method()} ${path}`);
    switch (`${req.method()} ${path}`) {
      case "GET /api/desktop/v1/status":
        return json(route, { first_run_pending: false, kiosk: false, mode: "local", secret_store: "keyring", update: { version: "9.9.0", url: "https://example.invalid/vorlo" }, version: "1.4.0" });
      case "GET /api/desktop/v1/settings":
        return json(route, { backup_dir: "/home/ufficio/vorlo/copie", backup_keep_daily: 7, backup_keep_exit: 3, dismissed_update: "", lan_address: "", lan_enabled: true, lan_port: 8443, mode: "local", port: 8080, update_check: true, data_dir: "/home/ufficio/vorlo/dati", logs_dir: "/home/ufficio/vorlo/log" });
      case "GET /api/desktop/v1/lan":
        return json(route, {
          address: "",
          addresses: ["192.168.1.20"],
          ca_constrained: true,
          ca_download_url: "/api/desktop/v1/lan/ca.pem",
          ca_fingerprint: "SHA256:CA:11:22",
          cert_expires_at: "2027-12-01T00:00:00Z",
          enabled: true,
          error: null,
          fingerprint: "SHA256:AB:CD:EF",
          listening: true,
          port: 8443,
          url: "https://192.168.1.20:8443/",
        });
      case "GET /api/desktop/v1/backups":
        return json(route, { items: backups, status: { dir: "/home/ufficio/vorlo/copie", fallback: false, last_daily_at: "2026-12-01T02:00:00Z", last_error: null, next_due_at: "2026-12-02T02:00:00Z" } });
      case "POST /api/desktop/v1/backups": {
        const made = { id: "b-manual", kind: "manual", created_at: new Date().toISOString(), sha256: "cd".repeat(32), size_bytes: 5_242_880 };
        backups.unshift(made);
        return json(route, made);
      }
      case "POST /api/desktop/v1/secret-key/reveal":
        return JSON.parse((await text(route)) || "{}").password === "giusta"
          ? json(route, { secret_key: "vk1-segreta-di-prova" })
          : json(route, { type: "forbidden", title: "Forbidden", status: 403 }, 403);
      case "GET /api/desktop/v1/peripherals":
        return json(route, { receipt: { driver: "escpos", target: "usb:0", width: 42 }, label: { driver: "none" }, reader: { driver: "hid" }, fiscal: { driver: "fake", fake_mode: "ok" } });
      case "GET /api/bridge/v1/status":
        return json(route, {
          receipt: { driver: "escpos", message: "", ready: true },
          label: { driver: "none", message: "", ready: false },
          reader: { driver: "hid", message: "", ready: true },
          fiscal: { driver: "fake", message: "", ready: true },
        });
      case "POST /api/bridge/v1/test":
        return route.fulfill({ status: 200, body: "" });
      case "GET /api/bridge/v1/scanner/next":
        return json(route, { text: "B-12" });
      default:
        return json(route, { type: "not_found", title: "Not found", status: 404 }, 404);
    }
  });
  return asked;
}

test("the desktop's panels: only on the desktop, then status, LAN, a backup made, the secret key behind the password, the peripherals", async ({ page, server }) => {
  await signInByApi(page.request, server.owner, server.password);
  // The web console's server has no desktop runtime: the page says where the panels are.
  await page.goto("/admin/desktop");
  await expect(page.getByRole("heading", { level: 1, name: "Questo computer" })).toBeVisible();
  await expect(page.getByText("Questi pannelli ci sono solo sull'edizione desktop")).toBeVisible();
  await checkPage(page, "desktop-not-here");

  const asked = await desktopRuntime(page);
  await page.reload();
  const status = page.getByRole("region", { name: "Stato" });
  await expect(status).toContainText("1.4.0");
  await expect(status).toContainText("Dati su questo computer");
  await expect(status).toContainText("Disponibile la versione 9.9.0");
  const lan = page.getByRole("region", { name: "Rete locale" });
  await expect(lan).toContainText("In ascolto");
  await expect(lan).toContainText("https://192.168.1.20:8443/");
  await expect(lan).toContainText("SHA256:AB:CD:EF");
  await expect(page.getByRole("region", { name: "Impostazioni" }).getByRole("textbox", { name: "Cartella delle copie" })).toHaveValue("/home/ufficio/vorlo/copie");

  // A backup made now joins the list.
  const backups = page.getByRole("region", { name: "Copie di sicurezza" });
  await expect(backups.getByRole("row")).toHaveCount(2);
  await backups.getByRole("button", { name: "Crea una copia ora" }).click();
  await expect(page.getByText("Copia creata")).toBeVisible();
  await expect(backups.getByRole("row")).toHaveCount(3);
  await expect(backups.getByRole("row").nth(1)).toContainText("Manuale");
  await checkPage(page, "desktop-panels");

  // The secret key only with the password, shown in its dialog and gone when it closes.
  await page.getByRole("region", { name: "Chiave segreta" }).getByRole("button", { name: "Mostra la chiave" }).click();
  const ask = page.getByRole("dialog", { name: "Mostrare la chiave segreta?" });
  await checkPage(page, "desktop-secret-confirm");
  await ask.getByLabel("La tua password").fill("sbagliata");
  await ask.getByRole("button", { name: "Mostra" }).click();
  await expect(page.getByText("vk1-segreta-di-prova")).toHaveCount(0);
  await expect(ask).toBeVisible();
  await ask.getByLabel("La tua password").fill("giusta");
  await ask.getByRole("button", { name: "Mostra" }).click();
  const shown = page.getByRole("dialog", { name: "Chiave segreta" });
  await expect(shown).toContainText("vk1-segreta-di-prova");
  await checkPage(page, "desktop-secret-key");
  await shown.getByRole("button", { name: "Chiudi" }).last().click();
  await expect(page.getByText("vk1-segreta-di-prova")).toHaveCount(0);

  // The peripherals bridge: which device is ready, a test print, a code read by the scanner.
  const receipt = page.getByRole("region", { name: "Stampante scontrini" });
  await expect(receipt).toContainText("Pronta");
  await expect(page.getByRole("region", { name: "Stampante etichette" })).toContainText("Non pronta");
  await receipt.getByRole("button", { name: "Prova: Stampante scontrini" }).click();
  await expect(page.getByText("Prova inviata a Stampante scontrini")).toBeVisible();
  const read = page.getByRole("region", { name: "Lettore di codici" }).getByRole("button", { name: "Leggi un codice" });
  await read.click();
  await expect(page.getByText("Letto: B-12")).toBeVisible();
  // The button's label has faded back in from its loading state before the page is checked.
  await expect(read).not.toHaveAttribute("data-loading");
  await expect.poll(() => read.locator(".mantine-Button-label").evaluate((e) => getComputedStyle(e).opacity)).toBe("1");
  expect(asked).toEqual(expect.arrayContaining(["POST /api/desktop/v1/backups", "POST /api/desktop/v1/secret-key/reveal", "POST /api/bridge/v1/test", "GET /api/bridge/v1/scanner/next"]));
  expect(asked.filter((a) => a === "POST /api/desktop/v1/secret-key/reveal")).toHaveLength(2);
  await checkPage(page, "desktop-peripherals");
});

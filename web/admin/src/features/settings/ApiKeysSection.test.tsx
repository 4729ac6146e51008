import { MantineProvider } from "@mantine/core";
import { Notifications } from "@mantine/notifications";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createApi } from "@vorlo/shared/api/client";
import { createI18n } from "@vorlo/shared/i18n";
import { settingsPageTexts as settingsTexts } from "./catalogue.pages";
import type { ApiKey } from "./api";
import { ApiKeysSection } from "./ApiKeysSection";

const SECRET = "vo_live_abcd1234_SECRET-never-kept-anywhere-0123456789abcdef";

/** A server of API keys: the list, and a create that answers the secret once. */
function fakeServer() {
  const keys: ApiKey[] = [];
  const seen: { method: string; idempotency: string | null; body: unknown }[] = [];
  const fetch = async (req: Request): Promise<Response> => {
    const json = (status: number, body: unknown) =>
      new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
    if (req.method === "GET") return json(200, { items: keys });
    const body = (await req.json()) as { name: string; scopes: string[] };
    seen.push({ method: req.method, idempotency: req.headers.get("Idempotency-Key"), body });
    if (body.scopes.includes("charges.manage")) {
      return json(400, { type: "invalid_scope", title: "Invalid scope", status: 400 });
    }
    const key: ApiKey = {
      id: "k1",
      name: body.name,
      prefix: "vo_live_abcd1234",
      scopes: body.scopes as ApiKey["scopes"],
      created_by: "u1",
      expires_at: null,
      last_used_at: null,
      revoked_at: null,
      created_at: "2026-12-29T10:00:00Z",
    };
    keys.unshift(key);
    return json(201, { api_key: key, secret: SECRET });
  };
  return { fetch, seen };
}

function setup() {
  const server = fakeServer();
  const api = createApi({ fetch: server.fetch, cookies: () => "", baseUrl: "http://vorlo.test" });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const i18n = createI18n(settingsTexts, "it");
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={qc}>
        <MantineProvider env="test">
          <Notifications />
          <ApiKeysSection api={api} marinaId="m1" held={["customers.read", "charges.manage", "users.manage"]} />
        </MantineProvider>
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return { server, qc };
}

async function openCreate(name: string, scopeLabel: RegExp) {
  const user = userEvent.setup();
  await user.click(await screen.findByRole("button", { name: "Nuova chiave API" }));
  const dialog = await screen.findByRole("dialog", { name: "Nuova chiave API" });
  await user.type(within(dialog).getByRole("textbox", { name: /^Nome/ }), name);
  await user.click(within(dialog).getByRole("combobox", { name: /^Autorizzazioni/ }));
  await user.click(await screen.findByRole("option", { name: scopeLabel }));
  await user.click(within(dialog).getByRole("button", { name: "Crea" }));
  return user;
}

describe("API keys", () => {
  afterEach(cleanup);

  it("shows the new secret once, keeps it in no cache, and lists the key by its prefix", async () => {
    const { server, qc } = setup();
    expect(await screen.findByText("Nessuna chiave API")).toBeInTheDocument();
    const user = await openCreate("Gestionale", /Leggere clienti e imbarcazioni/);

    const shown = await screen.findByTestId("secret-once");
    expect(shown).toHaveTextContent(SECRET);
    expect(screen.getByText(/l'unica volta che la vedi/)).toBeInTheDocument();
    expect(server.seen).toHaveLength(1);
    expect(server.seen[0]!.idempotency).toMatch(/^[0-9a-f-]{36}$/);
    expect(server.seen[0]!.body).toEqual({ name: "Gestionale", scopes: ["customers.read"] });

    await user.click(screen.getByRole("button", { name: "Ho copiato la chiave" }));
    await waitFor(() => expect(screen.queryByTestId("secret-once")).not.toBeInTheDocument());
    expect(await screen.findByText("vo_live_abcd1234…")).toBeInTheDocument();
    expect(document.body.textContent).not.toContain(SECRET);

    const cached = JSON.stringify([
      qc
        .getQueryCache()
        .getAll()
        .map((q) => q.state),
      qc
        .getMutationCache()
        .getAll()
        .map((m) => m.state),
    ]);
    expect(cached).toContain("vo_live_abcd1234");
    expect(cached).not.toContain("SECRET-never-kept");
  });

  it("never offers users.manage, and puts a refused scope on the scopes field", async () => {
    setup();
    await openCreate("Contabilità", /Gestire gli addebiti/);
    expect(await screen.findByText("Puoi dare a una chiave solo autorizzazioni che hai anche tu.")).toBeInTheDocument();
    expect(screen.queryByTestId("secret-once")).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("combobox", { name: /^Autorizzazioni/ }));
    expect(screen.queryByRole("option", { name: /users\.manage/ })).not.toBeInTheDocument();
  });
});

import { describe, expect, it } from "vitest";
import type { ApiKey, Marina } from "./api";
import { grantableScopes, keyState } from "./ApiKeysSection";
import { validIban } from "./iban";
import { marinaPatchOf, marinaValues } from "./MarinaSection";
import { sectionOf } from "./SettingsLayout";
import { eventsByTopic } from "./WebhooksSection";

describe("validIban", () => {
  const cases: [string, boolean][] = [
    ["IT60X0542811101000000123456", true],
    ["it60 x054 2811 1010 0000 0123 456", true],
    ["DE89370400440532013000", true],
    ["GB82WEST12345698765432", true],
    ["IT61X0542811101000000123456", false], // a check digit off by one
    ["IT60X0542811101000000123457", false], // a digit of the account mistyped
    ["XX", false],
    ["IT60", false],
    ["IT60X05428111010000001234567890123456", false], // too long
    ["IT60-X054-2811", false],
  ];
  it.each(cases)("%s → %s", (iban, want) => expect(validIban(iban)).toBe(want));
});

const marina: Marina = {
  id: "m1",
  organization_id: "o1",
  slug: "demo",
  name: "Marina Demo",
  kind: "marina",
  timezone: "Europe/Rome",
  currency: "EUR",
  default_locale: "it",
  locales: ["it"],
  contacts: { email: "info@demo.test", phone: "+39 0789 000100" },
  address: { line1: "Via del Porto 1", city: "Olbia", country: "IT" },
  geo: null,
  concession_ref: "",
  concession_expires_on: "2056-12-31",
  settings: {},
  theme: {},
  booking_enabled: true,
  allowed_embed_origins: [],
  version: 4,
  archived_at: null,
  created_at: "2026-01-01T00:00:00Z",
  updated_at: "2026-01-01T00:00:00Z",
};

describe("marinaPatchOf", () => {
  const before = marinaValues(marina);

  it("sends nothing when nothing changed, absent contacts and address members included", () => {
    expect(marinaPatchOf(before, structuredClone(before))).toEqual({});
  });

  it("sends only the changed members, whole, trimmed", () => {
    const after = structuredClone(before);
    after.contacts.phone = "  +39 0789 999999 ";
    after.name = " Marina Demo Nord ";
    expect(marinaPatchOf(before, after)).toEqual({
      name: "Marina Demo Nord",
      contacts: { email: "info@demo.test", phone: "+39 0789 999999", vhf_channel: "", website: "" },
    });
  });

  it("writes the currency in upper case and counts a change of blanks only as no change", () => {
    const after = structuredClone(before);
    after.currency = "eur";
    after.address.city = "Olbia ";
    expect(marinaPatchOf(before, after)).toEqual({});
    after.currency = "chf";
    expect(marinaPatchOf(before, after)).toEqual({ currency: "CHF" });
  });

  it("leaves a cleared concession date as it was rather than sending an empty date", () => {
    const after = structuredClone(before);
    after.concession_expires_on = "";
    after.locales = ["it", "en"];
    expect(marinaPatchOf(before, after)).toEqual({ locales: ["it", "en"] });
  });
});

describe("sectionOf", () => {
  const cases: [string, string][] = [
    ["/demo/settings", "marina"],
    ["/demo/settings/", "marina"],
    ["/demo/settings/members", "members"],
    ["/demo/settings/api-keys", "apiKeys"],
    ["/demo/settings/webhooks", "webhooks"],
    ["/porto-secondo/settings/devices", "devices"],
    ["/demo/settings/unknown", "marina"],
  ];
  it.each(cases)("%s → %s", (path, want) => expect(sectionOf(path)).toBe(want));
});

describe("API keys", () => {
  it("never offers the permissions a key may not carry", () => {
    expect(grantableScopes(["marina.configure", "users.manage", "organization.manage", "customers.read"])).toEqual([
      "marina.configure",
      "customers.read",
    ]);
  });

  it("tells revoked and expired keys from active ones", () => {
    const now = new Date("2026-06-01T12:00:00Z");
    const key = (k: Partial<ApiKey>): ApiKey => ({
      id: "k",
      name: "k",
      prefix: "vo_live_x",
      scopes: [],
      created_by: null,
      expires_at: null,
      last_used_at: null,
      revoked_at: null,
      created_at: "2026-01-01T00:00:00Z",
      ...k,
    });
    expect(keyState(key({}), now)).toBe("active");
    expect(keyState(key({ expires_at: "2026-06-02T00:00:00Z" }), now)).toBe("active");
    expect(keyState(key({ expires_at: "2026-06-01T12:00:00Z" }), now)).toBe("expired");
    expect(keyState(key({ expires_at: "2026-05-01T00:00:00Z", revoked_at: "2026-05-02T00:00:00Z" }), now)).toBe("revoked");
  });
});

describe("eventsByTopic", () => {
  it("groups the public event types by topic and leaves the internal ones out", () => {
    expect(
      eventsByTopic([
        { type: "member.added", topic: "team.changed", public: true },
        { type: "marina.updated", topic: "marina.changed", public: true },
        { type: "member.removed", topic: "team.changed", public: true },
        { type: "outbox.internal", topic: "internal", public: false },
      ]),
    ).toEqual([
      ["marina.changed", ["marina.updated"]],
      ["team.changed", ["member.added", "member.removed"]],
    ]);
  });
});

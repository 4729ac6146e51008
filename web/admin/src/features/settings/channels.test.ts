import { describe, expect, it } from "vitest";
import { categoryOptions, channelUpdateOf, channelValuesOf, repeatedCategories, switchedOf, type BookingChannel, type ChannelValues } from "./channels";
import type { Schemas } from "@vorlo/shared/api/client";

const channel = (over: Partial<BookingChannel> = {}): BookingChannel => ({
  code: "sea",
  capabilities: { push: true, pull: true, webhook: true, ack: false },
  ...over,
});
const connected = channel({
  connection: { enabled: true, push_enabled: true, category_map: { STD: "B10" }, has_credentials: true, has_webhook_secret: true, webhook_url: "https://x/webhooks/channels/sea/m", version: 3 },
});
const values = (over: Partial<ChannelValues>): ChannelValues => ({ ...channelValuesOf(connected), ...over });

describe("channelUpdateOf", () => {
  it.each([
    ["keeps the stored credentials and secret when nothing new is typed", values({}), { enabled: true, push_enabled: true, category_map: { STD: "B10" } }],
    [
      "drops blank category rows and trims codes",
      values({ categories: [{ external: " LUX ", marina: "B14" }, { external: "", marina: "B10" }, { external: "X", marina: " " }] }),
      { enabled: true, push_enabled: true, category_map: { LUX: "B14" } },
    ],
    [
      "replaces the credentials with the named rows that have a value",
      values({ replaceCredentials: true, credentials: [{ name: "api_key", value: "k-1" }, { name: "", value: "lost" }, { name: "user", value: "" }] }),
      { enabled: true, push_enabled: true, category_map: { STD: "B10" }, credentials: { api_key: "k-1" } },
    ],
    ["sends a new webhook secret", values({ webhookSecret: "s3cret" }), { enabled: true, push_enabled: true, category_map: { STD: "B10" }, webhook_secret: "s3cret" }],
  ])("%s", (_, v, want) => expect(channelUpdateOf(v, connected)).toEqual(want));

  it("keeps push off and sends no secret for a channel that can do neither", () => {
    const pullOnly = channel({ capabilities: { push: false, pull: true, webhook: false, ack: false } });
    const v = { ...channelValuesOf(pullOnly), push_enabled: true, webhookSecret: "s" };
    expect(channelUpdateOf(v, pullOnly)).toEqual({ enabled: true, push_enabled: false, category_map: {}, credentials: {} });
  });

  it("a new connection asks for credentials, a connected one keeps them until replaced", () => {
    expect(channelValuesOf(channel()).replaceCredentials).toBe(true);
    expect(channelValuesOf(connected).replaceCredentials).toBe(false);
  });

  it("switching off keeps the mapping and push as they are", () => {
    expect(switchedOf(connected, false)).toEqual({ enabled: false, push_enabled: true, category_map: { STD: "B10" } });
  });
});

describe("categoryOptions", () => {
  const cat = (code: string, archived = false) => ({ code, archived, name: { it: `Cat ${code}`, en: `Cat ${code} en` } }) as unknown as Schemas["BerthCategory"];
  it("offers the categories in use and keeps a saved code that is no longer among them", () => {
    expect(categoryOptions([cat("B10"), cat("B12", true)], [{ marina: "B12" }, { marina: "" }, { marina: "B10" }], "en")).toEqual([
      { value: "B10", label: "B10 · Cat B10 en" },
      { value: "B12", label: "B12" },
    ]);
  });
});

describe("repeatedCategories", () => {
  it("names every row after the first with the same channel code, blanks and spaces aside", () => {
    expect(repeatedCategories([{ external: "LUX" }, { external: " LUX " }, { external: "" }, { external: "" }, { external: "STD" }, { external: "LUX" }])).toEqual([1, 5]);
  });
});

import { describe, expect, it } from "vitest";
import { embedParentOf } from "./embed";

describe("embedParentOf", () => {
  it.each([
    ["?embed=1&parent=https%3A%2F%2Fmarina.example", "https://marina.example"],
    ["?embed=1&parent=http%3A%2F%2F127.0.0.1%3A8080&lang=en", "http://127.0.0.1:8080"],
    ["?parent=https%3A%2F%2Fmarina.example", undefined],
    ["?embed=1", undefined],
    ["?embed=0&parent=https%3A%2F%2Fmarina.example", undefined],
    // Only a bare origin of the web: no path, no credentials, no other scheme.
    ["?embed=1&parent=https%3A%2F%2Fmarina.example%2Fbook", undefined],
    ["?embed=1&parent=https%3A%2F%2Fa%3Ab%40marina.example", undefined],
    ["?embed=1&parent=javascript%3Aalert(1)", undefined],
    ["?embed=1&parent=*", undefined],
  ])("%s → %s", (search, want) => {
    expect(embedParentOf(search)).toBe(want);
  });
});

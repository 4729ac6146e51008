import { describe, expect, it } from "vitest";
import { daysOf, shiftMonth, tasksByDay } from "./calendar";

describe("shiftMonth", () => {
  it.each([
    ["2026-12", 1, "2027-01"],
    ["2026-01", -1, "2025-12"],
    ["2026-06", 0, "2026-06"],
    ["2026-03", -14, "2025-01"],
  ])("%s by %i is %s", (m, by, want) => expect(shiftMonth(m, by)).toBe(want));
});

describe("daysOf", () => {
  it("knows the length of each month, leap years included", () => {
    expect(daysOf("2028-02")).toHaveLength(29);
    expect(daysOf("2026-02")).toHaveLength(28);
    expect(daysOf("2026-12").at(-1)).toBe("2026-12-31");
  });
});

describe("tasksByDay", () => {
  const tasks = [
    { id: "due", due_on: "2026-12-03" },
    { id: "span", due_on: "2026-11-01", scheduled_from: "2026-11-30", scheduled_to: "2026-12-02" },
    { id: "outside", due_on: "2027-01-01" },
    { id: "undated" },
  ];
  it("puts a due task on its day and a scheduled one on each of its nights in the month", () => {
    expect(tasksByDay("2026-12", tasks).map(([d, ts]) => [d, ts.map((t) => t.id)])).toEqual([
      ["2026-12-01", ["span"]],
      ["2026-12-02", ["span"]],
      ["2026-12-03", ["due"]],
    ]);
  });
});

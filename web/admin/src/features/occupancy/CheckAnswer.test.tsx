import { MantineProvider } from "@mantine/core";
import { cleanup, render, screen } from "@testing-library/react";
import { createI18n } from "@vorlo/shared/i18n";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import type { PlacementCheck } from "./api";
import { occupancyPageTexts as occupancyTexts } from "./catalogue.pages";
import { CheckAnswer } from "./MoveDialog";

const fit = (over: Partial<PlacementCheck["fit"]> = {}): PlacementCheck["fit"] => ({
  ok: true,
  overridable: true,
  fill_bp: 8000,
  blocking: [],
  warnings: [],
  ...over,
});

function show(check: PlacementCheck) {
  const i18n = createI18n(occupancyTexts, "it");
  render(
    <I18nextProvider i18n={i18n}>
      <MantineProvider>
        <CheckAnswer check={check} date={(d) => d} vesselOf={(id) => ({ a7: "Aurora XII" })[id]} />
      </MantineProvider>
    </I18nextProvider>,
  );
  return screen.getByTestId("check-answer");
}

describe("the answer of a placement check", () => {
  afterEach(cleanup);

  it.each<[string, PlacementCheck, boolean, string[]]>([
    ["a fit", { ok: true, conflicts: [], fit: fit() }, true, ["Il posto è libero e adatto."]],
    [
      "a fit with warnings",
      { ok: true, conflicts: [], fit: fit({ warnings: [{ code: "insurance_missing" }] }) },
      true,
      ["assicurazione mancante"],
    ],
    [
      "nights taken, naming who holds them",
      { ok: false, conflicts: [{ allocation_ids: ["a7", "zz"], from: "2027-01-01", to: "2027-01-03", resource_id: "b", resource_type: "berth" }], fit: fit() },
      false,
      ["Lo spostamento non è possibile:", "Aurora XII occupato dal 2027-01-01 al 2027-01-03"],
    ],
    [
      "a boat too long, with the measures",
      { ok: false, conflicts: [], fit: fit({ ok: false, blocking: [{ code: "loa_exceeds", actual_cm: 1250, limit_cm: 1000 }] }) },
      false,
      ["lunghezza oltre il limite (12,5 m su 10 m)"],
    ],
    ["a closure", { ok: false, conflicts: [], fit: fit(), closure_id: "c1" }, false, ["il posto è chiuso in quelle notti"]],
    ["a code the console does not know", { ok: false, conflicts: [], fit: fit({ ok: false, blocking: [{ code: "keel_shape" as never }] }) }, false, ["keel_shape"]],
  ])("%s", (_name, check, ok, texts) => {
    const answer = show(check);
    expect(answer).toHaveAttribute("data-ok", String(ok));
    for (const text of texts) expect(answer).toHaveTextContent(text);
  });
});

import { MantineProvider } from "@mantine/core";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "@vorlo/shared/i18n";
import { pricingPageTexts as pricingTexts } from "./catalogue.pages";
import { centsText, MoneyInput } from "./fields";

function Harness({ start, onCents }: { start?: number; onCents: (c: number | undefined) => void }) {
  const [cents, setCents] = useState(start);
  return (
    <>
      <MoneyInput
        label="Importo"
        value={cents}
        onChange={(c) => {
          setCents(c);
          onCents(c);
        }}
      />
      <button type="button" onClick={() => setCents(99)}>
        reset
      </button>
    </>
  );
}

afterEach(cleanup);

function setup(start?: number) {
  const onCents = vi.fn();
  render(
    <I18nextProvider i18n={createI18n(pricingTexts, "it")}>
      <MantineProvider>
        <Harness start={start} onCents={onCents} />
      </MantineProvider>
    </I18nextProvider>,
  );
  return { onCents, input: screen.getByLabelText("Importo") };
}

describe("centsText", () => {
  it.each([
    [123450, "it-IT", "1.234,50"],
    [5, "it-IT", "0,05"],
    [-2820, "it-IT", "-28,20"],
    [123450, "en-GB", "1,234.50"],
    [900719925474099, "it-IT", "9.007.199.254.740,99"],
  ])("%d in %s → %s", (cents, locale, want) => expect(centsText(cents, locale)).toBe(want));
});

describe("MoneyInput", () => {
  it("reads what is typed into integer cents and shows it back in the locale", async () => {
    const { onCents, input } = setup(800);
    expect(input).toHaveValue("8,00");
    await userEvent.clear(input);
    await userEvent.type(input, "1.234,5");
    expect(onCents).toHaveBeenLastCalledWith(123450);
    await userEvent.tab();
    expect(input).toHaveValue("1.234,50");
  });

  it("says when the text is not an amount and keeps it, without changing the value", async () => {
    const { onCents, input } = setup(950);
    await userEvent.clear(input);
    onCents.mockClear();
    await userEvent.paste("9,555");
    expect(screen.getByText(/Importo non valido/)).toBeInTheDocument();
    expect(onCents).not.toHaveBeenCalled();
    expect(input).toHaveValue("9,555");
    await userEvent.tab();
    expect(input).toHaveValue("9,555");
  });

  it("leaves the amount unset when emptied, and shows a value set from outside", async () => {
    const { onCents, input } = setup(950);
    await userEvent.clear(input);
    expect(onCents).toHaveBeenLastCalledWith(undefined);
    await userEvent.click(screen.getByRole("button", { name: "reset" }));
    expect(input).toHaveValue("0,99");
  });
});

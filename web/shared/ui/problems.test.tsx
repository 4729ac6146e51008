import { MantineProvider } from "@mantine/core";
import { Notifications } from "@mantine/notifications";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { createI18n } from "../i18n";
import { ApiProblem } from "../api/problem";
import { explainFieldError, fieldErrorText, handleProblem, VersionConflictHost } from "./problems";

function setup(lang: "it" | "en") {
  const i18n = createI18n({ it: {}, en: {} }, lang);
  render(
    <I18nextProvider i18n={i18n}>
      <MantineProvider>
        <Notifications />
        <VersionConflictHost />
      </MantineProvider>
    </I18nextProvider>,
  );
  return i18n.t;
}

const problem = (p: Partial<ApiProblem["problem"]> & { type: string; status: number }) =>
  new ApiProblem({ title: p.type, ...p });

describe("field error text", () => {
  it.each([
    ["it", { field: "a", code: "required", message: "This value is required." }, "Campo obbligatorio"],
    ["en", { field: "a", code: "out_of_range", message: "This value is outside its allowed range." }, "Outside the allowed range"],
    ["it", { field: "a", code: "some_new_code", message: "Explained by the server" }, "Explained by the server"],
    ["it", { field: "a", code: "some_new_code", message: "" }, "Valore non valido"],
  ] as const)("%s %j", (lang, error, want) => {
    const t = createI18n({ it: {}, en: {} }, lang).t;
    expect(fieldErrorText(t, error)).toBe(want);
  });

  it("keeps a page's own explanation over the generic text of its code", () => {
    const t = createI18n({ it: {}, en: {} }, "it").t;
    const e = { field: "rules.arrival_to", code: "before_from", message: "must not be before arrival_from" };
    explainFieldError(e, "Non può essere prima dell'inizio degli arrivi");
    expect(fieldErrorText(t, e)).toBe("Non può essere prima dell'inizio degli arrivi");
  });
});

describe("problem display", () => {
  it("offers to reload after a version conflict", async () => {
    const t = setup("en");
    const onReload = vi.fn();
    act(() => void handleProblem(t, problem({ type: "version_conflict", status: 412 }), { onReload }));
    expect(await screen.findByText("Someone else changed this record")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Reload" }));
    expect(onReload).toHaveBeenCalledOnce();
  });

  it("puts field errors on the fields and notifies only the rest, translated, with the request id", async () => {
    const t = setup("it");
    const setFieldErrors = vi.fn();
    act(
      () =>
        void handleProblem(
          t,
          problem({
            type: "validation_failed",
            title: "Validation failed",
            status: 400,
            request_id: "req-9",
            errors: [
              { field: "name", code: "required", message: "This value is required." },
              { field: "other", code: "x", message: "boh" },
            ],
          }),
          { fields: ["name"], setFieldErrors },
        ),
    );
    // A code the console knows reads in the user's language, not in the server's English.
    expect(setFieldErrors).toHaveBeenCalledWith({ name: "Campo obbligatorio" });
    expect((await screen.findAllByText("Dati non validi"))[0]).toBeVisible();
    expect(screen.getAllByText(/other: boh/)[0]).toHaveTextContent("Codice richiesta: req-9");
  });

  it("names a field error by its code in the user's language when the server wrote no message", () => {
    for (const [lang, code, want] of [
      ["it", "required", "Campo obbligatorio"],
      ["en", "too_long", "Too long"],
      ["it", "no_such_code", "Valore non valido"],
      ["en", "no_such_code", "Invalid value"],
    ] as const) {
      const t = createI18n({ it: {}, en: {} }, lang).t;
      const setFieldErrors = vi.fn();
      act(
        () =>
          void handleProblem(
            t,
            problem({ type: "validation_failed", status: 422, errors: [{ field: "name", code, message: "" }] }),
            { fields: ["name"], setFieldErrors },
          ),
      );
      expect(setFieldErrors).toHaveBeenCalledWith({ name: want });
    }
  });

  it("falls back to the server's title for a slug without a translation", async () => {
    const t = setup("it");
    act(() => void handleProblem(t, problem({ type: "berth_too_small", title: "Berth too small", status: 409 })));
    expect((await screen.findAllByText("Berth too small"))[0]).toBeVisible();
  });
});

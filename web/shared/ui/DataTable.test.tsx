import { MantineProvider } from "@mantine/core";
import { fireEvent, render, screen } from "@testing-library/react";
import { createPortal } from "react-dom";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it, vi } from "vitest";
import { ApiProblem } from "../api/problem";
import { createI18n } from "../i18n";
import { DataTable, formatSort, nextSort, parseSort, type Column } from "./DataTable";
import { theme } from "./theme";

interface Row {
  id: string;
  name: string;
  loa: number;
}

const columns: Column<Row>[] = [
  { id: "name", header: "Name", cell: (r) => r.name, sort: "name" },
  { id: "loa", header: "Length", cell: (r) => `${r.loa} m`, align: "right" },
];

function show(ui: React.ReactNode) {
  const i18n = createI18n({ it: {}, en: {} }, "en");
  return render(
    <MantineProvider theme={theme}>
      <I18nextProvider i18n={i18n}>{ui}</I18nextProvider>
    </MantineProvider>,
  );
}

describe("sort in the URL", () => {
  it.each([
    ["name", { key: "name", desc: false }],
    ["-name", { key: "name", desc: true }],
    ["", undefined],
    [undefined, undefined],
  ])("%s reads back as it was written", (text, state) => {
    expect(parseSort(text)).toEqual(state);
    if (state !== undefined) expect(formatSort(state)).toBe(text);
  });

  it("cycles ascending, descending, none, and starts over on another column", () => {
    const asc = nextSort(undefined, "name");
    expect(asc).toEqual({ key: "name", desc: false });
    const desc = nextSort(asc, "name");
    expect(desc).toEqual({ key: "name", desc: true });
    expect(nextSort(desc, "name")).toBeUndefined();
    expect(nextSort(desc, "loa")).toEqual({ key: "loa", desc: false });
  });
});

describe("DataTable", () => {
  const rows: Row[] = [
    { id: "a", name: "Aurora", loa: 12 },
    { id: "b", name: "Boreas", loa: 9 },
  ];

  it("opens a row by its name's button and sorts by a sortable header", () => {
    const onOpen = vi.fn();
    const onSort = vi.fn();
    show(
      <DataTable label="Boats" columns={columns} rows={rows} rowKey={(r) => r.id} onOpen={onOpen} rowName={(r) => r.name} onSort={onSort} />,
    );
    expect(screen.getByRole("table", { name: "Boats" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open Boreas" }));
    expect(onOpen).toHaveBeenCalledWith(rows[1]);
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(onSort).toHaveBeenCalledWith({ key: "name", desc: false });
    // A column the server cannot sort by has no button.
    expect(screen.queryByRole("button", { name: "Length" })).toBeNull();
  });

  it("opens a row clicked anywhere but on a control of its own or what that control opened", () => {
    const onOpen = vi.fn();
    const onAction = vi.fn();
    const withAction: Column<Row>[] = [
      ...columns,
      {
        id: "action",
        header: "Action",
        cell: (r) => (
          <>
            <button type="button" onClick={onAction}>{`Pause ${r.name}`}</button>
            {createPortal(<div role="menuitem" onClick={onAction}>{`Retire ${r.name}`}</div>, document.body)}
          </>
        ),
      },
    ];
    show(<DataTable label="Boats" columns={withAction} rows={rows} rowKey={(r) => r.id} onOpen={onOpen} rowName={(r) => r.name} />);
    fireEvent.click(screen.getByText("9 m"));
    expect(onOpen).toHaveBeenCalledWith(rows[1]);
    onOpen.mockClear();
    fireEvent.click(screen.getByRole("button", { name: "Pause Aurora" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Retire Boreas" }));
    expect(onAction).toHaveBeenCalledTimes(2);
    expect(onOpen).not.toHaveBeenCalled();
  });

  it("says what to do when there are no rows, and shows a failed read with a retry", () => {
    const onRetry = vi.fn();
    const { rerender } = show(
      <DataTable label="Boats" columns={columns} rows={[]} rowKey={(r) => r.id} empty={{ title: "No boats yet" }} />,
    );
    expect(screen.getByText("No boats yet")).toBeTruthy();
    rerender(
      <MantineProvider theme={theme}>
        <I18nextProvider i18n={createI18n({ it: {}, en: {} }, "en")}>
          <DataTable
            label="Boats"
            columns={columns}
            rows={undefined}
            rowKey={(r) => r.id}
            error={new ApiProblem({ type: "internal_error", title: "Internal error", status: 500, request_id: "r-1" })}
            onRetry={onRetry}
          />
        </I18nextProvider>
      </MantineProvider>,
    );
    expect(screen.getByRole("alert").textContent).toContain("r-1");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(onRetry).toHaveBeenCalled();
  });
});

// The one table of the console: rows from the server (its pages, its sort, its filters), a header
// that sorts where the server can, rows that open their record by click or by keyboard, and the
// loading, empty and failed states in the table's own frame.
import { Button, Group, ScrollArea, Table, Text, UnstyledButton, VisuallyHidden } from "@mantine/core";
import { IconArrowDown, IconArrowUp, IconArrowsSort } from "@tabler/icons-react";
import { createColumnHelper, tableFeatures, useTable, type ColumnDef, type RowData } from "@tanstack/react-table";
import { useMemo, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { EmptyState, ErrorState, LoadingRows } from "./states";
import "./table.css";

export interface Column<T> {
  id: string;
  header: string;
  cell: (row: T) => ReactNode;
  align?: "left" | "right" | "center";
  /** The server's sort key when the list can be sorted by this column. */
  sort?: string;
  width?: number | string;
  /** Left out on a phone's width, where the first columns say enough. */
  wide?: boolean;
}

/** A server sort: its key and direction, as the URL keeps it ("name" or "-name"). */
export interface SortState {
  key: string;
  desc: boolean;
}

export function parseSort(s: string | undefined): SortState | undefined {
  if (s === undefined || s === "" || s === "-") return undefined;
  return s.startsWith("-") ? { key: s.slice(1), desc: true } : { key: s, desc: false };
}

export function formatSort(s: SortState | undefined): string | undefined {
  return s === undefined ? undefined : `${s.desc ? "-" : ""}${s.key}`;
}

/** The next sort a header click asks for: ascending, then descending, then none. */
export function nextSort(current: SortState | undefined, key: string): SortState | undefined {
  if (current?.key !== key) return { key, desc: false };
  return current.desc ? undefined : { key, desc: true };
}

const features = tableFeatures({});

export interface DataTableProps<T extends RowData> {
  /** The table's accessible name, read before its rows. */
  label: string;
  columns: readonly Column<T>[];
  rows: readonly T[] | undefined;
  rowKey: (row: T) => string;
  loading?: boolean;
  error?: unknown;
  onRetry?: () => void;
  /** Shown in place of rows when there are none. */
  empty?: { title: string; hint?: ReactNode; action?: ReactNode };
  /** Opens a row's record: its name in the row's first cell becomes a button. */
  onOpen?: (row: T) => void;
  /** The name of the row for screen readers ("Open Rossi Mario"). */
  rowName?: (row: T) => string;
  sort?: SortState;
  onSort?: (s: SortState | undefined) => void;
  /** A row's emphasis: "muted" for archived or closed records. */
  rowTone?: (row: T) => "muted" | undefined;
  footer?: ReactNode;
}

export function DataTable<T extends RowData>(props: DataTableProps<T>) {
  const { t } = useTranslation();
  const { columns, onOpen, rowName } = props;
  const defs = useMemo(() => {
    const helper = createColumnHelper<typeof features, T>();
    return columns.map((c) =>
      helper.display({
        id: c.id,
        header: () => c.header,
        cell: ({ row }) => c.cell(row.original),
      }),
    ) as ColumnDef<typeof features, T>[];
  }, [columns]);
  const data = useMemo(() => (props.rows ?? []) as T[], [props.rows]);
  const table = useTable({ features, columns: defs, data, getRowId: (r: T) => props.rowKey(r) });
  const byId = new Map(columns.map((c) => [c.id, c]));

  const header = (c: Column<T>) => {
    if (c.sort === undefined || props.onSort === undefined) return c.header;
    const active = props.sort?.key === c.sort;
    const Icon = !active ? IconArrowsSort : props.sort?.desc ? IconArrowDown : IconArrowUp;
    return (
      <UnstyledButton
        onClick={() => props.onSort?.(nextSort(props.sort, c.sort as string))}
        style={{ display: "inline-flex", alignItems: "center", gap: 4, fontWeight: 600 }}
      >
        {c.header}
        <Icon size={14} aria-hidden />
      </UnstyledButton>
    );
  };

  if (props.error !== undefined && props.error !== null) {
    return <ErrorState error={props.error} onRetry={props.onRetry} />;
  }
  const rows = table.getRowModel().rows;
  return (
    <div>
      {/* The scroll area is a stop of the keyboard, so a table wider than a phone scrolls by keys. */}
      <ScrollArea type="auto" viewportProps={{ tabIndex: 0, role: "region", "aria-label": props.label }}>
        <Table
          striped
          highlightOnHover={onOpen !== undefined}
          verticalSpacing={6}
          horizontalSpacing="sm"
          aria-label={props.label}
          aria-busy={props.loading === true}
          className="vorlo-table"
        >
          <Table.Thead>
            {table.getHeaderGroups().map((g) => (
              <Table.Tr key={g.id}>
                {g.headers.map((h) => {
                  const c = byId.get(h.column.id) as Column<T>;
                  const active = props.sort?.key !== undefined && props.sort.key === c.sort;
                  return (
                    <Table.Th
                      key={h.id}
                      ta={c.align}
                      w={c.width}
                      className={c.wide ? "vorlo-wide" : undefined}
                      aria-sort={active ? (props.sort?.desc ? "descending" : "ascending") : undefined}
                      scope="col"
                    >
                      {header(c)}
                    </Table.Th>
                  );
                })}
              </Table.Tr>
            ))}
          </Table.Thead>
          <Table.Tbody>
            {rows.map((row) => (
              <Table.Tr
                key={row.id}
                onClick={
                  onOpen
                    ? (e) => {
                        if (opensRow(e)) onOpen(row.original);
                      }
                    : undefined
                }
                style={{
                  cursor: onOpen ? "pointer" : undefined,
                  color: props.rowTone?.(row.original) === "muted" ? "var(--mantine-color-gray-7)" : undefined,
                }}
              >
                {row.getAllCells().map((cell, i) => {
                  const c = byId.get(cell.column.id) as Column<T>;
                  const content = c.cell(row.original);
                  return (
                    <Table.Td key={cell.id} ta={c.align} className={c.wide ? "vorlo-wide" : undefined}>
                      {i === 0 && onOpen ? (
                        <UnstyledButton
                          onClick={(e) => {
                            e.stopPropagation();
                            onOpen(row.original);
                          }}
                          className="vorlo-row-open"
                          aria-label={rowName ? t("common.open", { name: rowName(row.original) }) : undefined}
                        >
                          {content}
                        </UnstyledButton>
                      ) : (
                        content
                      )}
                    </Table.Td>
                  );
                })}
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ScrollArea>
      {props.loading === true && rows.length === 0 && <LoadingRows />}
      {props.loading !== true && rows.length === 0 && props.empty !== undefined && <EmptyState {...props.empty} />}
      {props.footer}
    </div>
  );
}

/**
 * Whether a click on a row opens it: a click on the row itself, not on a control in one of its
 * cells (a status menu, a link) nor in a menu or dialog such a control opened, whose clicks React
 * passes up to the row although they happen outside it.
 */
function opensRow(e: MouseEvent<HTMLElement>): boolean {
  const target = e.target as Element;
  if (!e.currentTarget.contains(target)) return false;
  const control = target.closest("button, a, input, select, textarea, label, [role='menuitem'], [role='checkbox'], [role='switch']");
  return control === null || !e.currentTarget.contains(control);
}

/**
 * Moves through a list the server pages by cursor: the cursors of the pages before are kept, so
 * "previous" goes back without asking the server to count.
 */
export function CursorPager(props: {
  page: number;
  hasNext: boolean;
  onPrevious: () => void;
  onNext: () => void;
  busy?: boolean;
}) {
  const { t } = useTranslation();
  if (props.page <= 1 && !props.hasNext) return null;
  return (
    <Group justify="flex-end" gap="xs" mt="xs">
      <Text size="sm" c="gray.7">
        {t("common.page", { page: props.page })}
      </Text>
      <Button size="xs" variant="default" disabled={props.page <= 1 || props.busy} onClick={props.onPrevious}>
        {t("common.previous")}
        <VisuallyHidden> {t("common.pageWord")}</VisuallyHidden>
      </Button>
      <Button size="xs" variant="default" disabled={!props.hasNext || props.busy} onClick={props.onNext}>
        {t("common.next")}
        <VisuallyHidden> {t("common.pageWord")}</VisuallyHidden>
      </Button>
    </Group>
  );
}

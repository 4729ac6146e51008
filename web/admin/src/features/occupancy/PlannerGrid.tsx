// The planner grid: berths down the side, nights across, each allocation a bar. Rows and columns
// are virtualised (only what the viewport shows is in the DOM), the berth column and the night
// header stay in place, and every cell is one stop of a roving tab order: arrows move, Enter
// opens the stay under the cell, M picks a stay up to move it with the arrows, Enter drops it.
// A mouse drags a bar to another berth; a finger pans the grid (touch never starts a drag).
import { useMediaQuery } from "@mantine/hooks";
import { useVirtualizer } from "@tanstack/react-virtual";
import { MOVEMENT_LOOK, STATE_LOOK, stateBackground } from "@vorlo/shared/ui/occupancy";
import { memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import { useTranslation } from "react-i18next";
import type { MapAllocation } from "./api";
import { closureOn, type ClosureScope } from "./closures";
import { addDays, allocationOn, isReleased, isWeekend, spanOf, stateOf, type BerthRow, type Row } from "./layout";
import "./planner.css";

export const ROW_H = 32;
export const COL_W = 36;
const HEADER_H = 46;

export interface PlannerHandle {
  /** Scrolls to a berth's night and puts the focus there. */
  focusCell(resourceId: string, night: string): void;
}

/** A move being proposed: the bar drawn on its target berth, red when it does not fit. */
export interface Ghost {
  allocation: Pick<MapAllocation, "first_night" | "last_night">;
  targetId: string;
  bad?: boolean;
}

export interface PlannerGridProps {
  rows: readonly Row[];
  from: string;
  count: number;
  today: string;
  byResource: Map<string, MapAllocation[]>;
  selectedId?: string;
  /** Cells to highlight, as "resourceId|night". */
  hits?: ReadonlySet<string>;
  ghost?: Ghost;
  /** The closures to arrivals of each berth, by berth id: drawn hatched over their nights. */
  closures?: ReadonlyMap<string, readonly GridClosure[]>;
  onOpen: (a: MapAllocation) => void;
  onFreeCell?: (row: BerthRow, night: string) => void;
  onDrop: (a: MapAllocation, target: BerthRow) => void;
  handle?: Ref<PlannerHandle>;
}

export interface GridClosure extends ClosureScope {
  id: string;
  reason: string;
}

interface Carry {
  allocation: MapAllocation;
  targetRow: number;
}

export function PlannerGrid(props: PlannerGridProps) {
  const { rows, from, count, today, byResource, onOpen, onDrop, onFreeCell } = props;
  const { t, i18n } = useTranslation();
  const narrow = useMediaQuery("(max-width: 40em)") ?? false;
  const labelW = narrow ? 64 : 96;
  const scrollRef = useRef<HTMLDivElement>(null);
  const nights = useMemo(() => Array.from({ length: count }, (_, i) => addDays(from, i)), [from, count]);
  const todayCol = nights.indexOf(today);

  const rowV = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_H,
    paddingStart: HEADER_H,
    scrollPaddingStart: HEADER_H,
    overscan: 3,
  });
  const colV = useVirtualizer({
    horizontal: true,
    count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => COL_W,
    paddingStart: labelW,
    scrollPaddingStart: labelW,
    overscan: 2,
  });
  const vRows = rowV.getVirtualItems();
  const vCols = colV.getVirtualItems();
  const colStart = vCols[0]?.index ?? 0;
  const colEnd = vCols[vCols.length - 1]?.index ?? -1;

  const firstBerth = useMemo(() => rows.findIndex((r) => r.kind === "berth"), [rows]);
  const [active, setActive] = useState<{ r: number; c: number }>({ r: Math.max(0, firstBerth), c: Math.max(0, todayCol) });
  const [carry, setCarry] = useState<Carry | null>(null);
  const [dragTarget, setDragTarget] = useState<{ allocation: MapAllocation; targetRow: number } | null>(null);
  const focusWanted = useRef(false);

  // The active cell when it is drawn, else the first drawn berth cell: the grid's one tab stop.
  const visibleRows = vRows.map((v) => v.index);
  const activeShown = visibleRows.includes(active.r) && active.c >= colStart && active.c <= colEnd;
  const tabStop = activeShown
    ? active
    : { r: visibleRows.find((i) => rows[i]?.kind === "berth") ?? -1, c: Math.min(Math.max(colStart, 0), count - 1) };

  const focusNow = useCallback(() => {
    let tries = 0;
    const attempt = () => {
      const el = scrollRef.current?.querySelector<HTMLElement>(`[data-cell="${active.r}:${active.c}"]`);
      if (el) el.focus({ preventScroll: false });
      else if (tries++ < 6) requestAnimationFrame(attempt);
    };
    attempt();
  }, [active]);

  useEffect(() => {
    if (!focusWanted.current) return;
    focusWanted.current = false;
    focusNow();
  }, [active, focusNow]);

  const moveTo = useCallback(
    (r: number, c: number) => {
      rowV.scrollToIndex(r, { align: "auto" });
      colV.scrollToIndex(c, { align: "auto" });
      focusWanted.current = true;
      setActive({ r, c });
    },
    [rowV, colV],
  );

  useImperativeHandle(
    props.handle,
    () => ({
      focusCell(resourceId, night) {
        const r = rows.findIndex((x) => x.kind === "berth" && x.id === resourceId);
        const c = nights.indexOf(night);
        if (r < 0) return;
        rowV.scrollToIndex(r, { align: "center" });
        colV.scrollToIndex(Math.max(0, c), { align: "start" });
        focusWanted.current = true;
        setActive({ r, c: Math.max(0, c) });
      },
    }),
    [rows, nights, rowV, colV],
  );

  const nextBerth = (from: number, step: number): number => {
    for (let i = from + step; i >= 0 && i < rows.length; i += step) if (rows[i]!.kind === "berth") return i;
    return from;
  };

  const onKeyDown = (e: React.KeyboardEvent, r: number, c: number) => {
    const row = rows[r];
    if (row?.kind !== "berth") return;
    const at = allocationOn(byResource.get(row.id), nights[c]!);
    let nr = r;
    let nc = c;
    switch (e.key) {
      case "ArrowUp":
        nr = nextBerth(r, -1);
        break;
      case "ArrowDown":
        nr = nextBerth(r, 1);
        break;
      case "ArrowLeft":
        nc = Math.max(0, c - 1);
        break;
      case "ArrowRight":
        nc = Math.min(count - 1, c + 1);
        break;
      case "Home":
        nc = 0;
        break;
      case "End":
        nc = count - 1;
        break;
      case "PageUp":
        for (let i = 0; i < 10; i++) nr = nextBerth(nr, -1);
        break;
      case "PageDown":
        for (let i = 0; i < 10; i++) nr = nextBerth(nr, 1);
        break;
      case "Escape":
        if (!carry) return;
        setCarry(null);
        e.preventDefault();
        return;
      case "Enter":
      case " ":
        e.preventDefault();
        if (carry) {
          const target = rows[carry.targetRow];
          setCarry(null);
          if (target?.kind === "berth" && target.id !== carry.allocation.resource_id) onDrop(carry.allocation, target);
        } else if (at) onOpen(at);
        else onFreeCell?.(row, nights[c]!);
        return;
      case "m":
      case "M":
        if (at && !carry) {
          e.preventDefault();
          setCarry({ allocation: at, targetRow: r });
        }
        return;
      default:
        return;
    }
    e.preventDefault();
    if (carry) setCarry({ ...carry, targetRow: nr });
    moveTo(nr, nc);
  };

  // Mouse and pen drags: a bar follows the pointer to another berth's row.
  const drag = useRef<{ allocation: MapAllocation; x: number; y: number; moved: boolean } | null>(null);
  const suppressClick = useRef(false);
  const rowUnder = (x: number, y: number): number | null => {
    const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-row]");
    return el ? Number(el.dataset.row) : null;
  };
  const onPointerDown = (e: React.PointerEvent, a: MapAllocation | undefined) => {
    if (!a || e.pointerType === "touch" || e.button !== 0) return;
    drag.current = { allocation: a, x: e.clientX, y: e.clientY, moved: false };
    const move = (ev: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      if (!d.moved && Math.hypot(ev.clientX - d.x, ev.clientY - d.y) < 5) return;
      d.moved = true;
      const r = rowUnder(ev.clientX, ev.clientY);
      if (r !== null && rows[r]?.kind === "berth") setDragTarget({ allocation: d.allocation, targetRow: r });
      const box = scrollRef.current?.getBoundingClientRect();
      if (box && scrollRef.current) {
        if (ev.clientY > box.bottom - 24) scrollRef.current.scrollTop += ROW_H / 2;
        else if (ev.clientY < box.top + HEADER_H + 12) scrollRef.current.scrollTop -= ROW_H / 2;
      }
    };
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      const d = drag.current;
      drag.current = null;
      setDragTarget(null);
      if (!d?.moved) return;
      // The click that ends a drag is no click on the cell; a later one is.
      suppressClick.current = true;
      setTimeout(() => (suppressClick.current = false), 0);
      const r = rowUnder(ev.clientX, ev.clientY);
      const target = r === null ? undefined : rows[r];
      if (target?.kind === "berth" && target.id !== d.allocation.resource_id) onDrop(d.allocation, target);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onClick = (a: MapAllocation | undefined, row: BerthRow, night: string) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    if (a) onOpen(a);
    else onFreeCell?.(row, night);
  };

  const ghostRowId =
    carry !== null
      ? (rows[carry.targetRow] as BerthRow | undefined)?.id
      : dragTarget !== null
        ? (rows[dragTarget.targetRow] as BerthRow | undefined)?.id
        : props.ghost?.targetId;
  const ghostAlloc = carry?.allocation ?? dragTarget?.allocation ?? props.ghost?.allocation;
  const ghostBad = carry === null && dragTarget === null ? props.ghost?.bad : undefined;

  const dayFmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { timeZone: "UTC", weekday: "short", day: "numeric", month: "short" }), [i18n.language]);
  const monthFmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { timeZone: "UTC", month: "short" }), [i18n.language]);
  const weekdayFmt = useMemo(() => new Intl.DateTimeFormat(i18n.language, { timeZone: "UTC", weekday: "narrow" }), [i18n.language]);
  const dateLabel = useCallback((night: string) => dayFmt.format(new Date(`${night}T00:00:00Z`)), [dayFmt]);

  const nightLabels = useMemo(() => nights.map(dateLabel), [nights, dateLabel]);
  // The rows' handlers keep one identity and reach the grid's latest state through a ref, so a
  // row is drawn again only when what it shows changes, not on every scroll of the grid.
  const latest = useRef({ onKeyDown, onPointerDown, onClick });
  useLayoutEffect(() => {
    latest.current = { onKeyDown, onPointerDown, onClick };
  });
  const rowHandlers = useMemo(
    () => ({
      onKeyDown: (e: React.KeyboardEvent, r: number, c: number) => latest.current.onKeyDown(e, r, c),
      onPointerDown: (e: React.PointerEvent, a: MapAllocation | undefined) => latest.current.onPointerDown(e, a),
      onClick: (a: MapAllocation | undefined, row: BerthRow, night: string) => latest.current.onClick(a, row, night),
    }),
    [],
  );
  const onFocusCell = useCallback((r: number, c: number) => setActive((prev) => (prev.r === r && prev.c === c ? prev : { r, c })), []);

  const totalW = colV.getTotalSize();
  const totalH = rowV.getTotalSize();

  return (
    <div ref={scrollRef} className="vp-scroller" data-testid="planner-scroller">
      <div
        role="grid"
        aria-label={t("occupancy.planner.gridLabel")}
        aria-rowcount={rows.length + 1}
        aria-colcount={count + 1}
        style={{ position: "relative", width: totalW, height: totalH }}
      >
        <div role="row" aria-rowindex={1} className="vp-header" style={{ height: HEADER_H, width: totalW }}>
          <div role="columnheader" aria-colindex={1} className="vp-corner" style={{ width: labelW }}>
            {t("occupancy.planner.berth")}
          </div>
          {vCols.map((v) => {
            const night = nights[v.index]!;
            const d = new Date(`${night}T00:00:00Z`);
            const day = d.getUTCDate();
            return (
              <div
                key={v.index}
                role="columnheader"
                aria-colindex={v.index + 2}
                aria-label={dateLabel(night) + (v.index === todayCol ? `, ${t("occupancy.planner.today")}` : "")}
                className="vp-night"
                data-weekend={isWeekend(night) || undefined}
                data-today={v.index === todayCol || undefined}
                style={{ left: v.start, width: COL_W }}
              >
                <span aria-hidden style={{ fontWeight: 600, minHeight: 13 }}>{day === 1 || v.index === colStart ? monthFmt.format(d) : ""}</span>
                <span aria-hidden>{day}</span>
                <span aria-hidden>{weekdayFmt.format(d)}</span>
              </div>
            );
          })}
        </div>
        {vRows.map((v) => {
          const row = rows[v.index]!;
          if (row.kind === "group") {
            return (
              <div key={row.key} role="row" aria-rowindex={v.index + 2} className="vp-row" style={{ top: v.start, height: ROW_H, width: totalW }}>
                <div role="rowheader" className="vp-group" style={{ width: "fit-content", minWidth: labelW }}>
                  {row.label}
                </div>
              </div>
            );
          }
          return (
            <BerthRowView
              key={row.key}
              row={row}
              index={v.index}
              top={v.start}
              width={totalW}
              labelW={labelW}
              colStart={colStart}
              colEnd={colEnd}
              nights={nights}
              todayCol={todayCol}
              list={byResource.get(row.id)}
              closures={props.closures?.get(row.id)}
              selectedId={props.selectedId}
              hits={props.hits}
              tabCol={tabStop.r === v.index ? tabStop.c : -1}
              activeCol={active.r === v.index ? active.c : -1}
              ghost={ghostRowId === row.id ? ghostAlloc : undefined}
              ghostBad={ghostBad}
              nightLabels={nightLabels}
              onKeyDown={rowHandlers.onKeyDown}
              onFocusCell={onFocusCell}
              onPointerDown={rowHandlers.onPointerDown}
              onClick={rowHandlers.onClick}
            />
          );
        })}
      </div>
    </div>
  );
}

interface BerthRowViewProps {
  row: BerthRow;
  index: number;
  top: number;
  width: number;
  labelW: number;
  colStart: number;
  colEnd: number;
  nights: readonly string[];
  todayCol: number;
  list: MapAllocation[] | undefined;
  closures?: readonly GridClosure[];
  selectedId?: string;
  hits?: ReadonlySet<string>;
  tabCol: number;
  activeCol: number;
  ghost?: Pick<MapAllocation, "first_night" | "last_night">;
  ghostBad?: boolean;
  /** The label of each night, by column. */
  nightLabels: readonly string[];
  onKeyDown: (e: React.KeyboardEvent, r: number, c: number) => void;
  onFocusCell: (r: number, c: number) => void;
  onPointerDown: (e: React.PointerEvent, a: MapAllocation | undefined) => void;
  onClick: (a: MapAllocation | undefined, row: BerthRow, night: string) => void;
}

// One berth's row; drawn again only when what it shows changes (not on every scroll of others).
const BerthRowView = memo(function BerthRowView(p: BerthRowViewProps) {
  const { t } = useTranslation();
  const { row, nights, labelW, colStart, colEnd } = p;
  const count = nights.length;
  const cells = [];
  for (let c = colStart; c <= colEnd; c++) {
    const night = nights[c]!;
    const a = allocationOn(p.list, night);
    const state = a ? (isReleased(a, night) ? "released" : stateOf(a)) : "free";
    const parts = [row.code, p.nightLabels[c]!, t(`occupancy.states.${state}`)];
    if (a?.vessel) parts.push(a.vessel.name);
    if (a?.contract) parts.push(a.contract.code);
    if (a && c === p.todayCol && a.first_night === night) parts.push(t("occupancy.movements.arriving"));
    if (a === undefined && c === p.todayCol && c > 0 && allocationOn(p.list, nights[c - 1]!)?.last_night === nights[c - 1]) parts.push(t("occupancy.movements.leaving"));
    const closed = closureOn(p.closures, night);
    if (closed) parts.push(t("occupancy.closure.closedCell", { reason: closed.reason }));
    if (c === p.todayCol) parts.push(t("occupancy.planner.today"));
    const hit = p.hits?.has(`${row.id}|${night}`);
    if (hit) parts.push(t("occupancy.planner.searchHit"));
    cells.push(
      <div
        key={c}
        role="gridcell"
        aria-colindex={c + 2}
        aria-label={parts.join(", ")}
        aria-selected={a !== undefined && a.id === p.selectedId}
        tabIndex={c === p.tabCol ? 0 : -1}
        className="vp-cell"
        data-cell={`${p.index}:${c}`}
        data-active={c === p.activeCol}
        data-busy={a ? true : undefined}
        data-weekend={isWeekend(night) || undefined}
        data-today={c === p.todayCol || undefined}
        data-hit={hit || undefined}
        style={{ left: labelW + c * COL_W, width: COL_W }}
      />,
    );
  }
  const bars = [];
  const today = p.todayCol >= 0 ? nights[p.todayCol] : undefined;
  const yesterday = p.todayCol >= 1 ? nights[p.todayCol - 1] : undefined;
  for (const a of p.list ?? []) {
    const s = spanOf(a, nights[0]!, count);
    if (!s || s.end < colStart || s.start > colEnd) continue;
    const look = STATE_LOOK[stateOf(a)];
    bars.push(
      <div
        key={a.id}
        aria-hidden
        className="vp-bar"
        data-testid={`bar-${a.id}`}
        data-clip-start={s.clippedStart || undefined}
        data-clip-end={s.clippedEnd || undefined}
        data-selected={a.id === p.selectedId || undefined}
        style={{
          left: labelW + s.start * COL_W + 1,
          width: (s.end - s.start + 1) * COL_W - 2,
          background: stateBackground(stateOf(a)),
          borderColor: look.stroke,
          overflow: "clip",
        }}
      >
        {a.released.map((r) => {
          const rs = spanOf({ first_night: r.from, last_night: r.to }, nights[0]!, count);
          if (!rs) return null;
          return (
            <span
              key={r.from}
              style={{
                position: "absolute",
                top: 0,
                bottom: 0,
                left: (rs.start - s.start) * COL_W,
                width: (rs.end - rs.start + 1) * COL_W,
                background: stateBackground("released"),
              }}
            />
          );
        })}
        <span style={{ position: "sticky", left: labelW + 4, zIndex: 1, overflow: "hidden", textOverflow: "ellipsis" }}>
          {a.first_night === today && (
            <span style={{ color: MOVEMENT_LOOK.arriving.color, marginRight: 3 }}>{MOVEMENT_LOOK.arriving.symbol}</span>
          )}
          {a.last_night === yesterday && (
            <span style={{ color: MOVEMENT_LOOK.leaving.color, marginRight: 3 }}>{MOVEMENT_LOOK.leaving.symbol}</span>
          )}
          {a.vessel?.name ?? t(`occupancy.states.${stateOf(a)}`)}
        </span>
      </div>,
    );
  }
  const closedBands = [];
  for (const cl of p.closures ?? []) {
    const s = spanOf({ first_night: cl.from_date, last_night: cl.to_date }, nights[0]!, count);
    if (!s || s.end < colStart || s.start > colEnd) continue;
    closedBands.push(
      <div
        key={cl.id}
        aria-hidden
        className="vp-closed"
        data-testid={`closure-${cl.id}`}
        title={cl.reason}
        style={{ left: labelW + s.start * COL_W, width: (s.end - s.start + 1) * COL_W, background: stateBackground("closed"), borderColor: STATE_LOOK.closed.stroke }}
      />,
    );
  }
  let ghost = null;
  if (p.ghost) {
    const s = spanOf(p.ghost, nights[0]!, count);
    if (s)
      ghost = (
        <div
          aria-hidden
          className="vp-ghost"
          data-testid="planner-ghost"
          data-bad={p.ghostBad || undefined}
          style={{ left: labelW + s.start * COL_W, width: (s.end - s.start + 1) * COL_W }}
        />
      );
  }
  // The cells' events are the row's: the cell is the one under the event, by its column.
  const columnOf = (e: React.SyntheticEvent): number | null => {
    const cell = (e.target as HTMLElement).closest<HTMLElement>("[data-cell]");
    return cell ? Number(cell.dataset.cell!.split(":")[1]) : null;
  };
  const onCell = <E extends React.SyntheticEvent>(run: (e: E, c: number) => void) => (e: E) => {
    const c = columnOf(e);
    if (c !== null) run(e, c);
  };
  return (
    <div
      role="row"
      aria-rowindex={p.index + 2}
      className="vp-row"
      data-row={p.index}
      style={{ top: p.top, height: ROW_H, width: p.width }}
      onKeyDown={onCell((e: React.KeyboardEvent, c) => p.onKeyDown(e, p.index, c))}
      onFocus={onCell((_e: React.FocusEvent, c) => p.onFocusCell(p.index, c))}
      onPointerDown={onCell((e: React.PointerEvent, c) => p.onPointerDown(e, allocationOn(p.list, nights[c]!)))}
      onClick={onCell((_e: React.MouseEvent, c) => p.onClick(allocationOn(p.list, nights[c]!), row, nights[c]!))}
    >
      <div role="rowheader" className="vp-rowhead" style={{ width: p.labelW }} title={row.group}>
        {row.code}
        {labelW > 64 && <small>{(row.maxLoaCm / 100).toLocaleString(undefined, { maximumFractionDigits: 1 })} m</small>}
      </div>
      {cells}
      {closedBands}
      {bars}
      {ghost}
    </div>
  );
});

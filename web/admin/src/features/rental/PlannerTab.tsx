// The rental planner: boats (and skippers) down, half hours of one day or the days of a week
// across, bookings, buffers and blocks as bars. Two clicks on free cells of one boat select a
// range and open the booking; the availability search finds the boats free for a range.
import { ActionIcon, Button, Group, Modal, Paper, SegmentedControl, Select, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconChevronLeft, IconChevronRight } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate, todayIn } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAvailability, useBlocks, useDeleteBlock, usePlanner, useUpdateBlock, type AvailabilityQuery, type PlannerRow, type PlannerSegment, type RentalPlanner } from "./api";
import { BookingDialog, type Selection } from "./BookingDialog";
import { AnchorLink, useFormat } from "./common";
import type { RentalSearch } from "./search";
import { addDays, clipToDay, selectionRange, slotLabel, TIMES, touchesDate, weekStart, type Point } from "./slots";
import "./rental.css";

interface Props {
  api: Api;
  marinaId: string;
  slug: string;
  search: RentalSearch;
  setSearch: (patch: Partial<RentalSearch>) => void;
}

export function PlannerTab(props: Props) {
  const { t, i18n } = useTranslation();
  const today = todayIn("Europe/Rome");
  const date = props.search.date ?? today;
  const week = props.search.span === "week";
  const from = week ? weekStart(date) : date;
  const to = week ? addDays(from, 6) : date;
  const planner = usePlanner(props.api, props.marinaId, from, to, week ? "days" : "hours");
  const [anchor, setAnchor] = useState<{ unitId: string; point: Point } | undefined>();
  const [selection, setSelection] = useState<Selection | undefined>();
  const [blockId, setBlockId] = useState<string | undefined>();
  const locale = i18n.language === "en" ? "en-GB" : "it-IT";

  const pick = (row: PlannerRow, point: Point, whole?: { start: Point; end: Point }) => {
    if (whole !== undefined) {
      setAnchor(undefined);
      setSelection({ unitId: row.id, unitCode: row.code, ...whole });
      return;
    }
    if (anchor === undefined || anchor.unitId !== row.id) {
      setAnchor({ unitId: row.id, point });
      return;
    }
    setAnchor(undefined);
    setSelection({ unitId: row.id, unitCode: row.code, ...selectionRange(anchor.point, point) });
  };
  const step = (n: number) => props.setSearch({ date: addDays(date, week ? 7 * n : n) });

  return (
    <Stack gap="sm">
      <Group gap="xs" align="flex-end" wrap="wrap">
        <ActionIcon variant="default" size="lg" aria-label={t(week ? "rental.planner.previousWeek" : "rental.planner.previousDay")} onClick={() => step(-1)}>
          <IconChevronLeft size={18} />
        </ActionIcon>
        <TextInput type="date" label={t("rental.day.date")} value={date} onChange={(e) => e.currentTarget.value && props.setSearch({ date: e.currentTarget.value })} w={170} />
        <ActionIcon variant="default" size="lg" aria-label={t(week ? "rental.planner.nextWeek" : "rental.planner.nextDay")} onClick={() => step(1)}>
          <IconChevronRight size={18} />
        </ActionIcon>
        <SegmentedControl
          aria-label={t("rental.planner.span")}
          value={week ? "week" : "day"}
          onChange={(v) => props.setSearch({ span: v === "week" ? "week" : undefined })}
          data={[
            { value: "day", label: t("rental.planner.dayView") },
            { value: "week", label: t("rental.planner.weekView") },
          ]}
        />
      </Group>
      <Text size="sm" c="gray.7" aria-live="polite">
        {anchor !== undefined ? t("rental.planner.pickEnd", { time: slotLabel(anchor.point.slot) }) : t(week ? "rental.planner.hintWeek" : "rental.planner.hint")}
      </Text>
      <Legend />
      {planner.isError ? (
        <ErrorState error={planner.error} onRetry={() => void planner.refetch()} />
      ) : planner.data === undefined ? (
        <LoadingRows rows={8} />
      ) : week ? (
        <WeekGrid planner={planner.data} slug={props.slug} locale={locale} onPick={pick} />
      ) : (
        <DayGrid planner={planner.data} date={date} slug={props.slug} anchor={anchor} onPick={pick} onBlock={setBlockId} />
      )}
      <AvailabilitySearch {...props} date={date} onPick={(s) => setSelection(s)} />
      {blockId !== undefined && <RemoveBlock api={props.api} marinaId={props.marinaId} from={from} to={to} blockId={blockId} onClose={() => setBlockId(undefined)} />}
      {selection !== undefined && (
        <BookingDialog api={props.api} marinaId={props.marinaId} slug={props.slug} selection={selection} onClose={() => setSelection(undefined)} />
      )}
    </Stack>
  );
}

/**
 * A block of a boat: its reason, note and end changed, or the block taken off after the dialog
 * says what that frees. The block's version is read from the blocks of the range.
 */
function RemoveBlock(props: { api: Api; marinaId: string; from: string; to: string; blockId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const blocks = useBlocks(props.api, props.marinaId, props.from, props.to, true);
  const remove = useDeleteBlock(props.api, props.marinaId);
  const update = useUpdateBlock(props.api, props.marinaId);
  const block = blocks.data?.find((b) => b.id === props.blockId);
  const [edit, setEdit] = useState<{ reason?: string; note?: string; end?: string }>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const reason = edit.reason ?? block?.reason ?? "maintenance";
  const note = edit.note ?? block?.note ?? "";
  const end = edit.end ?? String(block?.to.slot ?? "");
  const changed = block !== undefined && (reason !== block.reason || note !== (block.note ?? "") || end !== String(block.to.slot));
  return (
    <Modal opened onClose={props.onClose} title={t("rental.block.title")} closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="sm">
        {blocks.isError ? (
          <ErrorState error={blocks.error} onRetry={() => void blocks.refetch()} />
        ) : block === undefined ? (
          <LoadingRows rows={2} />
        ) : (
          <>
            <Text size="sm">
              {t("rental.block.removeBody", {
                reason: t(`rental.blockReasons.${block.reason}`, { defaultValue: block.reason }),
                from: fmt.point(block.from),
                to: fmt.point(block.to, block.from.date),
              })}
              {block.note ? ` — ${block.note}` : ""}
            </Text>
            <Stack
              gap="xs"
              component="form"
              onSubmit={(e: React.FormEvent) => {
                e.preventDefault();
                const slot = Number(end);
                if (block.to.date === block.from.date && slot <= block.from.slot) return setErrors({ to: t("rental.block.endOrder") });
                update.mutate(
                  { block, patch: { reason, note: note.trim(), from: block.from, to: { date: block.to.date, slot } } },
                  {
                    onSuccess: () => {
                      notifications.show({ color: "green", message: t("rental.block.saved") });
                      props.onClose();
                    },
                    onError: (err) => handleProblem(t, err, { fields: ["reason", "note", "to", "from"], setFieldErrors: setErrors, onReload: () => void blocks.refetch() }),
                  },
                );
              }}
            >
              <Group grow align="flex-start">
                <Select
                  label={t("rental.block.reason")}
                  data={(["maintenance", "closure", "day_off", "other"] as const).map((r) => ({ value: r, label: t(`rental.blockReasons.${r}`) }))}
                  value={reason}
                  onChange={(v) => v && setEdit({ ...edit, reason: v })}
                  allowDeselect={false}
                  error={errors.reason}
                />
                <Select label={t("rental.block.until")} data={TIMES.slice(1)} value={end} onChange={(v) => v && setEdit({ ...edit, end: v })} allowDeselect={false} error={errors.to} />
              </Group>
              <TextInput label={t("rental.booking.note")} value={note} onChange={(e) => setEdit({ ...edit, note: e.currentTarget.value })} maxLength={200} error={errors.note} />
              <Group justify="flex-end">
                <Button type="submit" variant="default" disabled={!changed} loading={update.isPending}>
                  {t("rental.block.save")}
                </Button>
              </Group>
            </Stack>
          </>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button
            color="red"
            disabled={block === undefined}
            loading={remove.isPending}
            onClick={() =>
              block &&
              remove.mutate(block, {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t("rental.block.removed") });
                  props.onClose();
                },
                onError: (err) => handleProblem(t, err, { onReload: () => void blocks.refetch() }),
              })
            }
          >
            {t("rental.block.remove")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

function Legend() {
  const { t } = useTranslation();
  return (
    <Group gap="md" wrap="wrap" aria-label={t("rental.planner.legend")} role="group">
      {(["free", "booked", "hold", "buffer", "block"] as const).map((k) => (
        <Group key={k} gap={6} wrap="nowrap">
          <span className={`rp-swatch rp-${k}`} aria-hidden />
          <Text size="xs">{t(`rental.planner.kinds.${k}`)}</Text>
        </Group>
      ))}
    </Group>
  );
}

function segmentName(t: (k: string, o?: Record<string, unknown>) => string, row: PlannerRow, s: PlannerSegment, range: string): string {
  const what =
    s.kind === "block"
      ? t("rental.planner.blockOf", { reason: t(`rental.blockReasons.${s.reason ?? "other"}`, { defaultValue: s.reason ?? "" }) })
      : s.kind === "buffer"
        ? t("rental.planner.kinds.buffer")
        : t("rental.planner.bookingOf", { number: s.number ?? "", status: s.status ? t(`rental.status.${s.status}`) : "" });
  return `${row.code}, ${range}, ${what}`;
}

function SegmentBar(props: { row: PlannerRow; segment: PlannerSegment; name: string; slug: string; span: number; label: string; onBlock?: (blockId: string) => void }) {
  const s = props.segment;
  const style = { gridColumn: `span ${props.span}` };
  const cls = `rp-bar rp-${s.kind === "booked" ? "booked" : s.kind}${s.status === "checked_out" ? " rp-out" : ""}`;
  if (s.booking_id !== undefined && s.kind !== "buffer")
    return (
      <AnchorLink to="/$marina/rental/bookings/$bookingId" params={{ marina: props.slug, bookingId: s.booking_id }} className={cls} style={style} aria-label={props.name} underline="never">
        {props.label}
      </AnchorLink>
    );
  if (s.kind === "block" && s.block_id !== undefined && props.onBlock !== undefined) {
    const id = s.block_id;
    return (
      <button type="button" className={cls} style={{ ...style, border: 0, cursor: "pointer", textAlign: "left" }} aria-label={props.name} onClick={() => props.onBlock?.(id)}>
        {props.label}
      </button>
    );
  }
  return (
    <span className={cls} style={style} role="img" aria-label={props.name} tabIndex={0}>
      {props.label}
    </span>
  );
}

function DayGrid(props: {
  planner: RentalPlanner;
  date: string;
  slug: string;
  anchor?: { unitId: string; point: Point };
  onPick: (row: PlannerRow, p: Point) => void;
  onBlock: (blockId: string) => void;
}) {
  const { t } = useTranslation();
  const { planner, date } = props;
  const open = planner.open_from_slot;
  const close = planner.open_to_slot;
  const slots = Array.from({ length: close - open }, (_, i) => open + i);
  const template = `var(--rp-label) repeat(${slots.length}, minmax(1.9rem, 1fr))`;
  return (
    <div className="rp-scroll" data-testid="rental-planner">
      <div className="rp-grid" style={{ gridTemplateColumns: template }} role="group" aria-label={t("rental.planner.gridLabel", { date: formatCivilDate(date, "it-IT") })}>
        <div className="rp-corner" />
        {slots.map((s) => (
          <div key={s} className="rp-head" aria-hidden>
            {s % 2 === 0 ? slotLabel(s) : ""}
          </div>
        ))}
        {planner.rows.map((row) => {
          const cells: React.ReactNode[] = [];
          const segs = row.segments
            .map((sg) => ({ sg, clip: clipToDay(sg.from, sg.to, date, open, close) }))
            .filter((x): x is { sg: PlannerSegment; clip: { first: number; last: number } } => x.clip !== undefined)
            .sort((a, b) => a.clip.first - b.clip.first);
          let s = open;
          let i = 0;
          while (s < close) {
            const next = segs[i];
            if (next !== undefined && next.clip.first <= s) {
              const first = Math.max(next.clip.first, s);
              const span = next.clip.last - first;
              i++;
              if (span <= 0) continue;
              const range = `${slotLabel(first)}–${slotLabel(next.clip.last)}`;
              cells.push(
                <SegmentBar
                  key={`${row.id}-seg-${first}`}
                  row={row}
                  segment={next.sg}
                  slug={props.slug}
                  onBlock={props.onBlock}
                  span={span}
                  name={segmentName(t, row, next.sg, range)}
                  label={next.sg.kind === "buffer" ? "" : next.sg.kind === "block" ? t(`rental.blockReasons.${next.sg.reason ?? "other"}`, { defaultValue: next.sg.reason ?? "" }) : (next.sg.number ?? "")}
                />,
              );
              s = next.clip.last;
              continue;
            }
            const slot = s;
            const picked = props.anchor?.unitId === row.id && props.anchor.point.slot === slot;
            const bookable = row.kind === "unit" && row.status !== "maintenance";
            cells.push(
              bookable ? (
                <button
                  key={`${row.id}-${slot}`}
                  type="button"
                  className={`rp-cell rp-free${picked ? " rp-picked" : ""}`}
                  aria-pressed={picked}
                  aria-label={t("rental.planner.freeCell", { code: row.code, time: slotLabel(slot) })}
                  onClick={() => props.onPick(row, { date, slot })}
                />
              ) : (
                <div key={`${row.id}-${slot}`} className={`rp-cell${row.kind === "unit" ? " rp-idle" : ""}`} />
              ),
            );
            s++;
          }
          return (
            <div key={row.id} className="rp-row" role="group" aria-label={row.code}>
              <div className="rp-label">
                <Text size="sm" fw={600} truncate>
                  {row.code}
                </Text>
                <Text size="xs" c="gray.7" truncate>
                  {row.kind === "skipper" ? t("rental.planner.skipper") : row.status === "maintenance" ? t("rental.unitStatus.maintenance") : t(`rental.categories.${row.category ?? "open"}`)}
                </Text>
              </div>
              {cells}
            </div>
          );
        })}
      </div>
    </div>
  );
}

function WeekGrid(props: { planner: RentalPlanner; slug: string; locale: string; onPick: (row: PlannerRow, p: Point, whole: { start: Point; end: Point }) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const { planner } = props;
  const days = Array.from({ length: 7 }, (_, i) => addDays(planner.from, i));
  const dayName = (d: string) => new Intl.DateTimeFormat(props.locale, { weekday: "short", day: "numeric", month: "short", timeZone: "UTC" }).format(new Date(`${d}T00:00:00Z`));
  return (
    <div className="rp-scroll" data-testid="rental-planner">
      <div className="rp-grid rp-week" style={{ gridTemplateColumns: `var(--rp-label) repeat(7, minmax(7rem, 1fr))` }} role="group" aria-label={t("rental.planner.weekLabel", { date: fmt.date(planner.from) })}>
        <div className="rp-corner" />
        {days.map((d) => (
          <div key={d} className="rp-head" aria-hidden>
            {dayName(d)}
          </div>
        ))}
        {planner.rows.map((row) => (
          <div key={row.id} className="rp-row" role="group" aria-label={row.code}>
            <div className="rp-label">
              <Text size="sm" fw={600} truncate>
                {row.code}
              </Text>
            </div>
            {days.map((d) => {
              const here = row.segments.filter((s) => s.kind !== "buffer" && touchesDate(s.from, s.to, d));
              const free = here.length === 0 && row.kind === "unit" && row.status !== "maintenance";
              return (
                <div key={d} className="rp-daycell">
                  {here.map((s, i) => (
                    <SegmentBar
                      key={i}
                      row={row}
                      segment={s}
                      slug={props.slug}
                      span={1}
                      name={segmentName(t, row, s, `${dayName(d)} ${fmt.point(s.from, d)}–${fmt.point(s.to, d)}`)}
                      label={`${s.from.date === d ? slotLabel(s.from.slot) : "…"} ${s.kind === "block" ? t(`rental.blockReasons.${s.reason ?? "other"}`, { defaultValue: s.reason ?? "" }) : (s.number ?? t(`rental.planner.kinds.${s.kind}`))}`}
                    />
                  ))}
                  {free && (
                    <button
                      type="button"
                      className="rp-cell rp-free rp-dayfree"
                      aria-label={t("rental.planner.freeDay", { code: row.code, day: dayName(d) })}
                      onClick={() =>
                        props.onPick(row, { date: d, slot: planner.open_from_slot }, { start: { date: d, slot: planner.open_from_slot }, end: { date: d, slot: planner.open_to_slot } })
                      }
                    />
                  )}
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}


function AvailabilitySearch(props: Props & { date: string; onPick: (s: Selection) => void }) {
  const { t } = useTranslation();
  const [form, setForm] = useState({ date: props.date, start: "20", end: "28", skipper: false });
  const [query, setQuery] = useState<AvailabilityQuery | undefined>();
  const answer = useAvailability(props.api, props.marinaId, query);
  const search = () => setQuery({ starts_on: form.date, start_slot: Number(form.start), ends_on: form.date, end_slot: Number(form.end), skipper: form.skipper || undefined });
  const units = useMemo(() => answer.data?.units ?? [], [answer.data]);
  return (
    <Paper withBorder p="sm" component="section" aria-labelledby="rental-availability">
      <Stack gap="sm">
        <Title order={2} size="h4" id="rental-availability">
          {t("rental.availability.title")}
        </Title>
        <Group
          component="form"
          role="search"
          aria-label={t("rental.availability.title")}
          align="flex-end"
          gap="sm"
          wrap="wrap"
          onSubmit={(e: React.FormEvent) => {
            e.preventDefault();
            search();
          }}
        >
          <TextInput type="date" label={t("rental.day.date")} value={form.date} onChange={(e) => setForm({ ...form, date: e.currentTarget.value })} w={170} />
          <Select label={t("rental.booking.from")} data={TIMES.slice(0, 48)} value={form.start} onChange={(v) => v && setForm({ ...form, start: v })} w={110} allowDeselect={false} />
          <Select label={t("rental.booking.to")} data={TIMES.slice(1)} value={form.end} onChange={(v) => v && setForm({ ...form, end: v })} w={110} allowDeselect={false} />
          <Switch label={t("rental.availability.skipper")} checked={form.skipper} onChange={(e) => setForm({ ...form, skipper: e.currentTarget.checked })} mb={8} />
          <Button type="submit" loading={answer.isFetching}>
            {t("rental.availability.search")}
          </Button>
        </Group>
        {answer.isError && <ErrorState error={answer.error} onRetry={() => void answer.refetch()} />}
        {query !== undefined && answer.data !== undefined && (
          <Stack gap={6} aria-live="polite">
            {units.length === 0 ? (
              <Text size="sm">{t("rental.availability.none")}</Text>
            ) : (
              units.map((u) => (
                <Group key={u.unit_id} justify="space-between" gap="xs" wrap="wrap">
                  <Text size="sm">
                    <b>{u.code}</b> · {t(`rental.categories.${u.category}`)} · {t("rental.availability.seats", { count: u.seats })}
                    {u.licence_required ? ` · ${t("rental.availability.licence")}` : ""}
                  </Text>
                  <Button
                    size="xs"
                    variant="default"
                    onClick={() =>
                      props.onPick({
                        unitId: u.unit_id,
                        unitCode: u.code,
                        start: { date: query.starts_on, slot: query.start_slot },
                        end: { date: query.ends_on, slot: query.end_slot },
                      })
                    }
                  >
                    {t("rental.availability.book", { code: u.code })}
                  </Button>
                </Group>
              ))
            )}
            {(answer.data.skippers ?? []).length > 0 && (
              <Text size="sm">
                {t("rental.availability.skippers")}{" "}
                {answer.data.skippers.map((s) => (s.within_hours ? s.name : t("rental.availability.outsideHours", { name: s.name }))).join(", ")}
              </Text>
            )}
          </Stack>
        )}
      </Stack>
    </Paper>
  );
}

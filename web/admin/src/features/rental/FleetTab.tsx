// The fleet: boats, formulas, extras, skippers and their hours, the rental settings, and a quote
// that shows for a boat and a range which formulas fit and, for the others, the server's reason.
import { Button, Group, Menu, Paper, Select, SimpleGrid, Stack, Switch, Table, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { formatQuantity, todayIn } from "@vorlo/shared/format/money";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import {
  useExtras,
  useFormulas,
  useQuote,
  useRentalSettings,
  useSkippers,
  useUnits,
  useUpdateUnit,
  type QuoteRequest,
  type RentalExtra,
  type RentalFormula,
  type RentalSkipper,
  type RentalUnit,
} from "./api";
import { useFormat } from "./common";
import { ExtraDialog, FormulaDialog, SettingsDialog, SkipperDialog, UnitDialog } from "./FleetEditors";
import { slotLabel, TIMES } from "./slots";

interface Props {
  api: Api;
  marinaId: string;
}

function useName() {
  const { i18n } = useTranslation();
  return (n: { it?: string; en?: string } | undefined) => (i18n.language === "en" ? (n?.en ?? n?.it) : (n?.it ?? n?.en)) ?? "";
}

export function FleetTab(props: Props) {
  return (
    <Stack gap="lg">
      <UnitsSection {...props} />
      <QuoteSection {...props} />
      <FormulasSection {...props} />
      <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="lg">
        <SkippersSection {...props} />
        <Stack gap="lg">
          <ExtrasSection {...props} />
          <SettingsSection {...props} />
        </Stack>
      </SimpleGrid>
    </Stack>
  );
}

/** A section's heading with its "new" button on the right. */
function SectionHead(props: { id: string; title: string; add: string; onAdd: () => void }) {
  return (
    <Group justify="space-between" wrap="nowrap">
      <Title order={2} size="h4" id={props.id}>
        {props.title}
      </Title>
      <Button variant="default" size="compact-md" leftSection={<IconPlus size={16} />} onClick={props.onAdd}>
        {props.add}
      </Button>
    </Group>
  );
}

function UnitsSection(props: Props) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const units = useUnits(props.api, props.marinaId);
  const update = useUpdateUnit(props.api, props.marinaId);
  const [editing, setEditing] = useState<RentalUnit | "new">();
  const setStatus = (u: RentalUnit, status: "available" | "maintenance" | "retired") =>
    update.mutate(
      { unit: u, patch: { status } },
      {
        onSuccess: () => notifications.show({ color: "green", message: t("rental.fleet.statusSaved", { code: u.code, status: t(`rental.unitStatus.${status}`) }) }),
        onError: (err) => handleProblem(t, err, { onReload: () => void units.refetch() }),
      },
    );
  const columns: Column<RentalUnit>[] = [
    { id: "code", header: t("rental.fleet.code"), cell: (u) => <b>{u.code}</b> },
    { id: "vessel", header: t("rental.fleet.vessel"), cell: (u) => u.vessel_name, wide: true },
    { id: "category", header: t("rental.fleet.category"), cell: (u) => t(`rental.categories.${u.category}`) },
    { id: "seats", header: t("rental.fleet.seats"), cell: (u) => u.seats, align: "right", wide: true },
    { id: "deposit", header: t("rental.deposit.title"), cell: (u) => fmt.money(u.deposit_cents), align: "right", wide: true },
    { id: "licence", header: t("rental.fleet.licence"), cell: (u) => t(u.licence_required ? "rental.fleet.licenceYes" : "rental.fleet.licenceNo"), wide: true },
    { id: "hours", header: t("rental.fleet.engineHours"), cell: (u) => formatQuantity(u.engine_hours_milli, fmt.locale), align: "right", wide: true },
    {
      id: "status",
      header: t("rental.fleet.status"),
      cell: (u) => (
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <Button size="compact-sm" variant="default" aria-label={t("rental.fleet.changeStatus", { code: u.code, status: t(`rental.unitStatus.${u.status}`) })}>
              {t(`rental.unitStatus.${u.status}`)}
            </Button>
          </Menu.Target>
          <Menu.Dropdown>
            {(["available", "maintenance", "retired"] as const)
              .filter((s) => s !== u.status)
              .map((s) => (
                <Menu.Item key={s} onClick={() => setStatus(u, s)}>
                  {t(`rental.unitStatus.${s}`)}
                </Menu.Item>
              ))}
          </Menu.Dropdown>
        </Menu>
      ),
    },
  ];
  return (
    <Stack gap="xs" component="section" aria-labelledby="rental-units">
      <SectionHead id="rental-units" title={t("rental.fleet.units")} add={t("rental.edit.newUnit")} onAdd={() => setEditing("new")} />
      <DataTable
        label={t("rental.fleet.units")}
        onOpen={(u) => setEditing(u)}
        rowName={(u) => u.code}
        columns={columns}
        rows={units.data}
        rowKey={(u) => u.id}
        loading={units.isPending}
        error={units.error ?? undefined}
        onRetry={() => void units.refetch()}
        empty={{ title: t("rental.fleet.noUnits") }}
      />
      {editing && <UnitDialog api={props.api} marinaId={props.marinaId} unit={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />}
    </Stack>
  );
}

function QuoteSection(props: Props) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const units = useUnits(props.api, props.marinaId);
  const [form, setForm] = useState({ unit: "", date: todayIn("Europe/Rome"), start: "20", end: "28", skipper: false });
  const [req, setReq] = useState<QuoteRequest | undefined>();
  const quote = useQuote(props.api, props.marinaId, req);
  return (
    <Paper withBorder p="sm" component="section" aria-labelledby="rental-quote">
      <Stack gap="sm">
        <Title order={2} size="h4" id="rental-quote">
          {t("rental.quote.title")}
        </Title>
        <Group
          component="form"
          align="flex-end"
          gap="sm"
          wrap="wrap"
          onSubmit={(e: React.FormEvent) => {
            e.preventDefault();
            if (form.unit === "") return;
            setReq({ unit_id: form.unit, start: { date: form.date, slot: Number(form.start) }, end: { date: form.date, slot: Number(form.end) }, with_skipper: form.skipper || undefined });
          }}
        >
          <Select
            label={t("rental.booking.unit")}
            data={(units.data ?? []).map((u) => ({ value: u.id, label: u.code }))}
            value={form.unit || null}
            onChange={(v) => setForm({ ...form, unit: v ?? "" })}
            searchable
            w={180}
            withAsterisk
          />
          <TextInput type="date" label={t("rental.day.date")} value={form.date} onChange={(e) => setForm({ ...form, date: e.currentTarget.value })} w={170} />
          <Select label={t("rental.booking.from")} data={TIMES.slice(0, 48)} value={form.start} onChange={(v) => v && setForm({ ...form, start: v })} w={110} allowDeselect={false} />
          <Select label={t("rental.booking.to")} data={TIMES.slice(1)} value={form.end} onChange={(v) => v && setForm({ ...form, end: v })} w={110} allowDeselect={false} />
          <Switch label={t("rental.quote.withSkipper")} checked={form.skipper} onChange={(e) => setForm({ ...form, skipper: e.currentTarget.checked })} mb={8} />
          <Button type="submit" loading={quote.isFetching} disabled={form.unit === ""}>
            {t("rental.quote.compute")}
          </Button>
        </Group>
        {quote.isError && <ErrorState error={quote.error} onRetry={() => void quote.refetch()} />}
        {quote.data !== undefined && (
            <Table aria-label={t("rental.quote.title")} striped>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("rental.booking.formula")}</Table.Th>
                  <Table.Th>{t("rental.quote.fits")}</Table.Th>
                  <Table.Th ta="right">{t("rental.booking.total")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {quote.data.length === 0 && (
                  <Table.Tr>
                    <Table.Td colSpan={3}>{t("rental.quote.noFormula")}</Table.Td>
                  </Table.Tr>
                )}
                {quote.data.map((o) => (
                  <Table.Tr key={o.formula_id}>
                    <Table.Td>
                      {o.formula_code} · {t(`rental.kinds.${o.kind}`)}
                    </Table.Td>
                    <Table.Td>{o.ok ? t("rental.quote.ok") : t(`rental.quote.problems.${o.problem ?? "unknown"}`, { defaultValue: o.problem ?? "" })}</Table.Td>
                    <Table.Td ta="right">{o.ok ? fmt.money(o.total_cents) : "—"}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          
        )}
      </Stack>
    </Paper>
  );
}

function FormulasSection(props: Props) {
  const { t } = useTranslation();
  const name = useName();
  const q = useFormulas(props.api, props.marinaId);
  const settings = useRentalSettings(props.api, props.marinaId);
  const [editing, setEditing] = useState<RentalFormula | "new">();
  const limits = (f: RentalFormula) =>
    f.kind === "hourly"
      ? f.max_slots
        ? t("rental.fleet.slotLimits", { min: f.min_slots / 2, max: f.max_slots / 2 })
        : t("rental.fleet.slotMin", { min: f.min_slots / 2 })
      : f.kind === "multi_day" || f.kind === "week"
        ? t("rental.fleet.dayLimits", { min: f.min_days, max: f.max_days || "—" })
        : f.band_code
          ? t("rental.fleet.band", { band: f.band_code })
          : "";
  const columns: Column<RentalFormula>[] = [
    { id: "code", header: t("rental.fleet.code"), cell: (f) => <b>{f.code}</b> },
    { id: "name", header: t("rental.fleet.name"), cell: (f) => name(f.name) },
    { id: "kind", header: t("rental.fleet.kind"), cell: (f) => t(`rental.kinds.${f.kind}`) },
    { id: "limits", header: t("rental.fleet.limits"), cell: limits, wide: true },
    { id: "skipper", header: t("rental.fleet.skipper"), cell: (f) => t(`rental.skipperModes.${f.skipper}`), wide: true },
    { id: "active", header: t("rental.fleet.active"), cell: (f) => t(f.active ? "rental.fleet.yes" : "rental.fleet.no") },
  ];
  return (
    <Stack gap="xs" component="section" aria-labelledby="rental-formulas">
      <SectionHead id="rental-formulas" title={t("rental.fleet.formulas")} add={t("rental.edit.newFormula")} onAdd={() => setEditing("new")} />
      <DataTable
        label={t("rental.fleet.formulas")}
        columns={columns}
        rows={q.data}
        rowKey={(f) => f.id}
        onOpen={(f) => setEditing(f)}
        rowName={(f) => f.code}
        rowTone={(f) => (f.active ? undefined : "muted")}
        loading={q.isPending}
        error={q.error ?? undefined}
        onRetry={() => void q.refetch()}
        empty={{ title: t("rental.fleet.none") }}
      />
      {editing && (
        <FormulaDialog
          api={props.api}
          marinaId={props.marinaId}
          formula={editing === "new" ? undefined : editing}
          bands={(settings.data?.bands ?? []).map((b) => b.code)}
          onClose={() => setEditing(undefined)}
        />
      )}
    </Stack>
  );
}

function ExtrasSection(props: Props) {
  const { t } = useTranslation();
  const name = useName();
  const q = useExtras(props.api, props.marinaId);
  const [editing, setEditing] = useState<RentalExtra | "new">();
  const columns: Column<RentalExtra>[] = [
    { id: "code", header: t("rental.fleet.code"), cell: (x) => x.item_code },
    { id: "name", header: t("rental.fleet.name"), cell: (x) => name(x.name) },
    { id: "mode", header: t("rental.fleet.chargeMode"), cell: (x) => t(`rental.chargeModes.${x.charge_mode}`) },
    { id: "active", header: t("rental.fleet.active"), cell: (x) => t(x.active ? "rental.fleet.yes" : "rental.fleet.no") },
  ];
  return (
    <Stack gap="xs" component="section" aria-labelledby="rental-extras">
      <SectionHead id="rental-extras" title={t("rental.fleet.extras")} add={t("rental.edit.newExtra")} onAdd={() => setEditing("new")} />
      <DataTable
        label={t("rental.fleet.extras")}
        columns={columns}
        rows={q.data}
        rowKey={(x) => x.id}
        onOpen={(x) => setEditing(x)}
        rowName={(x) => x.item_code}
        rowTone={(x) => (x.active ? undefined : "muted")}
        loading={q.isPending}
        error={q.error ?? undefined}
        onRetry={() => void q.refetch()}
        empty={{ title: t("rental.fleet.none") }}
      />
      {editing && <ExtraDialog api={props.api} marinaId={props.marinaId} extra={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />}
    </Stack>
  );
}

function SkippersSection(props: Props) {
  const { t } = useTranslation();
  const q = useSkippers(props.api, props.marinaId);
  const [editing, setEditing] = useState<RentalSkipper | "new">();
  const weekdays = t("rental.fleet.weekdays").split(",");
  const hours = (s: RentalSkipper) =>
    s.hours.length === 0
      ? t("rental.fleet.anyHours")
      : s.hours.map((h) => `${weekdays[(h.weekday + 6) % 7] ?? h.weekday} ${slotLabel(h.from_slot)}–${slotLabel(h.to_slot)}`).join(", ");
  const columns: Column<RentalSkipper>[] = [
    { id: "name", header: t("rental.fleet.name"), cell: (s) => <b>{s.name}</b> },
    { id: "hours", header: t("rental.fleet.hours"), cell: hours },
    { id: "active", header: t("rental.fleet.active"), cell: (s) => t(s.active ? "rental.fleet.yes" : "rental.fleet.no") },
  ];
  return (
    <Stack gap="xs" component="section" aria-labelledby="rental-skippers">
      <SectionHead id="rental-skippers" title={t("rental.fleet.skippers")} add={t("rental.edit.newSkipper")} onAdd={() => setEditing("new")} />
      <DataTable
        label={t("rental.fleet.skippers")}
        columns={columns}
        rows={q.data}
        rowKey={(s) => s.id}
        onOpen={(s) => setEditing(s)}
        rowName={(s) => s.name}
        rowTone={(s) => (s.active ? undefined : "muted")}
        loading={q.isPending}
        error={q.error ?? undefined}
        onRetry={() => void q.refetch()}
        empty={{ title: t("rental.fleet.none") }}
      />
      {editing && <SkipperDialog api={props.api} marinaId={props.marinaId} skipper={editing === "new" ? undefined : editing} onClose={() => setEditing(undefined)} />}
    </Stack>
  );
}

function SettingsSection(props: Props) {
  const { t } = useTranslation();
  const name = useName();
  const q = useRentalSettings(props.api, props.marinaId);
  const s = q.data;
  const [editing, setEditing] = useState(false);
  return (
    <Stack gap="xs" component="section" aria-labelledby="rental-settings">
      <Group justify="space-between" wrap="nowrap">
        <Title order={2} size="h4" id="rental-settings">
          {t("rental.fleet.settings")}
        </Title>
        <Button variant="default" size="compact-md" onClick={() => setEditing(true)} disabled={s === undefined}>
          {t("rental.edit.editSettings")}
        </Button>
      </Group>
      {editing && s && <SettingsDialog api={props.api} marinaId={props.marinaId} settings={s} onClose={() => setEditing(false)} />}
      {q.isError ? (
        <ErrorState error={q.error} onRetry={() => void q.refetch()} />
      ) : s === undefined ? (
        <LoadingRows rows={4} />
      ) : (
        <Table aria-label={t("rental.fleet.settings")}>
          <Table.Tbody>
            {[
              [t("rental.fleet.openHours"), `${slotLabel(s.open_from_slot)}–${slotLabel(s.open_to_slot)}`],
              [t("rental.fleet.bands"), s.bands.map((b) => `${name(b.label) || b.code} ${slotLabel(b.from_slot)}–${slotLabel(b.to_slot)}`).join(", ")],
              [t("rental.fleet.buffer"), t("rental.fleet.minutes", { count: s.buffer_slots * 30 })],
              [t("rental.fleet.depositModes"), s.deposit_modes.map((m) => t(`rental.depositModes.${m}`, { defaultValue: m })).join(", ")],
              [t("rental.fleet.minPhotos"), t("rental.fleet.minPhotosValue", { out: s.checkout_min_photos, in: s.checkin_min_photos })],
              [t("rental.fleet.noShowAfter"), t("rental.fleet.minutes", { count: s.no_show_after_minutes })],
              [t("rental.fleet.checklist"), s.checklist.map((c) => name(c.label) || c.key).join(", ")],
            ].map(([k, v]) => (
              <Table.Tr key={k}>
                <Table.Th scope="row" w="40%">
                  {k}
                </Table.Th>
                <Table.Td>
                  <Text size="sm">{v}</Text>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
    </Stack>
  );
}

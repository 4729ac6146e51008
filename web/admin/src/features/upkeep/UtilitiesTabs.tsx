// Utilities metering: the meters with a reading entered from a phone (value and a photo of the
// dial), the readings to confirm or void, and the consumptions with their anomalies, excluded or
// charged by the charging run after a preview of what it will charge.
import { Anchor, Button, FileButton, Group, Image, Modal, SegmentedControl, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { Confirm } from "@vorlo/shared/ui/dialogs";
import { handleProblem, notifyProblem, problemOf } from "@vorlo/shared/ui/problems";
import { useDebouncedValue } from "@mantine/hooks";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  PHOTO_TYPES,
  readingPhotoLink,
  useChargeRun,
  useConsumptions,
  useConsumptionStep,
  useContractChoices,
  useMeters,
  useReadings,
  useReadingStep,
  useRecordReading,
  type MeterReading,
  type UtilityChargeRunResult,
  type UtilityConsumption,
  type UtilityMeter,
} from "./api";
import { MetersMap } from "./MetersMap";
import { ReasonDialog, StatusBadge } from "./parts";
import { CONSUMPTION_STATUSES, READING_STATUSES, type UpkeepSearch } from "./search";
import { summariseRun } from "./utilities";

interface TabProps {
  api: Api;
  marinaId: string;
  search: UpkeepSearch;
  setSearch: (patch: Partial<UpkeepSearch>) => void;
}

const UNIT: Record<string, string> = { kwh: "kWh", m3: "m³", h: "h", cycle: "" };
const KIND_UNIT: Record<string, string> = { power: "kWh", water: "m³", hours: "h", cycles: "" };

export function MetersTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const [q, setQ] = useState("");
  const [debounced] = useDebouncedValue(q, 250);
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), debounced);
  const list = useMeters(props.api, props.marinaId, { q: debounced, cursor: pages.cursor, pedestal: props.search.pedestal });
  const [reading, setReading] = useState<UtilityMeter>();
  const columns: Column<UtilityMeter>[] = [
    { id: "code", header: t("upkeep.meters.code"), cell: (m) => m.code },
    { id: "kind", header: t("upkeep.meters.kind"), cell: (m) => t(`upkeep.meterKinds.${m.kind}`), wide: true },
    { id: "where", header: t("upkeep.meters.where"), cell: (m) => [m.pedestal_id ? t("upkeep.meters.pedestal") : undefined, m.socket_code].filter(Boolean).join(" · ") || "—", wide: true },
    {
      id: "last",
      header: t("upkeep.meters.last"),
      cell: (m) => (m.last_reading ? `${fmt.quantity(m.last_reading.value_milli)} ${UNIT[m.unit]} · ${fmt.date(m.last_reading.read_on)}` : "—"),
    },
    {
      id: "read",
      header: t("upkeep.meters.read"),
      cell: (m) => (
        <Button size="compact-sm" variant="default" onClick={() => setReading(m)} aria-label={t("upkeep.meters.readOf", { code: m.code })}>
          {t("upkeep.meters.read")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <TextInput label={t("upkeep.meters.search")} w={{ base: "100%", sm: 280 }} type="search" value={q} onChange={(e) => setQ(e.currentTarget.value)} />
        <SegmentedControl
          aria-label={t("upkeep.meters.viewLabel")}
          value={props.search.view ?? "list"}
          onChange={(v) => props.setSearch({ view: v === "map" ? "map" : undefined, pedestal: v === "map" ? props.search.pedestal : undefined, cursor: undefined })}
          data={[
            { value: "list", label: t("upkeep.meters.asList") },
            { value: "map", label: t("upkeep.meters.onMap") },
          ]}
        />
      </Group>
      {props.search.view === "map" && <MetersMap api={props.api} marinaId={props.marinaId} selected={props.search.pedestal} onSelect={(id) => props.setSearch({ pedestal: id, cursor: undefined })} />}
      <DataTable
        label={t("upkeep.meters.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(m) => m.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("upkeep.meters.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <ReadingDialog {...props} meter={reading} onClose={() => setReading(undefined)} />
    </Stack>
  );
}

function ReadingDialog(props: TabProps & { meter: UtilityMeter | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const photoAction = useActionKey();
  const record = useRecordReading(props.api, props.marinaId, action, photoAction);
  const [photo, setPhoto] = useState<File | null>(null);
  const [preview, setPreview] = useState<string>();
  const form = useForm({ initialValues: { value: "", note: "" }, validate: { value: (v) => (/^\d+([.,]\d{1,3})?$/.test(v.trim()) ? null : t("upkeep.meters.valueInvalid")) } });
  useEffect(() => {
    if (photo === null) return setPreview(undefined);
    const url = URL.createObjectURL(photo);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [photo]);
  const m = props.meter;
  const close = () => {
    form.reset();
    setPhoto(null);
    props.onClose();
  };
  return (
    <Modal opened={m !== undefined} onClose={close} title={t("upkeep.meters.readTitle", { code: m?.code ?? "" })} closeButtonProps={{ "aria-label": t("common.close") }} fullScreen={false}>
      {m && (
        <form noValidate
          onSubmit={form.onSubmit((v) =>
            record.mutate(
              { body: { meter_id: m.id, value: v.value.trim(), note: v.note.trim() || undefined }, photo },
              {
                onSuccess: ({ reading, photoFailed }) => {
                  close();
                  if (photoFailed !== undefined) notifyProblem(t, problemOf(photoFailed), [t("upkeep.meters.photoFailed")]);
                  notifications.show({
                    color: reading.status === "anomaly" ? "orange" : "teal",
                    message:
                      reading.status === "anomaly"
                        ? t("upkeep.meters.recordedAnomaly", { codes: reading.anomaly_codes.map((c) => t(`upkeep.anomalies.${c}`)).join(", ") })
                        : t("upkeep.meters.recorded", { code: m.code }),
                  });
                },
                onError: (err) => handleProblem(t, err, { fields: ["value", "note"], setFieldErrors: form.setErrors }),
              },
            ),
          )}
        >
          <Stack gap="sm">
            {m.last_reading && (
              <Text size="sm" c="gray.7">
                {t("upkeep.meters.lastWas", { value: `${fmt.quantity(m.last_reading.value_milli)} ${UNIT[m.unit]}`, on: fmt.date(m.last_reading.read_on) })}
              </Text>
            )}
            <TextInput
              label={t("upkeep.meters.value", { unit: UNIT[m.unit] })}
              required
              inputMode="decimal"
              autoComplete="off"
              data-autofocus
              size="md"
              {...form.getInputProps("value")}
            />
            <TextInput label={t("upkeep.meters.note")} {...form.getInputProps("note")} />
            <Group gap="xs" align="center">
              <FileButton accept={PHOTO_TYPES.join(",")} capture="environment" onChange={setPhoto}>
                {(p) => (
                  <Button {...p} variant="default">
                    {photo ? t("upkeep.meters.retake") : t("upkeep.meters.photo")}
                  </Button>
                )}
              </FileButton>
              {photo && (
                <Text size="sm" data-testid="reading-photo-name">
                  {photo.name}
                </Text>
              )}
            </Group>
            {preview && <Image src={preview} alt={t("upkeep.meters.photoAlt")} mah={200} fit="contain" radius="sm" />}
            <Group justify="flex-end">
              <Button variant="default" onClick={close}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={record.isPending}>
                {t("upkeep.meters.save")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Modal>
  );
}

export function ReadingsTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.rstatus ?? "");
  const list = useReadings(props.api, props.marinaId, { status: props.search.rstatus, cursor: pages.cursor });
  const step = useReadingStep(props.api, props.marinaId);
  const [voiding, setVoiding] = useState<MeterReading>();
  const meters = useMeters(props.api, props.marinaId, {});
  const code = (id: string) => meters.data?.items.find((m) => m.id === id)?.code ?? "—";
  const confirm = (r: MeterReading) =>
    step.mutate(
      { reading: r, step: "confirm" },
      { onSuccess: () => notifications.show({ color: "teal", message: t("upkeep.readings.confirmed") }), onError: (err) => handleProblem(t, err) },
    );
  const columns: Column<MeterReading>[] = [
    { id: "meter", header: t("upkeep.meters.code"), cell: (r) => code(r.meter_id) },
    { id: "on", header: t("upkeep.readings.on"), cell: (r) => fmt.instant(r.read_at) },
    { id: "value", header: t("upkeep.readings.value"), cell: (r) => fmt.quantity(r.value_milli), align: "right" },
    { id: "delta", header: t("upkeep.readings.delta"), cell: (r) => (r.delta_milli === undefined ? "—" : fmt.quantity(r.delta_milli)), align: "right", wide: true },
    {
      id: "status",
      header: t("upkeep.readings.status"),
      cell: (r) => (
        <Stack gap={2} align="flex-start">
          <StatusBadge status={r.status} label={t(`upkeep.readingStatuses.${r.status}`)} />
          {r.anomaly_codes.length > 0 && (
            <Text size="xs" c="red.8">
              {r.anomaly_codes.map((c) => t(`upkeep.anomalies.${c}`)).join(", ")}
            </Text>
          )}
        </Stack>
      ),
    },
    {
      id: "photo",
      header: t("upkeep.readings.photo"),
      wide: true,
      cell: (r) =>
        r.photo_file_id ? (
          <Anchor
            component="button"
            size="sm"
            onClick={() => void readingPhotoLink(props.api, props.marinaId, r.id).then((url) => window.open(url, "_blank", "noopener"), (err: unknown) => handleProblem(t, err))}
          >
            {t("upkeep.readings.seePhoto")}
          </Anchor>
        ) : (
          "—"
        ),
    },
    {
      id: "actions",
      header: t("upkeep.readings.actions"),
      cell: (r) => (
        <Group gap={4} wrap="nowrap">
          {r.status === "anomaly" && (
            <Button size="compact-xs" variant="default" onClick={() => confirm(r)}>
              {t("upkeep.readings.confirm")}
            </Button>
          )}
          {r.status !== "void" && (
            <Button size="compact-xs" variant="default" onClick={() => setVoiding(r)}>
              {t("upkeep.readings.void")}
            </Button>
          )}
        </Group>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Select
        label={t("upkeep.readings.status")}
        w={200}
        clearable
        placeholder={t("upkeep.all")}
        value={props.search.rstatus ?? null}
        data={READING_STATUSES.map((s) => ({ value: s, label: t(`upkeep.readingStatuses.${s}`) }))}
        onChange={(v) => props.setSearch({ rstatus: (v ?? undefined) as UpkeepSearch["rstatus"] })}
      />
      <DataTable
        label={t("upkeep.readings.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(r) => r.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(r) => (r.status === "void" ? "muted" : undefined)}
        empty={{ title: t("upkeep.readings.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <ReasonDialog
        opened={voiding !== undefined}
        title={t("upkeep.readings.voidTitle")}
        body={t("upkeep.readings.voidBody")}
        action={t("upkeep.readings.void")}
        busy={step.isPending}
        onClose={() => setVoiding(undefined)}
        onConfirm={(reason) =>
          voiding &&
          step.mutate(
            { reading: voiding, step: "void", reason },
            {
              onSuccess: () => {
                setVoiding(undefined);
                notifications.show({ color: "teal", message: t("upkeep.readings.voided") });
              },
              onError: (err) => handleProblem(t, err),
            },
          )
        }
      />
    </Stack>
  );
}

export function ConsumptionsTab(props: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.cstatus ?? "");
  const list = useConsumptions(props.api, props.marinaId, { status: props.search.cstatus, cursor: pages.cursor });
  const step = useConsumptionStep(props.api, props.marinaId);
  const [excluding, setExcluding] = useState<UtilityConsumption>();
  const [assigning, setAssigning] = useState<UtilityConsumption>();
  const [previewing, setPreviewing] = useState(false);
  const [result, setResult] = useState<UtilityChargeRunResult>();
  const columns: Column<UtilityConsumption>[] = [
    { id: "meter", header: t("upkeep.meters.code"), cell: (c) => c.meter_code ?? "—" },
    { id: "nights", header: t("upkeep.consumptions.nights"), cell: (c) => `${fmt.date(c.first_night)} – ${fmt.date(c.last_night)}` },
    { id: "qty", header: t("upkeep.consumptions.qty"), cell: (c) => `${fmt.quantity(c.qty_milli)} ${KIND_UNIT[c.kind] ?? ""}`, align: "right" },
    { id: "contract", header: t("upkeep.consumptions.contract"), cell: (c) => c.contract?.code ?? "—", wide: true },
    {
      id: "status",
      header: t("upkeep.consumptions.status"),
      cell: (c) => (
        <Stack gap={2} align="flex-start">
          <StatusBadge status={c.status} label={t(`upkeep.consumptionStatuses.${c.status}`)} />
          {c.exclude_reason && (
            <Text size="xs" c="gray.7">
              {c.exclude_reason}
            </Text>
          )}
        </Stack>
      ),
    },
    {
      id: "actions",
      header: t("upkeep.readings.actions"),
      cell: (c) =>
        c.status === "pending" || c.status === "anomaly" || c.status === "unassigned" ? (
          <Group gap={4} wrap="nowrap">
            {c.status !== "pending" && (
              <Button size="compact-xs" variant="default" onClick={() => setAssigning(c)} aria-label={t("upkeep.consumptions.assignOf", { code: c.meter_code ?? "" })}>
                {t("upkeep.consumptions.assign")}
              </Button>
            )}
            <Button size="compact-xs" variant="default" onClick={() => setExcluding(c)} aria-label={t("upkeep.consumptions.excludeOf", { code: c.meter_code ?? "" })}>
              {t("upkeep.consumptions.exclude")}
            </Button>
          </Group>
        ) : null,
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between" align="flex-end" wrap="wrap">
        <Select
          label={t("upkeep.consumptions.status")}
          w={200}
          clearable
          placeholder={t("upkeep.all")}
          value={props.search.cstatus ?? null}
          data={CONSUMPTION_STATUSES.map((s) => ({ value: s, label: t(`upkeep.consumptionStatuses.${s}`) }))}
          onChange={(v) => props.setSearch({ cstatus: (v ?? undefined) as UpkeepSearch["cstatus"] })}
        />
        <Button onClick={() => setPreviewing(true)}>{t("upkeep.run.open")}</Button>
      </Group>
      <DataTable
        label={t("upkeep.consumptions.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(c) => c.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(c) => (c.status === "excluded" || c.status === "charged" ? "muted" : undefined)}
        empty={{ title: t("upkeep.consumptions.empty") }}
        footer={<CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} />}
      />
      <ReasonDialog
        opened={excluding !== undefined}
        title={t("upkeep.consumptions.excludeTitle")}
        body={t("upkeep.consumptions.excludeBody")}
        action={t("upkeep.consumptions.exclude")}
        busy={step.isPending}
        onClose={() => setExcluding(undefined)}
        onConfirm={(reason) =>
          excluding &&
          step.mutate(
            { c: excluding, step: "exclude", reason },
            {
              onSuccess: () => {
                setExcluding(undefined);
                notifications.show({ color: "teal", message: t("upkeep.consumptions.excluded") });
              },
              onError: (err) => handleProblem(t, err),
            },
          )
        }
      />
      <AssignDialog {...props} consumption={assigning} onClose={() => setAssigning(undefined)} />
      <RunDialog {...props} opened={previewing} onClose={() => setPreviewing(false)} onDone={(r) => { setPreviewing(false); setResult(r); }} />
      <RunResult result={result} onClose={() => setResult(undefined)} />
    </Stack>
  );
}

/** Gives a consumption no contract holds to the contract in force on its nights. */
function AssignDialog(props: TabProps & { consumption: UtilityConsumption | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const c = props.consumption;
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const [chosen, setChosen] = useState<string | null>(null);
  const contracts = useContractChoices(props.api, props.marinaId, q, c?.first_night);
  const step = useConsumptionStep(props.api, props.marinaId);
  const close = () => {
    setChosen(null);
    setSearch("");
    props.onClose();
  };
  return (
    <Modal opened={c !== undefined} onClose={close} title={t("upkeep.consumptions.assignTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      {c && (
        <Stack gap="sm">
          <Text size="sm">{t("upkeep.consumptions.assignBody", { code: c.meter_code ?? "", from: fmt.date(c.first_night), to: fmt.date(c.last_night) })}</Text>
          <Select
            label={t("upkeep.consumptions.contract")}
            required
            searchable
            data-autofocus
            filter={({ options }) => options}
            searchValue={search}
            onSearchChange={setSearch}
            value={chosen}
            onChange={setChosen}
            nothingFoundMessage={t("upkeep.consumptions.noContract")}
            data={(contracts.data?.items ?? []).map((k) => ({ value: k.id, label: `${k.code}${k.customer?.display_name ? ` · ${k.customer.display_name}` : ""}` }))}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={close}>
              {t("common.cancel")}
            </Button>
            <Button
              disabled={chosen === null}
              loading={step.isPending}
              onClick={() =>
                chosen &&
                step.mutate(
                  { c, step: "assign", contractId: chosen },
                  {
                    onSuccess: () => {
                      notifications.show({ color: "teal", message: t("upkeep.consumptions.assigned") });
                      close();
                    },
                    onError: (err) => handleProblem(t, err),
                  },
                )
              }
            >
              {t("upkeep.consumptions.assign")}
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

/** What the charging run will take: the consumptions waiting, by contract, before it runs. */
function RunDialog(props: TabProps & { opened: boolean; onClose: () => void; onDone: (r: UtilityChargeRunResult) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const run = useChargeRun(props.api, props.marinaId, action);
  const pending = useConsumptions(props.api, props.marinaId, { status: "pending", limit: 100 });
  const anomalies = useConsumptions(props.api, props.marinaId, { status: "anomaly", limit: 100 });
  const rows = summariseRun(pending.data?.items ?? []);
  return (
    <Confirm
      opened={props.opened}
      title={t("upkeep.run.title")}
      body={t("upkeep.run.body")}
      action={t("upkeep.run.go")}
      busy={run.isPending}
      color="blue"
      onClose={props.onClose}
      onConfirm={() => run.mutate(undefined, { onSuccess: props.onDone, onError: (err) => handleProblem(t, err) })}
    >
      {rows.length === 0 ? (
        <Text size="sm" c="gray.7">
          {pending.isPending ? t("common.loading") : t("upkeep.run.nothing")}
        </Text>
      ) : (
        <Table aria-label={t("upkeep.run.preview")} striped withTableBorder>
          <Table.Thead>
            <Table.Tr>
              <Table.Th scope="col">{t("upkeep.consumptions.contract")}</Table.Th>
              <Table.Th scope="col" ta="right">
                {t("upkeep.run.count")}
              </Table.Th>
              <Table.Th scope="col" ta="right">
                {t("upkeep.consumptions.qty")}
              </Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {rows.map((r) => (
              <Table.Tr key={r.key}>
                <Table.Td>{r.contract ?? t("upkeep.run.noContract")}</Table.Td>
                <Table.Td ta="right">{r.count}</Table.Td>
                <Table.Td ta="right">{r.byKind.map((k) => `${fmt.quantity(k.qty)} ${t(`upkeep.meterKinds.${k.kind}`)}`).join(", ")}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      )}
      {(anomalies.data?.items.length ?? 0) > 0 && (
        <Text size="sm" c="orange.9">
          {t("upkeep.run.anomalies", { count: anomalies.data?.items.length ?? 0 })}
        </Text>
      )}
    </Confirm>
  );
}

function RunResult({ result, onClose }: { result: UtilityChargeRunResult | undefined; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const total = (result?.charges ?? []).reduce((s, c) => s + c.total_cents, 0);
  return (
    <Modal opened={result !== undefined} onClose={onClose} title={t("upkeep.run.doneTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      {result && (
        <Stack gap="sm">
          <Text size="sm" data-testid="run-summary">
            {t("upkeep.run.charged", { count: result.charges.length, total: fmt.money(total) })}
          </Text>
          {result.skipped.length > 0 && (
            <Text size="sm" c="orange.9">
              {t("upkeep.run.skipped", {
                count: result.skipped.length,
                reasons: [...new Set(result.skipped.map((s) => t(`upkeep.run.reasons.${s.reason}`)))].join(", "),
              })}
            </Text>
          )}
          <Group justify="flex-end">
            <Button onClick={onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

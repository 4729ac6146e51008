// The inquiries (a phone call written down, then turned into a transit or a quote) and the
// marina's contract settings.
import { Button, Checkbox, Group, Menu, MultiSelect, NumberInput, Paper, Select, SimpleGrid, Stack, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import {
  useContractSettings,
  useCreateInquiry,
  useInquiries,
  useUpdateContractSettings,
  useUpdateInquiry,
  type ContractSettings,
  type Inquiry,
} from "./api";
import { ActionDialog, Refusal } from "./ContractDialogs";
import { PartyPicker, StateBadge, addDays, today, useFormat, type Party } from "./common";
import type { TabProps } from "./ContractsPage";
import { INQUIRY_OUTCOMES } from "./search";

const SOURCES = ["phone", "email", "desk"] as const;

export function InquiriesTab(p: TabProps) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const s = p.search;
  const f = { outcome: s.outcome, from: s.from, to: s.to };
  const pages = useCursorPages(s.cursor, (c) => p.setSearch({ cursor: c }), JSON.stringify(f));
  const list = useInquiries(p.api, p.marinaId, f, pages.cursor);
  const update = useUpdateInquiry(p.api, p.marinaId);
  const [creating, setCreating] = useState(false);
  const convert = (i: Inquiry, what: "quote" | "transit") =>
    p.start(what, {
      inquiryId: i.id,
      arrival: i.arrival,
      departure: i.departure,
      term: i.term,
      loaCm: i.loa_cm,
      beamCm: i.beam_cm,
      party: i.customer ? { customerId: i.customer.id, customerName: i.customer.display_name, vesselId: i.vessel?.id, vesselName: i.vessel?.name } : undefined,
    });
  const columns: Column<Inquiry>[] = [
    { id: "when", header: t("contracts.inquiry.received"), cell: (i) => fmt.instant(i.created_at), wide: true },
    { id: "who", header: t("contracts.common.customer"), cell: (i) => i.customer?.display_name ?? i.vessel?.name ?? "—" },
    { id: "size", header: t("contracts.inquiry.size"), cell: (i) => `${fmt.metres(i.loa_cm)} × ${fmt.metres(i.beam_cm)}` },
    { id: "stay", header: t("contracts.common.period"), cell: (i) => `${fmt.date(i.arrival)} – ${fmt.date(i.departure)}` },
    { id: "source", header: t("contracts.inquiry.source"), cell: (i) => t(`contracts.inquiry.sources.${i.source}`, { defaultValue: i.source }), wide: true },
    { id: "outcome", header: t("contracts.inquiry.outcome"), cell: (i) => <StateBadge state={i.outcome} label={t(`contracts.inquiry.outcomes.${i.outcome}`)} /> },
    {
      id: "act",
      header: t("contracts.common.actions"),
      cell: (i) =>
        i.outcome === "open" ? (
          <Group gap={4} wrap="nowrap">
            <Button size="compact-xs" onClick={() => convert(i, i.purpose === "contract" ? "quote" : "transit")}>
              {i.purpose === "contract" ? t("contracts.inquiry.toQuote") : t("contracts.inquiry.toTransit")}
            </Button>
            <Menu withinPortal position="bottom-end">
              <Menu.Target>
                <Button size="compact-xs" variant="default" aria-label={t("contracts.inquiry.close")}>
                  ⋯
                </Button>
              </Menu.Target>
              <Menu.Dropdown>
                {(["declined_no_space", "declined_size", "declined_other", "lost"] as const).map((o) => (
                  <Menu.Item
                    key={o}
                    onClick={() =>
                      update.mutate(
                        { inquiry: i, patch: { outcome: o } },
                        { onError: (err) => handleProblem(t, err), onSuccess: () => notifications.show({ color: "green", message: t("contracts.inquiry.closed") }) },
                      )
                    }
                  >
                    {t(`contracts.inquiry.outcomes.${o}`)}
                  </Menu.Item>
                ))}
              </Menu.Dropdown>
            </Menu>
          </Group>
        ) : null,
    },
  ];
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" component="form" role="search" aria-label={t("contracts.list.filters")} onSubmit={(e) => e.preventDefault()}>
        <Group align="flex-end" gap="sm" wrap="wrap" justify="space-between">
          <Group align="flex-end" gap="sm" wrap="wrap">
            <Select
              label={t("contracts.inquiry.outcome")}
              data={INQUIRY_OUTCOMES.map((o) => ({ value: o, label: t(`contracts.inquiry.outcomes.${o}`) }))}
              value={s.outcome ?? null}
              onChange={(v) => p.setSearch({ outcome: (v ?? undefined) as (typeof INQUIRY_OUTCOMES)[number] | undefined })}
              clearable
              placeholder={t("contracts.common.all")}
              w={190}
              comboboxProps={{ withinPortal: true }}
            />
            <TextInput type="date" label={t("contracts.inquiry.from")} value={s.from ?? ""} onChange={(e) => p.setSearch({ from: e.currentTarget.value || undefined })} w={170} />
            <TextInput type="date" label={t("contracts.inquiry.to")} value={s.to ?? ""} onChange={(e) => p.setSearch({ to: e.currentTarget.value || undefined })} w={170} />
          </Group>
          <Button onClick={() => setCreating(true)}>{t("contracts.inquiry.new")}</Button>
        </Group>
      </Paper>
      <DataTable
        label={t("contracts.tabs.inquiries")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(i) => i.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        rowTone={(i) => (i.outcome === "open" ? undefined : "muted")}
        empty={{ title: t("contracts.inquiry.empty"), hint: t("contracts.inquiry.emptyHint") }}
        footer={
          <CursorPager page={pages.page} hasNext={!!list.data?.next_cursor} onPrevious={pages.previous} onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)} busy={list.isFetching} />
        }
      />
      {creating && <InquiryDialog {...p} onClose={() => setCreating(false)} />}
    </Stack>
  );
}

function cmOf(m: number | string): number | undefined {
  const n = typeof m === "number" ? m : Number(String(m).replace(",", "."));
  return Number.isFinite(n) && n > 0 ? Math.round(n * 100) : undefined;
}

function InquiryDialog(p: TabProps & { onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const key = useActionKey();
  const create = useCreateInquiry(p.api, p.marinaId, key);
  const [purpose, setPurpose] = useState<"transit" | "contract">("transit");
  const [source, setSource] = useState<(typeof SOURCES)[number]>("phone");
  const [party, setParty] = useState<Party>({});
  const [loa, setLoa] = useState<number | string>("");
  const [beam, setBeam] = useState<number | string>("");
  const [arrival, setArrival] = useState(today());
  const [departure, setDeparture] = useState(addDays(today(), 2));
  const [notes, setNotes] = useState("");
  const sep = i18n.language === "it" ? "," : ".";
  const loaCm = cmOf(loa) ?? party.loaCm;
  const beamCm = cmOf(beam) ?? party.beamCm;
  const bad = departure <= arrival || loaCm === undefined || beamCm === undefined;
  return (
    <ActionDialog
      title={t("contracts.inquiry.new")}
      onClose={p.onClose}
      confirm={t("contracts.inquiry.save")}
      disabled={bad}
      busy={create.isPending}
      error={create.error}
      onConfirm={() =>
        !bad &&
        create.mutate(
          {
            purpose,
            source,
            channel: "desk",
            arrival,
            departure,
            loa_cm: loaCm,
            beam_cm: beamCm,
            customer_id: party.customerId,
            vessel_id: party.vesselId,
            term: purpose === "contract" ? "seasonal" : undefined,
            notes: notes.trim() || undefined,
          },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("contracts.inquiry.saved") });
              p.onClose();
            },
          },
        )
      }
    >
      <Group grow align="flex-start">
        <Select
          label={t("contracts.inquiry.purpose")}
          data={[
            { value: "transit", label: t("contracts.kinds.transit") },
            { value: "contract", label: t("contracts.kinds.mooring") },
          ]}
          value={purpose}
          onChange={(v) => v && setPurpose(v as "transit" | "contract")}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
        />
        <Select
          label={t("contracts.inquiry.source")}
          data={SOURCES.map((x) => ({ value: x, label: t(`contracts.inquiry.sources.${x}`) }))}
          value={source}
          onChange={(v) => v && setSource(v as (typeof SOURCES)[number])}
          allowDeselect={false}
          comboboxProps={{ withinPortal: true }}
        />
      </Group>
      <PartyPicker api={p.api} marinaId={p.marinaId} value={party} onChange={setParty} />
      <Group grow align="flex-start">
        <NumberInput label={t("contracts.transit.loa")} required={party.loaCm === undefined} min={1} decimalScale={2} decimalSeparator={sep} value={loa} onChange={setLoa} placeholder={party.loaCm ? String(party.loaCm / 100) : undefined} />
        <NumberInput label={t("contracts.transit.beam")} required={party.beamCm === undefined} min={0.5} decimalScale={2} decimalSeparator={sep} value={beam} onChange={setBeam} placeholder={party.beamCm ? String(party.beamCm / 100) : undefined} />
      </Group>
      <Group grow align="flex-start">
        <TextInput type="date" label={t("contracts.transit.arrival")} required value={arrival} onChange={(e) => setArrival(e.currentTarget.value)} />
        <TextInput type="date" label={t("contracts.transit.departure")} required value={departure} onChange={(e) => setDeparture(e.currentTarget.value)} />
      </Group>
      <TextInput label={t("contracts.inquiry.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} />
    </ActionDialog>
  );
}

const REQUIRED_FIELDS = ["address", "fiscal_code", "birth_date", "vessel_registration", "insurance_expiry", "insurance_document", "identity_document"] as const;

export function SettingsTab(p: TabProps) {
  const q = useContractSettings(p.api, p.marinaId);
  if (q.isPending) return <LoadingRows rows={6} />;
  if (q.isError) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  return <SettingsForm {...p} settings={q.data} key={q.data.version} />;
}

function SettingsForm(p: TabProps & { settings: ContractSettings }) {
  const { t } = useTranslation();
  const save = useUpdateContractSettings(p.api, p.marinaId);
  const [v, setV] = useState<ContractSettings>(p.settings);
  const set = <K extends keyof ContractSettings>(k: K, x: ContractSettings[K]) => setV((old) => ({ ...old, [k]: x }));
  const cancellation = v.default_policy.cancellation ?? {};
  const setCancellation = (c: Schemas["CancellationPolicy"]) => set("default_policy", { ...v.default_policy, cancellation: { ...cancellation, ...c } });
  const num = (x: number | string) => (typeof x === "number" ? x : Number(x) || 0);
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        const { version, ...body } = v;
        save.mutate(
          { version, body },
          {
            onSuccess: () => notifications.show({ color: "green", message: t("contracts.settings.saved") }),
            onError: (err) => problemIs412(err) && handleProblem(t, err, { onReload: () => setV(p.settings) }),
          },
        );
      }}
    >
      <Stack gap="md" maw={900}>
        <Paper withBorder p="sm">
          <Title order={2} size="h4" mb="xs">
            {t("contracts.settings.signature")}
          </Title>
          <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
            <Select
              label={t("contracts.settings.driver")}
              data={(["paper", "otp", "provider"] as const).map((d) => ({ value: d, label: t(`contracts.settings.drivers.${d}`) }))}
              value={v.signature_driver}
              onChange={(x) => x && set("signature_driver", x as ContractSettings["signature_driver"])}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
            />
            <NumberInput label={t("contracts.settings.signatureDays")} min={1} value={v.signature_days} onChange={(x) => set("signature_days", num(x))} />
            <NumberInput label={t("contracts.settings.reminderDays")} min={0} value={v.signature_reminder_days} onChange={(x) => set("signature_reminder_days", num(x))} />
          </SimpleGrid>
          <Group mt="sm" gap="lg">
            <Checkbox label={t("contracts.settings.paperScan")} checked={v.require_paper_scan} onChange={(e) => set("require_paper_scan", e.currentTarget.checked)} />
            <Checkbox label={t("contracts.settings.countersign")} checked={v.marina_countersign} onChange={(e) => set("marina_countersign", e.currentTarget.checked)} />
          </Group>
        </Paper>
        <Paper withBorder p="sm">
          <Title order={2} size="h4" mb="xs">
            {t("contracts.settings.terms")}
          </Title>
          <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
            <NumberInput label={t("contracts.settings.renewalDays")} min={0} value={v.renewal_deadline_days} onChange={(x) => set("renewal_deadline_days", num(x))} />
            <NumberInput label={t("contracts.settings.arrearsDays")} min={0} value={v.arrears_days} onChange={(x) => set("arrears_days", num(x))} />
            <Select
              label={t("contracts.settings.insurance")}
              data={(["warn", "block"] as const).map((d) => ({ value: d, label: t(`contracts.settings.insurancePolicies.${d}`) }))}
              value={v.insurance_policy}
              onChange={(x) => x && set("insurance_policy", x as ContractSettings["insurance_policy"])}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
            />
            <NumberInput
              label={t("contracts.settings.penalty")}
              min={0}
              max={100}
              decimalScale={2}
              value={(cancellation.penalty_bp ?? 0) / 100}
              onChange={(x) => setCancellation({ penalty_bp: Math.round(num(x) * 100) })}
            />
            <Select
              label={t("contracts.settings.refund")}
              data={(["pro_rata", "none"] as const).map((d) => ({ value: d, label: t(`contracts.terminate.refunds.${d}`) }))}
              value={cancellation.refund ?? "none"}
              onChange={(x) => x && setCancellation({ refund: x as "pro_rata" | "none" })}
              allowDeselect={false}
              comboboxProps={{ withinPortal: true }}
            />
            <NumberInput label={t("contracts.settings.noticeDays")} min={0} value={cancellation.notice_days ?? 0} onChange={(x) => setCancellation({ notice_days: num(x) })} />
          </SimpleGrid>
          <MultiSelect
            mt="sm"
            label={t("contracts.settings.requiredFields")}
            data={REQUIRED_FIELDS.map((f) => ({ value: f, label: t(`contracts.settings.fields.${f}`) }))}
            value={v.required_fields}
            onChange={(x) => set("required_fields", x as ContractSettings["required_fields"])}
            comboboxProps={{ withinPortal: true }}
          />
        </Paper>
        <Paper withBorder p="sm">
          <Title order={2} size="h4" mb="xs">
            {t("contracts.settings.bank")}
          </Title>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <TextInput label={t("contracts.settings.holder")} value={v.bank_details?.holder ?? ""} onChange={(e) => set("bank_details", { ...v.bank_details, holder: e.currentTarget.value })} />
            <TextInput label={t("contracts.settings.bankName")} value={v.bank_details?.bank ?? ""} onChange={(e) => set("bank_details", { ...v.bank_details, bank: e.currentTarget.value })} />
            <TextInput label="IBAN" value={v.bank_details?.iban ?? ""} onChange={(e) => set("bank_details", { ...v.bank_details, iban: e.currentTarget.value })} />
            <TextInput label="BIC" value={v.bank_details?.bic ?? ""} onChange={(e) => set("bank_details", { ...v.bank_details, bic: e.currentTarget.value })} />
            <TextInput label={t("contracts.settings.officeEmail")} type="email" value={v.office_email ?? ""} onChange={(e) => set("office_email", e.currentTarget.value)} />
          </SimpleGrid>
        </Paper>
        <Refusal error={save.error} />
        <Group>
          <Button type="submit" loading={save.isPending}>
            {t("contracts.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function problemIs412(err: unknown): boolean {
  return problemOf(err).status === 412;
}

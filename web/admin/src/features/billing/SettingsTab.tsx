// The marina's billing settings: payment term, automatic payment requests, the reminder levels
// and the arrears rule, the fiscal driver of the cash desk and its receipt footer, the SEPA lead
// days and the items the ledger bills origins without an item of their own with. Saved whole
// with the version shown; the server's refusal lands on the field or section it names.
import { Alert, Button, Checkbox, Group, NumberInput, Paper, Select, SimpleGrid, Stack, Switch, Table, Text, Textarea, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { parseMoney } from "@vorlo/shared/format/money";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useActiveItems, useBillingSettings, useUpdateBillingSettings, type BillingSettings, type BillingSettingsInput } from "./api";
import { moneyInput, useFormat } from "./common";
import { OpeningSection } from "./OpeningSection";
import { ProvidersSection } from "./ProvidersSection";

const LEVELS = ["pre_due", "due", "courteous", "formal", "final_notice"] as const;
const ORIGIN_KEYS = [
  "management_fee",
  "common_advance",
  "common_balance",
  "transfer_fee",
  "termination_penalty",
  "termination_refund",
  "deposit_retention",
  "opening_balance",
  "contract_trueup_fallback",
] as const;

function toInput(s: BillingSettings): BillingSettingsInput {
  return {
    arrears_policy: { ...s.arrears_policy },
    auto_payment_request: s.auto_payment_request,
    default_due_days: s.default_due_days,
    export_reminder_days: s.export_reminder_days,
    fiscal_bridge_device_id: s.fiscal_bridge_device_id ?? null,
    fiscal_driver: s.fiscal_driver,
    origin_items: s.origin_items.map((o) => ({ ...o })),
    receipt_footer: s.receipt_footer,
    reminder_hour: s.reminder_hour,
    reminder_policy: { levels: s.reminder_policy.levels.map((l) => ({ ...l })) },
    sepa_lead_days: s.sepa_lead_days,
  };
}

export function SettingsTab(props: { api: Api; marinaId: string }) {
  const q = useBillingSettings(props.api, props.marinaId);
  if (q.isPending) return <LoadingRows rows={8} />;
  if (q.isError) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  return (
    <Stack gap="xl">
      <SettingsForm key={q.data.version} api={props.api} marinaId={props.marinaId} settings={q.data} reload={() => void q.refetch()} />
      <ProvidersSection api={props.api} marinaId={props.marinaId} />
      <OpeningSection api={props.api} marinaId={props.marinaId} />
    </Stack>
  );
}

/** The form of one version of the settings: a newer version mounts a fresh form. */
function SettingsForm(props: { api: Api; marinaId: string; settings: BillingSettings; reload: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const save = useUpdateBillingSettings(props.api, props.marinaId);
  const items = useActiveItems(props.api, props.marinaId);
  const [v, setV] = useState<BillingSettingsInput>(() => toInput(props.settings));
  const [minText, setMinText] = useState(moneyInput(props.settings.arrears_policy.min_amount_cents, fmt.locale));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const set = <K extends keyof BillingSettingsInput>(k: K, value: BillingSettingsInput[K]) => setV((cur) => ({ ...cur, [k]: value }));
  const int = (x: string | number) => (typeof x === "number" && Number.isInteger(x) ? x : Number.NaN);
  const level = (l: (typeof LEVELS)[number]) => v.reminder_policy.levels.find((x) => x.level === l);
  const setLevel = (l: (typeof LEVELS)[number], patch: { enabled?: boolean; days?: number }) =>
    setV((cur) => {
      const levels = cur.reminder_policy.levels.some((x) => x.level === l)
        ? cur.reminder_policy.levels.map((x) => (x.level === l ? { ...x, ...patch } : x))
        : [...cur.reminder_policy.levels, { level: l, enabled: false, days: 0, ...patch }];
      return { ...cur, reminder_policy: { levels } };
    });
  const originItem = (k: (typeof ORIGIN_KEYS)[number]) => v.origin_items.find((o) => o.origin_key === k)?.item_id ?? null;
  const setOriginItem = (k: (typeof ORIGIN_KEYS)[number], id: string | null) =>
    setV((cur) => ({
      ...cur,
      origin_items: id === null ? cur.origin_items.filter((o) => o.origin_key !== k) : [...cur.origin_items.filter((o) => o.origin_key !== k), { origin_key: k, item_id: id }],
    }));
  const itemOptions = (items.data?.items ?? []).map((i) => ({ value: i.id, label: `${i.code} · ${fmt.locale.startsWith("en") ? (i.name.en ?? i.name.it) : i.name.it}` }));

  const submit = () => {
    const errs: Record<string, string> = {};
    for (const k of ["default_due_days", "reminder_hour", "export_reminder_days", "sepa_lead_days"] as const) if (!Number.isInteger(v[k])) errs[k] = t("billing.settings.invalid");
    const min = parseMoney(minText, fmt.locale);
    if (min === undefined || !Number.isInteger(v.arrears_policy.days_overdue)) errs.arrears_policy = t("billing.settings.invalid");
    if (v.reminder_policy.levels.some((l) => !Number.isInteger(l.days))) errs.reminder_policy = t("billing.settings.daysInvalid");
    setErrors(errs);
    if (Object.keys(errs).length > 0 || min === undefined) return;
    const body: BillingSettingsInput = {
      ...v,
      arrears_policy: { ...v.arrears_policy, min_amount_cents: min },
      fiscal_bridge_device_id: v.fiscal_bridge_device_id?.trim() ? v.fiscal_bridge_device_id.trim() : null,
    };
    save.mutate(
      { version: props.settings.version, body },
      {
        onSuccess: () => {
          setErrors({});
          notifications.show({ color: "green", message: t("billing.settings.saved") });
        },
        onError: (err) => {
          // The server's field messages are English; the page says each refusal by its code.
          const codes = new Map((problemOf(err).errors ?? []).map((e) => [e.field, e.code]));
          const said = (e: Record<string, string>) =>
            Object.fromEntries(Object.entries(e).map(([f, m]) => [f, codes.has(f) ? t(`fieldErrors.${codes.get(f)}`, { defaultValue: m }) : m]));
          handleProblem(t, err, {
            fields: [
              "default_due_days",
              "reminder_hour",
              "export_reminder_days",
              "sepa_lead_days",
              "receipt_footer",
              "arrears_policy",
              "fiscal_driver",
              "fiscal_bridge_device_id",
              "reminder_policy",
              "origin_items",
            ],
            setFieldErrors: (e) => setErrors(said(e)),
            onReload: props.reload,
          });
        },
      },
    );
  };

  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
      aria-label={t("billing.settings.title")}
    >
      <Stack gap="md">
        <Group justify="space-between" align="flex-end" wrap="wrap">
          <Text size="sm" c="gray.7">
            {t("billing.settings.intro")}
          </Text>
          <Button type="submit" loading={save.isPending}>
            {t("billing.settings.save")}
          </Button>
        </Group>
        <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md">
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Title order={2} size="h4">
                {t("billing.settings.terms")}
              </Title>
              <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
                <NumberInput label={t("billing.settings.defaultDueDays")} withAsterisk allowDecimal={false} min={0} max={365} value={v.default_due_days} onChange={(x) => set("default_due_days", int(x))} error={errors.default_due_days} />
                <NumberInput label={t("billing.settings.exportReminderDays")} withAsterisk allowDecimal={false} min={1} max={365} value={v.export_reminder_days} onChange={(x) => set("export_reminder_days", int(x))} error={errors.export_reminder_days} />
                <NumberInput label={t("billing.settings.sepaLeadDays")} withAsterisk allowDecimal={false} min={0} max={30} value={v.sepa_lead_days} onChange={(x) => set("sepa_lead_days", int(x))} error={errors.sepa_lead_days} />
              </SimpleGrid>
              <Switch label={t("billing.settings.autoPaymentRequest")} checked={v.auto_payment_request} onChange={(e) => set("auto_payment_request", e.currentTarget.checked)} />
              <Title order={3} size="h5" mt="xs">
                {t("billing.settings.arrears")}
              </Title>
              <Switch label={t("billing.settings.arrearsEnabled")} checked={v.arrears_policy.enabled} onChange={(e) => set("arrears_policy", { ...v.arrears_policy, enabled: e.currentTarget.checked })} />
              <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
                <NumberInput
                  label={t("billing.settings.arrearsDays")}
                  allowDecimal={false}
                  min={1}
                  max={365}
                  value={v.arrears_policy.days_overdue}
                  onChange={(x) => set("arrears_policy", { ...v.arrears_policy, days_overdue: int(x) })}
                  error={errors.arrears_policy}
                />
                <TextInput label={t("billing.settings.arrearsMin")} value={minText} onChange={(e) => setMinText(e.currentTarget.value)} inputMode="decimal" rightSection="€" />
              </SimpleGrid>
            </Stack>
          </Paper>
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Title order={2} size="h4">
                {t("billing.settings.reminders")}
              </Title>
              <NumberInput label={t("billing.settings.reminderHour")} withAsterisk allowDecimal={false} min={0} max={23} w={220} value={v.reminder_hour} onChange={(x) => set("reminder_hour", int(x))} error={errors.reminder_hour} />
              <Table aria-label={t("billing.settings.reminders")} verticalSpacing={4}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>{t("billing.settings.level")}</Table.Th>
                    <Table.Th>{t("billing.settings.levelOn")}</Table.Th>
                    <Table.Th>{t("billing.settings.levelDays")}</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {LEVELS.map((l) => {
                    const x = level(l);
                    const name = t(`billing.levels.${l}`);
                    return (
                      <Table.Tr key={l}>
                        <Table.Td>{name}</Table.Td>
                        <Table.Td>
                          <Checkbox aria-label={t("billing.settings.levelEnabled", { level: name })} checked={x?.enabled ?? false} onChange={(e) => setLevel(l, { enabled: e.currentTarget.checked })} />
                        </Table.Td>
                        <Table.Td>
                          <NumberInput
                            aria-label={t("billing.settings.levelDaysOf", { level: name })}
                            size="xs"
                            w={100}
                            allowDecimal={false}
                            min={-60}
                            max={365}
                            value={x?.days ?? ""}
                            onChange={(d) => setLevel(l, { days: int(d) })}
                          />
                        </Table.Td>
                      </Table.Tr>
                    );
                  })}
                </Table.Tbody>
              </Table>
              {errors.reminder_policy && (
                <Alert color="red" variant="light" role="alert">
                  {errors.reminder_policy}
                </Alert>
              )}
            </Stack>
          </Paper>
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Title order={2} size="h4">
                {t("billing.settings.fiscal")}
              </Title>
              <Select
                label={t("billing.settings.fiscalDriver")}
                withAsterisk
                allowDeselect={false}
                data={props.settings.fiscal_drivers.map((d) => ({ value: d, label: t(`billing.settings.drivers.${d}`, { defaultValue: d }) }))}
                value={v.fiscal_driver}
                onChange={(d) => d && set("fiscal_driver", d)}
                error={errors.fiscal_driver}
              />
              {(v.fiscal_driver === "bridge" || (v.fiscal_bridge_device_id ?? "") !== "") && (
                <TextInput
                  label={t("billing.settings.bridgeDevice")}
                  withAsterisk={v.fiscal_driver === "bridge"}
                  value={v.fiscal_bridge_device_id ?? ""}
                  onChange={(e) => set("fiscal_bridge_device_id", e.currentTarget.value)}
                  error={errors.fiscal_bridge_device_id}
                />
              )}
              <Textarea label={t("billing.settings.receiptFooter")} autosize minRows={2} value={v.receipt_footer} onChange={(e) => set("receipt_footer", e.currentTarget.value)} error={errors.receipt_footer} />
            </Stack>
          </Paper>
          <Paper withBorder p="md">
            <Stack gap="sm">
              <Title order={2} size="h4">
                {t("billing.settings.originItems")}
              </Title>
              <Text size="sm" c="gray.7">
                {t("billing.settings.originItemsIntro")}
              </Text>
              <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
                {ORIGIN_KEYS.map((k) => (
                  <Select
                    key={k}
                    label={t(`billing.settings.origins.${k}`)}
                    aria-label={t("billing.settings.originItem", { origin: t(`billing.settings.origins.${k}`) })}
                    data={itemOptions}
                    value={originItem(k)}
                    onChange={(id) => setOriginItem(k, id)}
                    searchable
                    clearable
                  />
                ))}
              </SimpleGrid>
              {errors.origin_items && (
                <Alert color="red" variant="light" role="alert">
                  {errors.origin_items}
                </Alert>
              )}
            </Stack>
          </Paper>
        </SimpleGrid>
        <Group justify="flex-end">
          <Button type="submit" loading={save.isPending}>
            {t("billing.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

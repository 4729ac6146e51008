// Online booking: whether the public booking pages take bookings and from which sites they may
// be embedded (members of the marina), the rules, payment, approval, guest data and look that the
// booking flow applies (one settings record, replaced whole with the version shown), and the
// share of each berth group offered online (the quotas, saved together).
import {
  ActionIcon,
  Alert,
  Badge,
  Button,
  Checkbox,
  Group,
  MultiSelect,
  NumberInput,
  Select,
  SimpleGrid,
  Stack,
  Switch,
  Table,
  TagsInput,
  Text,
  Textarea,
  TextInput,
  VisuallyHidden,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { ApiProblem } from "@vorlo/shared/api/problem";
import { explainFieldError, handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useMarina,
  useOnlineQuotas,
  useOnlineSettings,
  useUpdateMarina,
  useUpdateOnlineQuotas,
  useUpdateOnlineSettings,
  type Marina,
  type OnlineQuota,
  type OnlineSettings,
} from "./api";
import { BookingTextsCard } from "./BookingTextsCard";
import { Card, SaveRow } from "./MarinaSection";
import { DOCUMENT_KINDS, REQUIRED_NUMBERS, onlineInputOf, onlineValues, type OnlineValues } from "./onlineForm";
import { useRecordForm } from "./recordForm";

const O = "settings.online";

/**
 * Field codes of these settings that the page explains in the user's language, in place of the
 * server's own message, which is written for developers and in English.
 */
const CODES = [
  "less_than_min",
  "before_from",
  "beyond_max_advance",
  "all_closed",
  "not_decreasing",
  "duplicate_days",
  "invalid_days",
  "invalid_refund",
] as const;

function explainCodes(t: TFunction, err: unknown): void {
  if (!(err instanceof ApiProblem)) return;
  for (const e of err.problem.errors ?? []) {
    if ((CODES as readonly string[]).includes(e.code)) explainFieldError(e, t(`${O}.codes.${e.code}`));
  }
}

const SETTINGS_FIELDS = [
  ...REQUIRED_NUMBERS,
  "rules.arrival_from",
  "rules.arrival_to",
  "rules.closed_weekdays",
  "payment_mode",
  "cancellation_tiers",
  "refund_as",
  "approval.loa_over_cm",
  "approval.group_ids",
  "required_fields.documents",
  "reveal_berth",
  "theme_preset",
  "arrival_info.vhf_channel",
  "arrival_info.phone",
  "arrival_info.rules_url",
  "arrival_info.text",
] as const;

export function OnlineSection({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const marina = useMarina(api, marinaId);
  const settings = useOnlineSettings(api, marinaId);
  const quotas = useOnlineQuotas(api, marinaId);
  return (
    <Stack gap="lg">
      <Text size="sm" c="gray.7" maw={720}>
        {t(`${O}.intro`)}
      </Text>
      {marina.isError ? (
        <ErrorState error={marina.error} onRetry={() => void marina.refetch()} />
      ) : marina.data === undefined ? (
        <LoadingRows rows={3} />
      ) : (
        <ChannelCard api={api} marina={marina.data} refetch={async () => (await marina.refetch()).data} />
      )}
      {settings.isError ? (
        <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />
      ) : settings.data === undefined || (quotas.data === undefined && !quotas.isError) ? (
        <LoadingRows rows={12} />
      ) : (
        <SettingsForm
          api={api}
          marinaId={marinaId}
          settings={settings.data}
          groups={quotas.data?.items ?? []}
          refetch={async () => (await settings.refetch()).data}
        />
      )}
      {quotas.isError ? (
        <ErrorState error={quotas.error} onRetry={() => void quotas.refetch()} />
      ) : quotas.data === undefined ? (
        <LoadingRows rows={6} />
      ) : (
        <QuotasCard api={api} marinaId={marinaId} items={quotas.data.items} />
      )}
      <BookingTextsCard api={api} marinaId={marinaId} />
    </Stack>
  );
}

/** Switching the booking pages on or off, and the sites that may embed them. */
function ChannelCard({ api, marina, refetch }: { api: Api; marina: Marina; refetch: () => Promise<Marina | undefined> }) {
  const { t } = useTranslation();
  const update = useUpdateMarina(api, marina.id);
  const form = useRecordForm(marina, (m) => ({ booking_enabled: m.booking_enabled, allowed_embed_origins: m.allowed_embed_origins }));
  const { shown, show } = form;
  return (
    <form
      noValidate
      aria-label={t(`${O}.channel`)}
      onSubmit={form.form.onSubmit((v) =>
        update.mutate(
          { version: shown.version, patch: v },
          {
            onSuccess: (next) => {
              show(next);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) =>
              handleProblem(t, err, {
                fields: ["booking_enabled", "allowed_embed_origins"],
                setFieldErrors: form.form.setErrors,
                onReload: () => void refetch().then((r) => show(r ?? marina)),
              }),
          },
        ),
      )}
    >
      <Card title={t(`${O}.channel`)} intro={t(`${O}.channelIntro`)}>
        <Group gap="sm" align="center">
          <Switch
            label={t(`${O}.enabled`)}
            {...form.form.getInputProps("booking_enabled", { type: "checkbox" })}
          />
          <Badge color={shown.booking_enabled ? "teal.9" : "gray.7"} variant="filled" data-testid="online-state">
            {shown.booking_enabled ? t(`${O}.open`) : t(`${O}.closed`)}
          </Badge>
        </Group>
        <TagsInput
          label={t(`${O}.embedOrigins`)}
          description={t(`${O}.embedOriginsHint`)}
          placeholder="https://www.example.it"
          splitChars={[",", " "]}
          {...form.form.getInputProps("allowed_embed_origins")}
        />
        <SaveRow form={form.form} busy={update.isPending} />
      </Card>
    </form>
  );
}

function SettingsForm(props: {
  api: Api;
  marinaId: string;
  settings: OnlineSettings;
  groups: readonly OnlineQuota[];
  refetch: () => Promise<OnlineSettings | undefined>;
}) {
  const { t, i18n } = useTranslation();
  const update = useUpdateOnlineSettings(props.api, props.marinaId);
  const required = (v: unknown) => (v === "" || v === undefined ? t("settings.required") : null);
  const { form, shown, show } = useRecordForm<OnlineSettings, OnlineValues>(props.settings, onlineValues, {
    rules: { min_nights: required, max_nights: required, min_advance_hours: required, max_advance_days: required },
    deposit_bp: required,
    max_live_holds: required,
    approval: { hold_hours: required },
    cancellation_tiers: { min_days_before: required, refund_bp: required },
  });
  const name = (n: { it?: string; en?: string }) => (i18n.language === "en" ? n.en || n.it : n.it || n.en) ?? "";
  const weekdays = [1, 2, 3, 4, 5, 6, 0].map((d) => ({
    value: String(d),
    label: new Intl.DateTimeFormat(i18n.language, { weekday: "long" }).format(new Date(Date.UTC(2024, 0, 7 + d))),
  }));
  const percent = { min: 0, max: 100, decimalScale: 2, suffix: " %", allowNegative: false } as const;
  const whole = { allowDecimal: false, allowNegative: false } as const;
  const tiers = form.getValues().cancellation_tiers;
  return (
    <form
      noValidate
      aria-label={t(`${O}.formLabel`)}
      onSubmit={form.onSubmit((v) =>
        update.mutate(
          { version: shown.version, body: onlineInputOf(v) },
          {
            onSuccess: (next) => {
              show(next);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) => {
              explainCodes(t, err);
              handleProblem(t, err, {
                fields: SETTINGS_FIELDS,
                setFieldErrors: form.setErrors,
                onReload: () => void props.refetch().then((r) => show(r ?? props.settings)),
              });
            },
          },
        ),
      )}
    >
      <Stack gap="md">
        {!shown.saved && (
          <Alert color="blue" variant="light">
            {t(`${O}.defaults`)}
          </Alert>
        )}
        <Card title={t(`${O}.rules`)} intro={t(`${O}.rulesIntro`)}>
          <SimpleGrid cols={{ base: 1, sm: 2, lg: 3 }} spacing="sm">
            <NumberInput label={t(`${O}.minNights`)} required {...whole} {...form.getInputProps("rules.min_nights")} />
            <NumberInput label={t(`${O}.maxNights`)} required {...whole} {...form.getInputProps("rules.max_nights")} />
            <NumberInput label={t(`${O}.minAdvanceHours`)} required {...whole} {...form.getInputProps("rules.min_advance_hours")} />
            <NumberInput label={t(`${O}.maxAdvanceDays`)} required {...whole} {...form.getInputProps("rules.max_advance_days")} />
            <TextInput label={t(`${O}.arrivalFrom`)} type="time" required {...form.getInputProps("rules.arrival_from")} />
            <TextInput label={t(`${O}.arrivalTo`)} type="time" required {...form.getInputProps("rules.arrival_to")} />
          </SimpleGrid>
          <Checkbox.Group label={t(`${O}.closedWeekdays`)} description={t(`${O}.closedWeekdaysHint`)} {...form.getInputProps("rules.closed_weekdays")}>
            <Group gap="md" mt={6}>
              {weekdays.map((d) => (
                <Checkbox key={d.value} value={d.value} label={d.label} />
              ))}
            </Group>
          </Checkbox.Group>
        </Card>

        <Card title={t(`${O}.payment`)} intro={t(`${O}.paymentIntro`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <Select
              label={t(`${O}.paymentMode`)}
              allowDeselect={false}
              data={(["full", "deposit"] as const).map((k) => ({ value: k, label: t(`${O}.paymentModes.${k}`) }))}
              {...form.getInputProps("payment_mode")}
            />
            <NumberInput
              label={t(`${O}.deposit`)}
              required
              disabled={form.getValues().payment_mode !== "deposit"}
              {...percent}
              {...form.getInputProps("deposit_bp")}
            />
          </SimpleGrid>
          <NumberInput
            label={t(`${O}.maxLiveHolds`)}
            description={t(`${O}.maxLiveHoldsHint`)}
            required
            maw={480}
            {...whole}
            {...form.getInputProps("max_live_holds")}
          />
          <Stack gap={6}>
            <Checkbox label={t(`${O}.latePaymentRecovery`)} {...form.getInputProps("late_payment_recovery", { type: "checkbox" })} />
            <Checkbox label={t(`${O}.allowWithoutProvider`)} {...form.getInputProps("allow_without_provider", { type: "checkbox" })} />
          </Stack>
        </Card>

        <Card title={t(`${O}.cancellation`)} intro={t(`${O}.cancellationIntro`)}>
          <Table withTableBorder verticalSpacing={6} aria-label={t(`${O}.cancellation`)} style={{ maxWidth: 560 }}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th id="tier-days">{t(`${O}.tierDays`)}</Table.Th>
                <Table.Th id="tier-refund">{t(`${O}.tierRefund`)}</Table.Th>
                <Table.Th>
                  <VisuallyHidden>{t(`${O}.removeTierHead`)}</VisuallyHidden>
                </Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {tiers.map((_, i) => (
                <Table.Tr key={i}>
                  <Table.Td>
                    <NumberInput
                      aria-label={t(`${O}.tierDaysOf`, { n: i + 1 })}
                      {...whole}
                      {...form.getInputProps(`cancellation_tiers.${i}.min_days_before`)}
                    />
                  </Table.Td>
                  <Table.Td>
                    <NumberInput aria-label={t(`${O}.tierRefundOf`, { n: i + 1 })} {...percent} {...form.getInputProps(`cancellation_tiers.${i}.refund_bp`)} />
                  </Table.Td>
                  <Table.Td w={48}>
                    <ActionIcon
                      variant="subtle"
                      color="red.8"
                      aria-label={t(`${O}.removeTier`, { n: i + 1 })}
                      onClick={() => form.removeListItem("cancellation_tiers", i)}
                    >
                      <IconTrash size={16} aria-hidden />
                    </ActionIcon>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
          {typeof form.errors.cancellation_tiers === "string" && (
            <Text size="sm" c="red.9" role="alert">
              {form.errors.cancellation_tiers}
            </Text>
          )}
          <Group>
            <Button
              variant="default"
              size="xs"
              leftSection={<IconPlus size={14} aria-hidden />}
              disabled={tiers.length >= 10}
              onClick={() => form.insertListItem("cancellation_tiers", { min_days_before: "", refund_bp: "" })}
            >
              {t(`${O}.addTier`)}
            </Button>
          </Group>
          <Select
            label={t(`${O}.refundAs`)}
            allowDeselect={false}
            maw={360}
            data={(["refund", "credit"] as const).map((k) => ({ value: k, label: t(`${O}.refundAsOptions.${k}`) }))}
            {...form.getInputProps("refund_as")}
          />
        </Card>

        <Card title={t(`${O}.approval`)} intro={t(`${O}.approvalIntro`)}>
          <Checkbox label={t(`${O}.approvalAlways`)} {...form.getInputProps("approval.always", { type: "checkbox" })} />
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <NumberInput
              label={t(`${O}.approvalLoa`)}
              description={t(`${O}.approvalLoaHint`)}
              min={0}
              decimalScale={2}
              suffix=" m"
              allowNegative={false}
              disabled={form.getValues().approval.always}
              {...form.getInputProps("approval.loa_over_cm")}
            />
            <NumberInput label={t(`${O}.holdHours`)} description={t(`${O}.holdHoursHint`)} required {...whole} {...form.getInputProps("approval.hold_hours")} />
          </SimpleGrid>
          <MultiSelect
            label={t(`${O}.approvalGroups`)}
            description={t(`${O}.approvalGroupsHint`)}
            disabled={form.getValues().approval.always}
            data={props.groups.map((g) => ({ value: g.group_id, label: `${g.group_code} · ${name(g.group_name)}` }))}
            searchable
            {...form.getInputProps("approval.group_ids")}
          />
        </Card>

        <Card title={t(`${O}.guest`)} intro={t(`${O}.guestIntro`)}>
          <Checkbox.Group label={t(`${O}.documents`)} {...form.getInputProps("required_fields.documents")}>
            <SimpleGrid cols={{ base: 1, sm: 2, lg: 3 }} spacing={6} mt={6}>
              {DOCUMENT_KINDS.map((k) => (
                <Checkbox key={k} value={k} label={t(`${O}.documentKinds.${k}`)} />
              ))}
            </SimpleGrid>
          </Checkbox.Group>
          <Stack gap={6}>
            <Checkbox label={t(`${O}.documentsLater`)} {...form.getInputProps("required_fields.documents_later", { type: "checkbox" })} />
            <Checkbox label={t(`${O}.phoneRequired`)} {...form.getInputProps("required_fields.phone", { type: "checkbox" })} />
            <Checkbox label={t(`${O}.peopleOnBoard`)} {...form.getInputProps("required_fields.people_on_board", { type: "checkbox" })} />
          </Stack>
        </Card>

        <Card title={t(`${O}.arrival`)} intro={t(`${O}.arrivalIntro`)}>
          <SimpleGrid cols={{ base: 1, sm: 3 }} spacing="sm">
            <TextInput label={t(`${O}.vhf`)} maxLength={64} {...form.getInputProps("arrival_info.vhf_channel")} />
            <TextInput label={t(`${O}.phone`)} type="tel" maxLength={64} {...form.getInputProps("arrival_info.phone")} />
            <TextInput label={t(`${O}.rulesUrl`)} type="url" {...form.getInputProps("arrival_info.rules_url")} />
          </SimpleGrid>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
            <Textarea label={t(`${O}.arrivalTextIt`)} autosize minRows={3} maxRows={8} {...form.getInputProps("arrival_info.text.it")} />
            <Textarea label={t(`${O}.arrivalTextEn`)} autosize minRows={3} maxRows={8} {...form.getInputProps("arrival_info.text.en")} />
          </SimpleGrid>
          {typeof form.errors["arrival_info.text"] === "string" && (
            <Text size="sm" c="red.9" role="alert">
              {form.errors["arrival_info.text"]}
            </Text>
          )}
        </Card>

        <Card title={t(`${O}.look`)} intro={t(`${O}.lookIntro`)}>
          <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm" style={{ alignItems: "end" }}>
            <Select
              label={t(`${O}.revealBerth`)}
              allowDeselect={false}
              data={(["after_confirmation", "never"] as const).map((k) => ({ value: k, label: t(`${O}.revealBerthOptions.${k}`) }))}
              {...form.getInputProps("reveal_berth")}
            />
            <TextInput label={t(`${O}.themePreset`)} description={t(`${O}.themePresetHint`)} required {...form.getInputProps("theme_preset")} />
          </SimpleGrid>
          <Stack gap={6}>
            <Checkbox label={t(`${O}.showFeet`)} {...form.getInputProps("show_feet", { type: "checkbox" })} />
            <Checkbox label={t(`${O}.hideHeader`)} {...form.getInputProps("hide_header_in_embed", { type: "checkbox" })} />
          </Stack>
        </Card>
        <SaveRow form={form} busy={update.isPending} />
      </Stack>
    </form>
  );
}

type QuotaRow = { group_id: string; kind: OnlineQuota["kind"]; value: number | "" };

/** The share of each berth group that online guests may book on one night. */
function QuotasCard({ api, marinaId, items }: { api: Api; marinaId: string; items: readonly OnlineQuota[] }) {
  const { t, i18n } = useTranslation();
  const update = useUpdateOnlineQuotas(api, marinaId);
  const rowsOf = (list: readonly OnlineQuota[]): { rows: QuotaRow[] } => ({
    rows: list.map((q) => ({ group_id: q.group_id, kind: q.kind, value: q.value })),
  });
  const form = useForm<{ rows: QuotaRow[] }>({
    initialValues: rowsOf(items),
    validate: {
      rows: {
        value: (v, all, path) => {
          const i = Number(path.split(".")[1]);
          const kind = all.rows[i]?.kind;
          if (kind === "none") return null;
          if (v === "") return t("settings.required");
          if (kind === "percent" && (v < 0 || v > 100)) return t(`${O}.quotaPercentRange`);
          return null;
        },
      },
    },
  });
  const name = (n: { it?: string; en?: string }) => (i18n.language === "en" ? n.en || n.it : n.it || n.en) ?? "";
  const values = form.getValues().rows;
  return (
    <form
      noValidate
      aria-label={t(`${O}.quotas`)}
      onSubmit={form.onSubmit((v) => {
        const changed = v.rows.filter((r, i) => JSON.stringify(r) !== JSON.stringify(form.getInitialValues().rows[i]));
        update.mutate(
          changed.map((r) => ({ group_id: r.group_id, kind: r.kind, value: r.kind === "none" || r.value === "" ? 0 : r.value })),
          {
            onSuccess: (next) => {
              const fresh = rowsOf(next.items);
              form.setInitialValues(fresh);
              form.setValues(fresh);
              notifications.show({ color: "teal", message: t("settings.saved") });
            },
            onError: (err) => handleProblem(t, err),
          },
        );
      })}
    >
      <Card title={t(`${O}.quotas`)} intro={t(`${O}.quotasIntro`)}>
        <Table.ScrollContainer minWidth={560}>
          <Table verticalSpacing={6} striped aria-label={t(`${O}.quotas`)}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t(`${O}.quotaGroup`)}</Table.Th>
                <Table.Th ta="right">{t(`${O}.quotaBerths`)}</Table.Th>
                <Table.Th>{t(`${O}.quotaKind`)}</Table.Th>
                <Table.Th>{t(`${O}.quotaValue`)}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {items.map((q, i) => {
                const row = values[i];
                const label = `${q.group_code} · ${name(q.group_name)}`;
                return (
                  <Table.Tr key={q.group_id}>
                    <Table.Td>{label}</Table.Td>
                    <Table.Td ta="right">{q.has_areas ? t(`${O}.quotaAreas`) : q.member_berths}</Table.Td>
                    <Table.Td>
                      <Select
                        aria-label={t(`${O}.quotaKindOf`, { group: label })}
                        allowDeselect={false}
                        w={180}
                        data={(["none", "count", "percent"] as const).map((k) => ({ value: k, label: t(`${O}.quotaKinds.${k}`) }))}
                        {...form.getInputProps(`rows.${i}.kind`)}
                      />
                    </Table.Td>
                    <Table.Td>
                      <NumberInput
                        aria-label={t(`${O}.quotaValueOf`, { group: label })}
                        w={140}
                        allowDecimal={false}
                        allowNegative={false}
                        disabled={row?.kind === "none"}
                        suffix={row?.kind === "percent" ? " %" : undefined}
                        {...form.getInputProps(`rows.${i}.value`)}
                      />
                    </Table.Td>
                  </Table.Tr>
                );
              })}
            </Table.Tbody>
          </Table>
        </Table.ScrollContainer>
        <SaveRow form={form} busy={update.isPending} />
      </Card>
    </form>
  );
}

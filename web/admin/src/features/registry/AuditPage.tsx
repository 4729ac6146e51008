// Who changed what and when: the marina's audit log, filtered by record, user and days, newest
// first as the server keeps it; every entry opens the record it is about.
import { Anchor, Button, Code, Group, Popover, Select, Stack, Text, TextInput } from "@mantine/core";
import { IconListDetails } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useCallback, useMemo, useState } from "react";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import type { Scope } from "./api";
import { useAuditLog, useMembers, type AuditEntry } from "./officeApi";
import { registryPageTexts } from "./catalogue.pages";
import { SectionSwitch } from "./parts";
import type { AuditSearch } from "./search";

/** The console's page of a record of each kind, and the name of its id in that page's address. */
const RECORD_PAGES: Record<string, [string, string] | string> = {
  customer: ["/$marina/registry/customers/$customerId", "customerId"],
  vessel: ["/$marina/registry/vessels/$vesselId", "vesselId"],
  contract: ["/$marina/contracts/$contractId", "contractId"],
  charge: ["/$marina/billing/charges/$chargeId", "chargeId"],
  payment: ["/$marina/billing/payments/$paymentId", "paymentId"],
  quote: ["/$marina/contracts/quotes/$quoteId", "quoteId"],
  right: ["/$marina/rights/$rightId", "rightId"],
  work_order: ["/$marina/yard/orders/$workOrderId", "workOrderId"],
  yard_quote: ["/$marina/yard/quotes/$quoteId", "quoteId"],
  rental_booking: ["/$marina/rental/bookings/$bookingId", "bookingId"],
  price_list: ["/$marina/pricing/lists/$priceListId", "priceListId"],
  cash_session: ["/$marina/cash/sessions/$sessionId", "sessionId"],
  template: ["/$marina/settings/templates/$templateId", "templateId"],
  import_run: "/$marina/registry/imports",
  work_item: "/$marina/registry/worklist",
  deadline: "/$marina/registry/deadlines",
};

export const AUDIT_TYPES = Object.keys(RECORD_PAGES);

/** Civil day to the instant it starts (or, for `to`, the instant the next day starts) in this browser's zone. */
function dayBound(day: string | undefined, end: boolean): string | undefined {
  if (day === undefined) return undefined;
  const d = new Date(`${day}T00:00:00`);
  if (end) d.setDate(d.getDate() + 1);
  return d.toISOString();
}

function RecordLink({ e, marina, label }: { e: AuditEntry; marina: string; label: string }) {
  const page = RECORD_PAGES[e.entity_type];
  if (page === undefined || (typeof page !== "string" && !e.entity_id)) return <Text size="sm">{label}</Text>;
  const [to, param] = typeof page === "string" ? [page, undefined] : page;
  return (
    <Anchor component={Link} to={to as never} params={{ marina, ...(param ? { [param]: e.entity_id } : {}) } as never} size="sm">
      {label}
    </Anchor>
  );
}

function Changes({ diff, label }: { diff: unknown; label: string }) {
  const { t } = usePageTexts(registryPageTexts);
  if (diff === null || diff === undefined || (typeof diff === "object" && Object.keys(diff).length === 0)) return <>—</>;
  const text = JSON.stringify(diff, null, 2);
  return (
    <Popover width={420} position="bottom-end" shadow="md" withinPortal>
      <Popover.Target>
        <Button size="compact-sm" variant="subtle" leftSection={<IconListDetails size={14} aria-hidden />} aria-label={t("registry.audit.changesFor", { what: label })}>
          {t("registry.audit.changes")}
        </Button>
      </Popover.Target>
      <Popover.Dropdown>
        <Code block style={{ maxHeight: 320, overflow: "auto", whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
          {text}
        </Code>
      </Popover.Dropdown>
    </Popover>
  );
}

export function AuditPage(props: {
  scope: Scope;
  marina: { name: string; slug: string; permissions: readonly string[] };
  userId: string;
  search: AuditSearch;
  onSearch: (next: AuditSearch) => void;
}) {
  const { t, i18n } = usePageTexts(registryPageTexts);
  const { search, onSearch, marina } = props;
  const lang = i18n.language;
  const filtersKey = JSON.stringify([search.entity_type, search.entity_id, search.actor_id, search.from, search.to]);
  const setCursor = useCallback((cursor: string | undefined) => onSearch({ ...search, cursor }), [onSearch, search]);
  const pages = useCursorPages(search.cursor, setCursor, filtersKey);
  const log = useAuditLog(props.scope, {
    entity_type: search.entity_type,
    entity_id: search.entity_id,
    actor_id: search.actor_id,
    from: dayBound(search.from, false),
    to: dayBound(search.to, true),
    cursor: search.cursor,
  });
  const members = useMembers(props.scope);
  const nameOf = useMemo(() => new Map((members.data?.items ?? []).map((m) => [m.user_id, m.name || m.email])), [members.data]);
  const [recordId, setRecordId] = useState(search.entity_id ?? "");

  const typeName = useCallback((type: string) => t(`registry.audit.types.${type}`, { defaultValue: type.replace(/_/g, " ") }), [t]);
  const columns = useMemo<Column<AuditEntry>[]>(
    () => [
      {
        id: "when",
        header: t("registry.audit.when"),
        cell: (e) => new Date(e.created_at).toLocaleString(lang, { dateStyle: "short", timeStyle: "medium" }),
        width: 150,
      },
      {
        id: "who",
        header: t("registry.audit.who"),
        wide: true,
        cell: (e) =>
          e.actor.type === "user" && e.actor.id ? (
            <Anchor component="button" type="button" size="sm" onClick={() => onSearch({ ...search, actor_id: e.actor.id ?? undefined, cursor: undefined })}>
              {nameOf.get(e.actor.id) ?? t("registry.audit.actors.user")}
            </Anchor>
          ) : (
            <Text size="sm">{t(`registry.audit.actors.${e.actor.type}`)}</Text>
          ),
      },
      {
        id: "action",
        header: t("registry.audit.action"),
        cell: (e) => (
          <Text size="sm" fw={600}>
            {t(`registry.audit.actions.${e.action.replace(/\./g, "_")}`, { defaultValue: e.action })}
          </Text>
        ),
      },
      {
        id: "record",
        header: t("registry.audit.record"),
        cell: (e) => (
          <Stack gap={0}>
            <RecordLink e={e} marina={marina.slug} label={typeName(e.entity_type)} />
            {e.entity_id && (
              <Anchor
                component="button"
                type="button"
                size="xs"
                c="gray.7"
                ff="monospace"
                onClick={() => onSearch({ ...search, entity_type: e.entity_type, entity_id: e.entity_id ?? undefined, cursor: undefined })}
                aria-label={t("registry.audit.historyOf", { what: typeName(e.entity_type) })}
                style={{ overflowWrap: "anywhere", textAlign: "left" }}
              >
                {e.entity_id.length > 16 ? `${e.entity_id.slice(0, 8)}…` : e.entity_id}
              </Anchor>
            )}
          </Stack>
        ),
      },
      {
        id: "changes",
        header: t("registry.audit.changes"),
        align: "right",
        wide: true,
        cell: (e) => <Changes diff={e.diff} label={`${typeName(e.entity_type)} · ${e.action}`} />,
      },
    ],
    [t, lang, nameOf, marina.slug, onSearch, search, typeName],
  );

  const memberOptions = (members.data?.items ?? []).map((m) => ({ value: m.user_id, label: m.name || m.email }));
  if (search.actor_id && !memberOptions.some((m) => m.value === search.actor_id))
    memberOptions.unshift({ value: search.actor_id, label: t("registry.audit.actors.user") });
  const typeOptions = AUDIT_TYPES.map((v) => ({ value: v, label: typeName(v) }));
  if (search.entity_type && !AUDIT_TYPES.includes(search.entity_type)) typeOptions.unshift({ value: search.entity_type, label: typeName(search.entity_type) });
  const filtered = filtersKey !== JSON.stringify([undefined, undefined, undefined, undefined, undefined]);

  return (
    <PageFrame title={t("registry.audit.title")} intro={t("registry.audit.intro")} marina={marina.name}>
      <SectionSwitch marina={marina.slug} current="audit" />
      <Group align="flex-end" gap="sm" wrap="wrap">
        <Select
          label={t("registry.audit.recordType")}
          placeholder={t("registry.audit.anyType")}
          data={typeOptions}
          value={search.entity_type ?? null}
          onChange={(v) => onSearch({ ...search, entity_type: v ?? undefined, entity_id: undefined, cursor: undefined })}
          searchable
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 220 }}
        />
        <TextInput
          label={t("registry.audit.recordId")}
          value={recordId}
          onChange={(e) => setRecordId(e.currentTarget.value)}
          onBlur={() => recordId.trim() !== (search.entity_id ?? "") && onSearch({ ...search, entity_id: recordId.trim() || undefined, cursor: undefined })}
          onKeyDown={(e) => {
            if (e.key === "Enter") onSearch({ ...search, entity_id: recordId.trim() || undefined, cursor: undefined });
          }}
          w={{ base: "100%", xs: 220 }}
        />
        <Select
          label={t("registry.audit.user")}
          placeholder={t("registry.audit.anyUser")}
          data={memberOptions}
          value={search.actor_id ?? null}
          onChange={(v) => onSearch({ ...search, actor_id: v ?? undefined, cursor: undefined })}
          searchable
          clearable
          clearButtonProps={{ "aria-label": t("registry.clearFilter") }}
          w={{ base: "100%", xs: 220 }}
        />
        <TextInput
          type="date"
          label={t("registry.audit.from")}
          value={search.from ?? ""}
          onChange={(e) => onSearch({ ...search, from: e.currentTarget.value || undefined, cursor: undefined })}
          w={{ base: "48%", xs: 160 }}
        />
        <TextInput
          type="date"
          label={t("registry.audit.to")}
          value={search.to ?? ""}
          onChange={(e) => onSearch({ ...search, to: e.currentTarget.value || undefined, cursor: undefined })}
          w={{ base: "48%", xs: 160 }}
        />
        {filtered && (
          <Button
            variant="subtle"
            onClick={() => {
              setRecordId("");
              onSearch({});
            }}
          >
            {t("registry.audit.clear")}
          </Button>
        )}
      </Group>
      <DataTable
        label={t("registry.audit.table")}
        columns={columns}
        rows={log.data?.items}
        rowKey={(e) => e.id}
        loading={log.isFetching}
        error={log.error ?? undefined}
        onRetry={() => void log.refetch()}
        empty={{ title: t("registry.audit.empty"), hint: filtered ? t("registry.audit.emptyHint") : undefined }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!log.data?.next_cursor}
            busy={log.isFetching}
            onPrevious={pages.previous}
            onNext={() => log.data?.next_cursor && pages.next(log.data.next_cursor)}
          />
        }
      />
    </PageFrame>
  );
}

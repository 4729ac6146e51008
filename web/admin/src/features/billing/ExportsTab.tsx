// The exports of charges to the accountant: each export with its files to download, and a new
// export of a period after asking (an exported charge is locked for edits).
import { Alert, Anchor, Button, Group, Modal, Paper, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { todayIn } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useChargeExports, useCreateExport, useExportPreview, useReexport, type ChargeExport, type ExportPreview } from "./api";
import { Figure, useFormat, VatSplitTable } from "./common";
import { ReconcileSection } from "./ReconcileSection";
import type { BillingSearch } from "./search";

function monthStart(today: string): string {
  return `${today.slice(0, 7)}-01`;
}

export function ExportsTab(props: {
  api: Api;
  marinaId: string;
  slug: string;
  search: BillingSearch;
  setSearch: (patch: Partial<BillingSearch>) => void;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const action = useActionKey();
  const [asking, setAsking] = useState(false);
  const today = todayIn("Europe/Rome");
  const [from, setFrom] = useState(monthStart(today));
  const [to, setTo] = useState(today);
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), "");
  const list = useChargeExports(props.api, props.marinaId, pages.cursor);
  const create = useCreateExport(props.api, props.marinaId, action);
  const reexportAction = useActionKey();
  const reexport = useReexport(props.api, props.marinaId, reexportAction);
  const [again, setAgain] = useState<ChargeExport | undefined>();
  const valid = /^\d{4}-\d{2}-\d{2}$/.test(from) && /^\d{4}-\d{2}-\d{2}$/.test(to) && from <= to;
  const preview = useExportPreview(props.api, props.marinaId, asking && valid ? { period_from: from, period_to: to } : undefined);
  const columns: Column<ChargeExport>[] = [
    { id: "number", header: t("billing.exports.number"), cell: (e) => e.number },
    { id: "created", header: t("billing.exports.created"), cell: (e) => fmt.instant(e.created_at), wide: true },
    {
      id: "period",
      header: t("billing.exports.period"),
      cell: (e) => (e.period_from ? `${fmt.date(e.period_from)} – ${fmt.date(e.period_to)}` : t(`billing.exports.kinds.${e.kind}`)),
    },
    { id: "kind", header: t("billing.exports.kind"), cell: (e) => t(`billing.exports.kinds.${e.kind}`), wide: true },
    { id: "count", header: t("billing.exports.charges"), cell: (e) => e.charge_count, align: "right", wide: true },
    { id: "total", header: t("billing.charge.total"), cell: (e) => fmt.money(e.total_cents), align: "right" },
    {
      id: "files",
      header: t("billing.exports.files"),
      cell: (e) => (
        <Group gap="xs" wrap="nowrap">
          {e.files.map((f) => (
            <Anchor
              key={f}
              size="sm"
              download
              href={`/api/admin/v1/marinas/${props.marinaId}/charge-exports/${e.id}/file?format=${f}`}
              aria-label={t("billing.exports.download", { number: e.number, format: f.toUpperCase() })}
            >
              {f.toUpperCase()}
            </Anchor>
          ))}
        </Group>
      ),
    },
    {
      id: "again",
      header: t("billing.exports.actions"),
      cell: (e) => (
        <Button size="compact-sm" variant="default" onClick={() => setAgain(e)} aria-label={t("billing.exports.reexportOf", { number: e.number })}>
          {t("billing.exports.reexport")}
        </Button>
      ),
    },
  ];
  return (
    <Stack gap="sm">
      <Group justify="space-between">
        <Text size="sm" c="gray.7">
          {t("billing.exports.intro")}
        </Text>
        <Button onClick={() => setAsking(true)}>{t("billing.exports.create")}</Button>
      </Group>
      <DataTable
        label={t("billing.exports.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(e) => e.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        empty={{ title: t("billing.exports.empty"), hint: t("billing.exports.emptyHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!list.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => list.data?.next_cursor && pages.next(list.data.next_cursor)}
            busy={list.isFetching}
          />
        }
      />
      <Modal opened={asking} onClose={() => setAsking(false)} size="lg" title={t("billing.exports.create")} closeButtonProps={{ "aria-label": t("common.close") }}>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            create.mutate(
              { period_from: from, period_to: to },
              {
                onSuccess: (x) => {
                  setAsking(false);
                  notifications.show({ color: "green", message: t("billing.exports.done", { number: x.number, count: x.charge_count }) });
                },
                onError: (err) => handleProblem(t, err),
              },
            );
          }}
        >
          <Stack gap="sm">
            <Text size="sm">{t("billing.exports.confirm")}</Text>
            <Group grow>
              <TextInput type="date" label={t("billing.exports.from")} withAsterisk value={from} onChange={(e) => setFrom(e.currentTarget.value)} />
              <TextInput type="date" label={t("billing.exports.to")} withAsterisk value={to} onChange={(e) => setTo(e.currentTarget.value)} />
            </Group>
            {!valid ? (
              <Text size="sm" c="red.8">
                {t("billing.exports.periodInvalid")}
              </Text>
            ) : preview.isError ? (
              <Alert color="red" variant="light" role="alert">
                {t("billing.exports.previewFailed")}
              </Alert>
            ) : (
              <PreviewBody preview={preview.data} />
            )}
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setAsking(false)}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={create.isPending} disabled={!valid || preview.data?.count === 0}>
                {t("billing.exports.create")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Modal>
      {again && (
        <Modal opened onClose={() => setAgain(undefined)} title={t("billing.exports.reexportTitle", { number: again.number })} closeButtonProps={{ "aria-label": t("common.close") }}>
          <Stack gap="sm">
            <Text size="sm">{t("billing.exports.reexportExplain", { count: again.charge_count })}</Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setAgain(undefined)}>
                {t("common.cancel")}
              </Button>
              <Button
                data-autofocus
                loading={reexport.isPending}
                onClick={() =>
                  reexport.mutate(
                    { export_id: again.id },
                    {
                      onSuccess: (x) => {
                        setAgain(undefined);
                        notifications.show({ color: "green", message: t("billing.exports.reexportDone", { number: x.number, count: x.charge_count }) });
                      },
                      onError: (err) => handleProblem(t, err),
                    },
                  )
                }
              >
                {t("billing.exports.reexport")}
              </Button>
            </Group>
          </Stack>
        </Modal>
      )}
      <ReconcileSection api={props.api} marinaId={props.marinaId} />
    </Stack>
  );
}

/** What the export would hand over: how many charges for how much, by origin and by VAT rate, and the warnings. */
function PreviewBody({ preview: p }: { preview: ExportPreview | undefined }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  if (p === undefined) return <Text size="sm">…</Text>;
  return (
    <Paper withBorder p="sm" role="region" aria-label={t("billing.exports.preview")} data-testid="export-preview">
      <Stack gap="sm">
        <SimpleGrid cols={2} spacing="sm">
          <Figure label={t("billing.exports.charges")} value={p.count} testId="preview-count" />
          <Figure label={t("billing.charge.total")} value={fmt.money(p.total_cents)} testId="preview-total" />
        </SimpleGrid>
        {p.count === 0 && <Text size="sm">{t("billing.exports.nothing")}</Text>}
        {p.totals_by_origin.length > 0 && (
          <Table aria-label={t("billing.exports.byOrigin")} verticalSpacing={2}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th>{t("billing.charge.origin")}</Table.Th>
                <Table.Th ta="right">{t("billing.exports.charges")}</Table.Th>
                <Table.Th ta="right">{t("billing.charge.total")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {p.totals_by_origin.map((o) => (
                <Table.Tr key={o.origin_type}>
                  <Table.Td>{t(`billing.origins.${o.origin_type}`, { defaultValue: o.origin_type })}</Table.Td>
                  <Table.Td ta="right">{o.count}</Table.Td>
                  <Table.Td ta="right">{fmt.money(o.total_cents)}</Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        )}
        {p.totals_by_vat.length > 0 && <VatSplitTable rows={p.totals_by_vat} />}
        {[...new Set(p.warnings.map((w) => w.code))].map((code) => {
          const of = p.warnings.filter((w) => w.code === code);
          return (
            <Alert key={code} color="orange" variant="light" data-testid={`preview-warning-${code}`}>
              {t(`billing.exports.warnings.${code}`, { customers: of.length, count: of.reduce((n, w) => n + w.charge_ids.length, 0), defaultValue: code })}
            </Alert>
          );
        })}
      </Stack>
    </Paper>
  );
}

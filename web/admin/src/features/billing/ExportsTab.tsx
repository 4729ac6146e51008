// The exports of charges to the accountant: each export with its files to download, and a new
// export of a period after asking (an exported charge is locked for edits).
import { Anchor, Button, Group, Modal, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { todayIn } from "@vorlo/shared/format/money";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useChargeExports, useCreateExport, type ChargeExport } from "./api";
import { useFormat } from "./common";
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
  const columns: Column<ChargeExport>[] = [
    { id: "number", header: t("billing.exports.number"), cell: (e) => e.number },
    { id: "created", header: t("billing.exports.created"), cell: (e) => fmt.instant(e.created_at), wide: true },
    {
      id: "period",
      header: t("billing.exports.period"),
      cell: (e) => (e.period_from ? `${fmt.date(e.period_from)} – ${fmt.date(e.period_to)}` : t(`billing.exports.kinds.${e.kind}`)),
    },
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
      <Modal opened={asking} onClose={() => setAsking(false)} title={t("billing.exports.create")} closeButtonProps={{ "aria-label": t("common.close") }}>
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
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setAsking(false)}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={create.isPending}>
                {t("billing.exports.create")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Modal>
    </Stack>
  );
}

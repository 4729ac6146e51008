// The yard's quotes: filtered by status, newest first, each row opening the quote.
import { Group, Select } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { CursorPager, DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { useCursorPages } from "@vorlo/shared/ui/cursorPages";
import { useQuotes, type YardQuote } from "./api";
import { StateBadge, useFormat } from "./common";
import { QUOTE_STATUSES, type QuoteStatus, type YardSearch } from "./search";

export function QuotesTab(props: { api: Api; marinaId: string; search: YardSearch; setSearch: (p: Partial<YardSearch>) => void; openQuote: (id: string) => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const pages = useCursorPages(props.search.cursor, (c) => props.setSearch({ cursor: c }), props.search.status ?? "");
  const quotes = useQuotes(props.api, props.marinaId, props.search.status, pages.cursor);
  const columns: Column<YardQuote>[] = [
    { id: "number", header: t("yard.quote.number"), cell: (q) => q.number },
    { id: "status", header: t("yard.common.status"), cell: (q) => <StateBadge state={q.status} label={t(`yard.quoteStates.${q.status}`)} /> },
    { id: "kind", header: t("yard.quote.kind"), cell: (q) => t(`yard.quoteKinds.${q.kind}`), wide: true },
    { id: "quoted", header: t("yard.quote.quotedOn"), cell: (q) => fmt.date(q.quoted_on), wide: true },
    { id: "valid", header: t("yard.quote.validUntil"), cell: (q) => fmt.date(q.valid_until), wide: true },
    { id: "gross", header: t("yard.quote.total"), cell: (q) => fmt.money(q.totals.gross_cents), align: "right" },
  ];
  return (
    <>
      <Group mb="sm">
        <Select
          label={t("yard.common.status")}
          data={QUOTE_STATUSES.map((s) => ({ value: s, label: t(`yard.quoteStates.${s}`) }))}
          value={props.search.status ?? null}
          onChange={(v) => props.setSearch({ status: (v as QuoteStatus | null) ?? undefined, cursor: undefined })}
          clearable
          placeholder={t("yard.common.all")}
          w={200}
        />
      </Group>
      <DataTable
        label={t("yard.tabs.quotes")}
        columns={columns}
        rows={quotes.data?.items}
        rowKey={(q) => q.id}
        loading={quotes.isPending}
        error={quotes.error}
        onRetry={() => void quotes.refetch()}
        onOpen={(q) => props.openQuote(q.id)}
        rowName={(q) => t("yard.quote.openRow", { number: q.number })}
        empty={{ title: t("yard.quote.none"), hint: t("yard.quote.noneHint") }}
        footer={
          <CursorPager
            page={pages.page}
            hasNext={!!quotes.data?.next_cursor}
            onPrevious={pages.previous}
            onNext={() => quotes.data?.next_cursor && pages.next(quotes.data.next_cursor)}
            busy={quotes.isFetching}
          />
        }
      />
    </>
  );
}

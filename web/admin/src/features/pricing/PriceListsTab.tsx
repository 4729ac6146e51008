// The marina's price lists: code, name, validity, contract types, status and rule count; a row
// opens the list's editor.
import { Badge, Group } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { usePriceLists, type PriceListSummary } from "./api";
import { useLocale, useName } from "./fields";

export const STATUS_COLOR = { draft: "yellow", active: "green", archived: "gray" } as const;

export function PriceListsTab({ api, marinaId, onOpen }: { api: Api; marinaId: string; onOpen: (id: string) => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const name = useName();
  const lists = usePriceLists(api, marinaId);
  const columns: Column<PriceListSummary>[] = [
    { id: "code", header: t("pricing.common.code"), cell: (r) => r.code },
    { id: "name", header: t("pricing.common.name"), cell: (r) => name(r.name) },
    {
      id: "valid",
      header: t("pricing.lists.validity"),
      cell: (r) => t("pricing.lists.range", { from: formatCivilDate(r.valid_from, locale), to: formatCivilDate(r.valid_to, locale) }),
    },
    {
      id: "types",
      header: t("pricing.lists.contractTypes"),
      wide: true,
      cell: (r) => r.contract_types.map((c) => t(`pricing.contractType.${c}`)).join(", "),
    },
    { id: "rules", header: t("pricing.lists.rules"), align: "right", wide: true, cell: (r) => r.rule_count },
    {
      id: "status",
      header: t("pricing.lists.status"),
      cell: (r) => (
        <Group gap={4}>
          <Badge variant="light" color={STATUS_COLOR[r.status]} c="dark.8">
            {t(`pricing.status.${r.status}`)}
          </Badge>
        </Group>
      ),
    },
  ];
  return (
    <DataTable
      label={t("pricing.lists.label")}
      columns={columns}
      rows={lists.data?.items}
      rowKey={(r) => r.id}
      loading={lists.isPending}
      error={lists.error ?? undefined}
      onRetry={() => void lists.refetch()}
      onOpen={(r) => onOpen(r.id)}
      rowName={(r) => `${r.code} ${name(r.name)}`}
      rowTone={(r) => (r.status === "archived" ? "muted" : undefined)}
      empty={{ title: t("pricing.lists.empty"), hint: t("pricing.lists.emptyHint") }}
    />
  );
}

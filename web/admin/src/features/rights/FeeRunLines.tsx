// The lines of a management-fee run: per right, the berth, its category, the days counted, the
// base and last year's amounts, the fee and its split among the holders, and why a line is
// excluded; the server's CSV of the same lines beside them.
import { Anchor, Group, Modal, Stack, Table, Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useTranslation } from "react-i18next";
import { fileUrl, useBerthCodes, useFeeRunLines, type FeeRun } from "./api";
import { useFormat } from "./common";

export function FeeRunLinesDialog(props: { api: Api; marinaId: string; run: FeeRun; title: string; onClose: () => void }) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const lines = useFeeRunLines(props.api, props.marinaId, props.run.id);
  const codes = useBerthCodes(props.api, props.marinaId, true);
  return (
    <Modal opened onClose={props.onClose} title={props.title} size="xl" closeButtonProps={{ "aria-label": t("common.close") }}>
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <Text size="sm">{lines.data ? t("rights.feeLines.count", { count: lines.data.length }) : ""}</Text>
          <Anchor size="sm" download href={fileUrl(`/api/admin/v1/marinas/${props.marinaId}/fee-runs/${props.run.id}/lines`, { format: "csv" })}>
            {t("rights.feeLines.csv")}
          </Anchor>
        </Group>
        {lines.isPending ? (
          <LoadingRows rows={6} />
        ) : lines.isError ? (
          <ErrorState error={lines.error} onRetry={() => void lines.refetch()} />
        ) : (
          <div role="region" aria-label={props.title} tabIndex={0} style={{ overflowX: "auto" }}>
            <Table striped verticalSpacing={4} miw={760} aria-label={props.title} data-testid="fee-lines">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>{t("rights.feeLines.berth")}</Table.Th>
                  <Table.Th>{t("rights.feeLines.category")}</Table.Th>
                  <Table.Th ta="right">{t("rights.feeLines.days")}</Table.Th>
                  <Table.Th ta="right">{t("rights.feeLines.base")}</Table.Th>
                  <Table.Th ta="right">{t("rights.feeLines.previous")}</Table.Th>
                  <Table.Th ta="right">{t("rights.feeLines.amount")}</Table.Th>
                  <Table.Th>{t("rights.feeLines.holders")}</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {lines.data.map((l) => (
                  <Table.Tr key={l.id} data-line={l.id}>
                    <Table.Td>{codes.data?.get(l.berth.resource_id) ?? "…"}</Table.Td>
                    <Table.Td>{l.category}</Table.Td>
                    <Table.Td ta="right">{l.days}</Table.Td>
                    <Table.Td ta="right">{fmt.money(l.base_cents)}</Table.Td>
                    <Table.Td ta="right">{fmt.money(l.previous_cents)}</Table.Td>
                    <Table.Td ta="right">
                      {l.excluded ? (
                        <Text size="sm" c="gray.7">
                          {t("rights.feeLines.excluded")}
                          {l.exclusion_reason ? ` · ${l.exclusion_reason}` : ""}
                        </Text>
                      ) : (
                        fmt.money(l.amount_cents)
                      )}
                    </Table.Td>
                    <Table.Td>
                      {l.holders.map((h) => (
                        <Text key={h.customer.id} size="sm" style={{ whiteSpace: "nowrap" }}>
                          {h.customer.display_name ?? h.customer.id} · {fmt.money(h.amount_cents)}
                        </Text>
                      ))}
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </div>
        )}
      </Stack>
    </Modal>
  );
}

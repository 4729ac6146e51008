// The open charges a payment's money goes to: each with what it still owes and the amount
// allocated to it, proposed by the caller and editable; a charge left unticked gets nothing.
import { Checkbox, Table, TextInput } from "@mantine/core";
import { parseMoney } from "@vorlo/shared/format/money";
import type { Dispatch, SetStateAction } from "react";
import { useTranslation } from "react-i18next";
import type { Charge } from "./api";
import { moneyInput, useFormat } from "./common";

export function AllocationTable({
  charges,
  chosen,
  setChosen,
}: {
  charges: readonly Charge[];
  /** The typed amount of each ticked charge, by charge id. */
  chosen: Record<string, string>;
  setChosen: Dispatch<SetStateAction<Record<string, string>>>;
}) {
  const { t } = useTranslation();
  const fmt = useFormat();
  return (
    <Table aria-label={t("billing.payment.allocation")} verticalSpacing={4}>
      <Table.Thead>
        <Table.Tr>
          <Table.Th>{t("billing.charge.number")}</Table.Th>
          <Table.Th>{t("billing.charge.due")}</Table.Th>
          <Table.Th ta="right">{t("billing.charge.residual")}</Table.Th>
          <Table.Th ta="right">{t("billing.payment.allocate")}</Table.Th>
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {charges.map((c) => {
          const on = chosen[c.id] !== undefined;
          return (
            <Table.Tr key={c.id}>
              <Table.Td>
                <Checkbox
                  label={c.number}
                  checked={on}
                  onChange={(e) => {
                    const checked = e.currentTarget.checked;
                    setChosen((prev) => {
                      const next = { ...prev };
                      if (checked) next[c.id] = moneyInput(c.residual_cents, fmt.locale);
                      else delete next[c.id];
                      return next;
                    });
                  }}
                />
              </Table.Td>
              <Table.Td>{fmt.date(c.due_on)}</Table.Td>
              <Table.Td ta="right">{fmt.money(c.residual_cents)}</Table.Td>
              <Table.Td ta="right">
                <TextInput
                  aria-label={t("billing.payment.allocateTo", {
                    number: c.number,
                  })}
                  size="xs"
                  w={110}
                  ml="auto"
                  disabled={!on}
                  value={chosen[c.id] ?? ""}
                  onChange={(e) => {
                    const v = e.currentTarget.value;
                    setChosen((prev) => ({ ...prev, [c.id]: v }));
                  }}
                  error={on && chosen[c.id] !== "" && parseMoney(chosen[c.id] ?? "", fmt.locale) === undefined}
                  inputMode="decimal"
                />
              </Table.Td>
            </Table.Tr>
          );
        })}
      </Table.Tbody>
    </Table>
  );
}

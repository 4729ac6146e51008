// A management-fee table made or edited: its name, year and basis (fixed once made), the yearly
// ISTAT adjustment and its rows — a fixed amount per berth category, a rate per square metre of
// berth, or a fixed amount per band of berth length. Only a draft table is edited.
import { ActionIcon, Button, Group, Modal, NumberInput, Select, SimpleGrid, Stack, Table, Text, TextInput, VisuallyHidden } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconPlus, IconTrash } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useBerthCategories, useCreateFeeTable, useUpdateFeeTable, type FeeTable } from "./api";
import { useFormat } from "./common";
import { blankFeeRow, feeRowsFromText, feeRowsToText, type FeeBasis, type FeeRowText } from "./feeRows";

const BASES: FeeBasis[] = ["per_m2_berth", "per_length_band", "per_category"];

export function FeeTableDialog(props: { api: Api; marinaId: string; table?: FeeTable; year?: number; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const fmt = useFormat();
  const editing = props.table;
  const key = useActionKey();
  const create = useCreateFeeTable(props.api, props.marinaId, key);
  const update = useUpdateFeeTable(props.api, props.marinaId);
  const categories = useBerthCategories(props.api, props.marinaId);
  const [name, setName] = useState(editing?.name ?? "");
  const [year, setYear] = useState<number | string>(editing?.year ?? props.year ?? new Date().getFullYear());
  const [basis, setBasis] = useState<FeeBasis>(editing?.basis ?? "per_m2_berth");
  const [istat, setIstat] = useState<number | string>(editing ? editing.istat_bp / 100 : 0);
  const [rows, setRows] = useState<FeeRowText[]>(() => (editing && editing.rows.length > 0 ? feeRowsToText(editing.rows, fmt.locale) : [blankFeeRow()]));
  const [rowErrors, setRowErrors] = useState<Record<string, string>>({});
  const [errors, setErrors] = useState<Record<string, string>>({});
  const sep = i18n.language === "it" ? "," : ".";
  const setRow = (k: string, patch: Partial<FeeRowText>) => {
    setRows((rs) => rs.map((r) => (r.key === k ? { ...r, ...patch } : r)));
    setRowErrors((e) => (k in e ? Object.fromEntries(Object.entries(e).filter(([x]) => x !== k)) : e));
  };
  const busy = create.isPending || update.isPending;

  const submit = () => {
    const parsed = feeRowsFromText(basis, rows, fmt.locale);
    setRowErrors(parsed.errors);
    if (Object.keys(parsed.errors).length > 0 || name.trim() === "" || typeof year !== "number") return;
    const istatBp = Math.round((typeof istat === "number" ? istat : 0) * 100);
    const done = {
      onSuccess: () => {
        notifications.show({
          color: "green",
          message: t(editing ? "rights.feeTable.saved" : "rights.feeTable.created"),
        });
        props.onClose();
      },
      onError: (err: unknown) =>
        handleProblem(t, err, {
          fields: ["name", "year", "istat_bp", "rows"],
          setFieldErrors: setErrors,
        }),
    };
    if (editing)
      update.mutate(
        {
          table: editing,
          patch: { name: name.trim(), istat_bp: istatBp, rows: parsed.rows },
        },
        done,
      );
    else
      create.mutate(
        {
          name: name.trim(),
          year,
          basis,
          istat_bp: istatBp,
          rows: parsed.rows,
        },
        done,
      );
  };
  const categoryData = (categories.data?.items ?? [])
    .filter((c) => !c.archived)
    .map((c) => ({
      value: c.id,
      label: `${c.code} · ${c.name[i18n.language as "it" | "en"] ?? c.name.it}`,
    }));
  const rowError = (k: string, field: string) => (rowErrors[k] === field ? t(`rights.feeTable.errors.${field}`) : undefined);

  return (
    <Modal
      opened
      onClose={props.onClose}
      title={t(editing ? "rights.feeTable.editTitle" : "rights.feeTable.newTitle")}
      size="lg"
      closeButtonProps={{ "aria-label": t("common.close") }}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <TextInput
            label={t("rights.fees.name")}
            required
            value={name}
            onChange={(e) => setName(e.currentTarget.value)}
            error={errors.name}
            maxLength={120}
            data-autofocus
          />
          <SimpleGrid cols={{ base: 1, xs: 3 }} spacing="sm">
            <NumberInput
              label={t("rights.fees.year")}
              required
              value={year}
              onChange={setYear}
              min={2000}
              max={9999}
              allowDecimal={false}
              disabled={!!editing}
              error={errors.year}
            />
            <Select
              label={t("rights.fees.basis")}
              required
              allowDeselect={false}
              disabled={!!editing}
              value={basis}
              onChange={(v) => v && setBasis(v as FeeBasis)}
              data={BASES.map((b) => ({
                value: b,
                label: t(`rights.bases.${b}`),
              }))}
            />
            <NumberInput
              label={t("rights.feeTable.istat")}
              description={t("rights.feeTable.istatHint")}
              value={istat}
              onChange={setIstat}
              min={-50}
              max={50}
              decimalScale={2}
              decimalSeparator={sep}
              suffix=" %"
              error={errors.istat_bp}
            />
          </SimpleGrid>
          <Text size="sm" fw={500}>
            {t("rights.feeTable.rows")}
          </Text>
          <Table aria-label={t("rights.feeTable.rows")} verticalSpacing={4} data-testid="fee-rows">
            <Table.Thead>
              <Table.Tr>
                {basis === "per_category" && <Table.Th>{t("rights.feeTable.category")}</Table.Th>}
                {basis === "per_length_band" && <Table.Th>{t("rights.feeTable.fromM")}</Table.Th>}
                {basis === "per_length_band" && <Table.Th>{t("rights.feeTable.toM")}</Table.Th>}
                <Table.Th>{basis === "per_m2_berth" ? t("rights.feeTable.rate") : t("rights.feeTable.amount")}</Table.Th>
                <Table.Th w={40}>
                  <VisuallyHidden>{t("rights.common.actions")}</VisuallyHidden>
                </Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {rows.map((r, i) => (
                <Table.Tr key={r.key}>
                  {basis === "per_category" && (
                    <Table.Td>
                      <Select
                        aria-label={t("rights.feeTable.categoryOf", {
                          n: i + 1,
                        })}
                        data={categoryData}
                        value={r.category}
                        onChange={(v) => setRow(r.key, { category: v })}
                        error={rowError(r.key, "category")}
                        searchable
                      />
                    </Table.Td>
                  )}
                  {basis === "per_length_band" && (
                    <Table.Td>
                      <TextInput
                        aria-label={t("rights.feeTable.fromOf", { n: i + 1 })}
                        inputMode="decimal"
                        value={r.from}
                        onChange={(e) => setRow(r.key, { from: e.currentTarget.value })}
                        error={rowError(r.key, "from")}
                      />
                    </Table.Td>
                  )}
                  {basis === "per_length_band" && (
                    <Table.Td>
                      <TextInput
                        aria-label={t("rights.feeTable.toOf", { n: i + 1 })}
                        placeholder={t("rights.feeTable.noEnd")}
                        inputMode="decimal"
                        value={r.to}
                        onChange={(e) => setRow(r.key, { to: e.currentTarget.value })}
                        error={rowError(r.key, "to")}
                      />
                    </Table.Td>
                  )}
                  <Table.Td>
                    {basis === "per_m2_berth" ? (
                      <TextInput
                        aria-label={t("rights.feeTable.rateOf", { n: i + 1 })}
                        inputMode="decimal"
                        rightSection="€"
                        value={r.rate}
                        onChange={(e) => setRow(r.key, { rate: e.currentTarget.value })}
                        error={rowError(r.key, "rate")}
                      />
                    ) : (
                      <TextInput
                        aria-label={t("rights.feeTable.amountOf", { n: i + 1 })}
                        inputMode="decimal"
                        rightSection="€"
                        value={r.amount}
                        onChange={(e) => setRow(r.key, { amount: e.currentTarget.value })}
                        error={rowError(r.key, "amount")}
                      />
                    )}
                  </Table.Td>
                  <Table.Td>
                    <ActionIcon
                      variant="subtle"
                      color="red"
                      aria-label={t("rights.feeTable.removeRow", { n: i + 1 })}
                      disabled={rows.length === 1}
                      onClick={() => setRows((rs) => rs.filter((x) => x.key !== r.key))}
                    >
                      <IconTrash size={16} />
                    </ActionIcon>
                  </Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
          {errors.rows && (
            <Text size="sm" c="red.8">
              {errors.rows}
            </Text>
          )}
          <Group justify="space-between">
            <Button variant="subtle" leftSection={<IconPlus size={16} />} onClick={() => setRows((rs) => [...rs, blankFeeRow()])}>
              {t("rights.feeTable.addRow")}
            </Button>
            <Group gap="xs">
              <Button variant="default" onClick={props.onClose}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" loading={busy} disabled={name.trim() === ""}>
                {t(editing ? "rights.feeTable.save" : "rights.feeTable.create")}
              </Button>
            </Group>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

// Renewing a list for next year: the server's preview (how many rules and amounts change, cell
// by cell per contract type) before the new draft is made.
import { Alert, Button, Group, Modal, NumberInput, Select, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useRenewPriceList, type PriceListDocument, type RenewalPreview, type RenewalRequest } from "./api";
import { ALERT_TITLE, FORM_CONTRAST, Money, PercentInput } from "./fields";

/** The code of next year's list: "LST-2027" → "LST-2028"; otherwise the code with "-NEW". */
export function nextCode(code: string, years: number): string {
  const m = /^(.*?)(\d{4})(\D*)$/.exec(code);
  return m ? `${m[1]}${Number(m[2]) + years}${m[3]}` : `${code}-NEW`.slice(0, 32);
}

export function RenewalDialog(props: { api: Api; marinaId: string; doc: PriceListDocument; onClose: () => void; onCreated: (id: string) => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const renew = useRenewPriceList(props.api, props.marinaId, props.doc.id, key);
  const [years, setYears] = useState(1);
  const [code, setCode] = useState(nextCode(props.doc.code, 1));
  const [nameIt, setNameIt] = useState(nextCode(props.doc.name.it, 1).replace(/-NEW$/, ""));
  const [nameEn, setNameEn] = useState(props.doc.name.en ? nextCode(props.doc.name.en, 1).replace(/-NEW$/, "") : "");
  const [istat, setIstat] = useState<number | undefined>();
  const [rounding, setRounding] = useState<Schemas["AmountRounding"]>("none");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [preview, setPreview] = useState<RenewalPreview | null>(null);
  const body = (dry: boolean): RenewalRequest => ({
    dry_run: dry,
    code,
    name: { it: nameIt, ...(nameEn ? { en: nameEn } : {}) },
    shift_years: years,
    amount_rounding: rounding,
    ...(istat !== undefined ? { istat_bp: istat } : {}),
  });
  const fields = ["code", "name", "shift_years", "istat_bp", "amount_rounding"];
  const fail = (err: unknown) => {
    setErrors({});
    handleProblem(t, err, { fields, setFieldErrors: setErrors });
  };
  const changed = () => setPreview(null);
  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} style={FORM_CONTRAST} title={t("pricing.renewal.title", { code: props.doc.code })} size="xl">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          renew.mutate(body(true), { onSuccess: (r) => setPreview(r.preview ?? null), onError: fail });
        }}
      >
        <Stack gap="sm">
          <SimpleGrid cols={{ base: 1, sm: 3 }}>
            <TextInput label={t("pricing.common.code")} required value={code} onChange={(e) => (setCode(e.currentTarget.value), changed())} error={errors.code} />
            <TextInput label={t("pricing.common.nameIt")} required value={nameIt} onChange={(e) => (setNameIt(e.currentTarget.value), changed())} error={errors.name} />
            <TextInput label={t("pricing.common.nameEn")} value={nameEn} onChange={(e) => (setNameEn(e.currentTarget.value), changed())} />
            <NumberInput
              label={t("pricing.renewal.years")}
              required
              min={1}
              max={10}
              allowDecimal={false}
              value={years}
              onChange={(v) => {
                const n = Number(v) || 1;
                setYears(n);
                setCode(nextCode(props.doc.code, n));
                changed();
              }}
              error={errors.shift_years}
            />
            <PercentInput label={t("pricing.renewal.istat")} signed value={istat} onChange={(v) => (setIstat(v), changed())} error={errors.istat_bp} />
            <Select
              label={t("pricing.renewal.rounding")}
              allowDeselect={false}
              data={(["none", "ten_cents", "euro"] as const).map((r) => ({ value: r, label: t(`pricing.renewal.roundings.${r}`) }))}
              value={rounding}
              onChange={(v) => v && (setRounding(v as Schemas["AmountRounding"]), changed())}
            />
          </SimpleGrid>
          {preview && (
            <Stack gap="xs" data-testid="renewal-preview">
              <Alert styles={ALERT_TITLE} color="blue" variant="light" title={t("pricing.renewal.preview")}>
                {t("pricing.renewal.summary", {
                  rules: preview.summary.rules,
                  changed: preview.summary.amounts_changed,
                  from: preview.document.valid_from,
                  to: preview.document.valid_to,
                })}
              </Alert>
              {preview.diffs.map((d) => {
                const cells = d.cells.filter((c) => c.delta_cents !== undefined && c.delta_cents !== 0).slice(0, 8);
                if (cells.length === 0) return null;
                return (
                  <div key={d.contract_type} style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={t("pricing.contractType." + d.contract_type)}>
                    <Text size="sm" fw={600}>
                      {t(`pricing.contractType.${d.contract_type}`)}
                    </Text>
                    <Table verticalSpacing={2} aria-label={t("pricing.renewal.diffOf", { type: t(`pricing.contractType.${d.contract_type}`) })}>
                      <Table.Thead>
                        <Table.Tr>
                          <Table.Th scope="col">{t("pricing.renewal.row")}</Table.Th>
                          <Table.Th scope="col">{t("pricing.renewal.col")}</Table.Th>
                          <Table.Th scope="col" ta="right">{t("pricing.renewal.before")}</Table.Th>
                          <Table.Th scope="col" ta="right">{t("pricing.renewal.after")}</Table.Th>
                        </Table.Tr>
                      </Table.Thead>
                      <Table.Tbody>
                        {cells.map((c) => (
                          <Table.Tr key={`${c.row}-${c.col}`}>
                            <Table.Td>{d.after.rows[c.row]?.key ?? c.row}</Table.Td>
                            <Table.Td>{d.after.columns[c.col]?.key ?? c.col}</Table.Td>
                            <Table.Td ta="right"><Money cents={c.old_cents} /></Table.Td>
                            <Table.Td ta="right"><Money cents={c.new_cents} /></Table.Td>
                          </Table.Tr>
                        ))}
                      </Table.Tbody>
                    </Table>
                  </div>
                );
              })}
            </Stack>
          )}
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" variant={preview ? "default" : "filled"} loading={renew.isPending && renew.variables?.dry_run === true}>
              {t("pricing.renewal.previewButton")}
            </Button>
            <Button
              disabled={preview === null}
              loading={renew.isPending && renew.variables?.dry_run === false}
              onClick={() =>
                renew.mutate(body(false), {
                  onSuccess: (r) => {
                    if (r.created) {
                      props.onClose();
                      props.onCreated(r.created.id);
                    }
                  },
                  onError: fail,
                })
              }
            >
              {t("pricing.renewal.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

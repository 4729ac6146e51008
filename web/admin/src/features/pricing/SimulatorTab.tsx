// The simulator: a stay (dates, a boat's size, a berth or a category, the options) priced by
// the server, shown exactly as it answers: every line with its blocks, the VAT and the trace.
import {
  Alert, Button, Group, Paper, SegmentedControl, Select, SimpleGrid, Stack, Table, Text, TextInput, Title,
} from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { formatCivilDate, formatMoney, formatQuantity } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useBerthCategories, useBerthSearch, usePriceList, usePriceLists, useSimulate, type ContractType, type PriceBreakdown, type SimulateRequest } from "./api";
import { ALERT_TITLE, CURRENCY, Money, useLocale, useName } from "./fields";
import { formatPercentBp, parseMetresCm } from "./model";

const CONTRACT_TYPES: readonly ContractType[] = ["transit", "monthly", "seasonal", "annual", "storage", "charter"];
const HULLS: readonly Schemas["HullType"][] = ["monohull_motor", "monohull_sail", "catamaran", "trimaran", "rib", "gozzo", "other"];
const CHANNELS: readonly Schemas["Channel"][] = ["desk", "online", "api", "external"];
const CUSTOMER_CATEGORIES: readonly Schemas["CustomerCategory"][] = ["member", "resident", "affiliated", "charter", "yard"];

interface SimValues {
  price_list_id: string;
  contract_type: ContractType;
  arrival: string;
  departure: string;
  by: "category" | "berth";
  category: string;
  berth_id: string;
  loa: string;
  beam: string;
  hull_type: string;
  channel: string;
  customer_category: string;
  promo_code: string;
}

const SIM_FIELDS = ["price_list_id", "contract_type", "arrival", "departure", "category", "resource", "vessel", "channel", "customer_category", "promo_code"];

/** The request the simulator's form stands for; errors name the fields that do not read. */
export function simulateRequest(v: SimValues, locale: string): { body?: SimulateRequest; errors: Record<string, string> } {
  const errors: Record<string, string> = {};
  const loa = v.loa.trim() === "" ? undefined : parseMetresCm(v.loa, locale);
  const beam = v.beam.trim() === "" ? undefined : parseMetresCm(v.beam, locale);
  if (v.loa.trim() !== "" && loa === undefined) errors.loa = "invalidLength";
  if (v.beam.trim() !== "" && beam === undefined) errors.beam = "invalidLength";
  if (v.arrival === "") errors.arrival = "required";
  if (v.departure === "") errors.departure = "required";
  if (Object.keys(errors).length > 0) return { errors };
  const body: SimulateRequest = {
    contract_type: v.contract_type,
    arrival: v.arrival,
    departure: v.departure,
    ...(v.price_list_id ? { price_list_id: v.price_list_id } : {}),
    ...(v.by === "category" && v.category ? { category: v.category } : {}),
    ...(v.by === "berth" && v.berth_id ? { resource: { type: "berth" as const, id: v.berth_id } } : {}),
    ...(loa !== undefined
      ? { vessel: { loa_cm: loa, beam_cm: beam ?? 0, ...(v.hull_type ? { hull_type: v.hull_type as Schemas["HullType"] } : {}) } }
      : {}),
    ...(v.channel ? { channel: v.channel as Schemas["Channel"] } : {}),
    ...(v.customer_category ? { customer_category: v.customer_category as Schemas["CustomerCategory"] } : {}),
    ...(v.promo_code.trim() ? { promo_code: v.promo_code.trim() } : {}),
  };
  return { body, errors };
}

export function SimulatorTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const name = useName();
  const lists = usePriceLists(api, marinaId);
  const cats = useBerthCategories(api, marinaId);
  const simulate = useSimulate(api, marinaId);
  const [v, setV] = useState<SimValues>({
    price_list_id: "",
    contract_type: "transit",
    arrival: "",
    departure: "",
    by: "category",
    category: "",
    berth_id: "",
    loa: "",
    beam: "",
    hull_type: "",
    channel: "",
    customer_category: "",
    promo_code: "",
  });
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [berthQ, setBerthQ] = useState("");
  const [debouncedQ] = useDebouncedValue(berthQ, 250);
  const berths = useBerthSearch(api, marinaId, v.by === "berth" ? debouncedQ : "");
  const set = <K extends keyof SimValues>(k: K, value: SimValues[K]) => setV((cur) => ({ ...cur, [k]: value }));
  const err = (k: string) => (errors[k] ? t(`pricing.common.${errors[k]}`, { defaultValue: errors[k] }) : undefined);

  const run = () => {
    const { body, errors: local } = simulateRequest(v, locale);
    setErrors(local);
    if (body === undefined) return;
    simulate.mutate(body, {
      onError: (e) =>
        handleProblem(t, e, {
          fields: SIM_FIELDS,
          setFieldErrors: (fe) => setErrors(Object.fromEntries(Object.entries(fe).map(([k, m]) => [k === "vessel" ? "loa" : k === "resource" ? "berth_id" : k, m]))),
        }),
    });
  };

  return (
    <Stack gap="md">
      <Text size="sm" c="gray.7">
        {t("pricing.simulator.intro")}
      </Text>
      <Paper withBorder p="md">
        <form
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            run();
          }}
        >
          <Stack gap="sm">
            <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
              <Select
                label={t("pricing.simulator.priceList")}
                data={[
                  { value: "", label: t("pricing.simulator.activeList") },
                  ...(lists.data?.items ?? []).map((l) => ({ value: l.id, label: `${l.code} · ${name(l.name)} (${t(`pricing.status.${l.status}`)})` })),
                ]}
                value={v.price_list_id}
                onChange={(x) => set("price_list_id", x ?? "")}
                allowDeselect={false}
                error={err("price_list_id")}
              />
              <Select
                label={t("pricing.simulator.contractType")}
                required
                allowDeselect={false}
                data={CONTRACT_TYPES.map((c) => ({ value: c, label: t(`pricing.contractType.${c}`) }))}
                value={v.contract_type}
                onChange={(x) => x && set("contract_type", x as ContractType)}
                error={err("contract_type")}
              />
              <TextInput type="date" label={t("pricing.simulator.arrival")} required value={v.arrival} onChange={(e) => set("arrival", e.currentTarget.value)} error={err("arrival")} />
              <TextInput
                type="date"
                label={t("pricing.simulator.departure")}
                required
                value={v.departure}
                onChange={(e) => set("departure", e.currentTarget.value)}
                error={err("departure")}
              />
            </SimpleGrid>
            <SegmentedControl
              aria-label={t("pricing.simulator.by")}
              value={v.by}
              onChange={(x) => set("by", x as SimValues["by"])}
              data={[
                { value: "category", label: t("pricing.simulator.byCategory") },
                { value: "berth", label: t("pricing.simulator.byBerth") },
              ]}
              w="fit-content"
            />
            <SimpleGrid cols={{ base: 1, xs: 2, md: 4 }}>
              {v.by === "category" ? (
                <Select
                  label={t("pricing.simulator.category")}
                  clearable
                  searchable
                  data={(cats.data?.items ?? []).filter((c) => !c.archived).map((c) => ({ value: c.code, label: `${c.code} · ${name(c.name)}` }))}
                  value={v.category || null}
                  onChange={(x) => set("category", x ?? "")}
                  error={err("category")}
                />
              ) : (
                <Select
                  label={t("pricing.simulator.berth")}
                  searchable
                  clearable
                  searchValue={berthQ}
                  onSearchChange={setBerthQ}
                  filter={({ options }) => options}
                  data={(berths.data?.items ?? []).map((b) => ({ value: b.id ?? b.code, label: `${b.code} · ${b.length_cm / 100} × ${b.width_cm / 100} m` }))}
                  value={v.berth_id || null}
                  onChange={(x) => set("berth_id", x ?? "")}
                  error={err("berth_id")}
                />
              )}
              <TextInput label={t("pricing.simulator.loa")} inputMode="decimal" value={v.loa} onChange={(e) => set("loa", e.currentTarget.value)} error={err("loa")} />
              <TextInput label={t("pricing.simulator.beam")} inputMode="decimal" value={v.beam} onChange={(e) => set("beam", e.currentTarget.value)} error={err("beam")} />
              <Select
                label={t("pricing.simulator.hullType")}
                clearable
                data={HULLS.map((h) => ({ value: h, label: t(`pricing.simulator.hull.${h}`) }))}
                value={v.hull_type || null}
                onChange={(x) => set("hull_type", x ?? "")}
              />
              <Select
                label={t("pricing.simulator.channel")}
                clearable
                data={CHANNELS.map((c) => ({ value: c, label: t(`pricing.channel.${c}`) }))}
                value={v.channel || null}
                onChange={(x) => set("channel", x ?? "")}
                error={err("channel")}
              />
              <Select
                label={t("pricing.simulator.customerCategory")}
                clearable
                data={CUSTOMER_CATEGORIES.map((c) => ({ value: c, label: t(`pricing.customerCategory.${c}`) }))}
                value={v.customer_category || null}
                onChange={(x) => set("customer_category", x ?? "")}
                error={err("customer_category")}
              />
              <TextInput label={t("pricing.simulator.promoCode")} value={v.promo_code} onChange={(e) => set("promo_code", e.currentTarget.value)} error={err("promo_code")} />
            </SimpleGrid>
            <Group justify="flex-end">
              <Button type="submit" loading={simulate.isPending}>
                {t("pricing.simulator.run")}
              </Button>
            </Group>
          </Stack>
        </form>
      </Paper>
      {simulate.data ? <Breakdown b={simulate.data} api={api} marinaId={marinaId} /> : <Text c="gray.7" size="sm">{t("pricing.simulator.empty")}</Text>}
    </Stack>
  );
}

function Breakdown({ b, api, marinaId }: { b: PriceBreakdown; api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const locale = useLocale();
  // The rules of the list that priced the stay, to name them in the blocks and the trace.
  const list = usePriceList(api, marinaId, b.price_list_id);
  const ruleName = (id: string | undefined) => (id ? list.data?.rules.find((r) => r.id === id)?.name ?? id : "");
  const applied = (xs: readonly { rule_id: string; delta_cents: number }[]) =>
    xs.map((x) => `${ruleName(x.rule_id)} ${formatMoney(x.delta_cents, CURRENCY, locale)}`).join(", ");
  const date = (d: string) => formatCivilDate(d, locale);
  const sum = (xs: readonly { delta_cents: number }[]) => xs.reduce((s, x) => s + x.delta_cents, 0);
  return (
    <Stack gap="md" aria-live="polite" data-testid="price-breakdown">
      <Group justify="space-between" align="baseline" wrap="wrap">
        <Title order={2} size="h3">
          {t("pricing.simulator.result")} · {b.resolved?.price_list_code ?? ""} · {t("pricing.simulator.nights", { count: b.nights })}
        </Title>
        <Text fw={700} size="xl" data-testid="price-total">
          <Money cents={b.total_cents} />
        </Text>
      </Group>
      {b.warnings.length > 0 && (
        <Alert styles={ALERT_TITLE} color="yellow" variant="light" title={t("pricing.simulator.warnings")}>
          {b.warnings.join(" · ")}
        </Alert>
      )}
      <div style={{ overflowX: "auto" }} tabIndex={0} role="region" aria-label={t("pricing.simulator.linesLabel")}>
        <Table aria-label={t("pricing.simulator.linesLabel")} verticalSpacing={4} miw={900}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th scope="col">{t("pricing.simulator.line")}</Table.Th>
              <Table.Th scope="col">{t("pricing.simulator.kind")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.qty")}</Table.Th>
              <Table.Th scope="col">{t("pricing.simulator.service")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.base")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.modifiers")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.discounts")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.amount")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.vatRate")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.net")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.vat")}</Table.Th>
              <Table.Th scope="col" ta="right">{t("pricing.simulator.gross")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {b.lines.map((l) => [
              <Table.Tr key={l.seq}>
                <Table.Td>
                  <Text size="sm" fw={600}>{l.item_code}</Text>
                </Table.Td>
                <Table.Td>{t(`pricing.lineKind.${l.kind}`)}</Table.Td>
                <Table.Td ta="right">{formatQuantity(l.qty_milli, locale)}</Table.Td>
                <Table.Td style={{ whiteSpace: "nowrap" }}>{`${date(l.service_from)} – ${date(l.service_to)}`}</Table.Td>
                <Table.Td ta="right"><Money cents={l.base_cents} /></Table.Td>
                <Table.Td ta="right"><Money cents={l.modifier_total_cents} /></Table.Td>
                <Table.Td ta="right" title={applied(l.discounts) || undefined}><Money cents={sum(l.discounts)} /></Table.Td>
                <Table.Td ta="right"><Money cents={l.amount_cents} /></Table.Td>
                <Table.Td ta="right">{`${formatPercentBp(l.vat_rate_bp, locale)}%${l.vat_nature ? ` ${l.vat_nature}` : ""}`}</Table.Td>
                <Table.Td ta="right"><Money cents={l.net_cents} /></Table.Td>
                <Table.Td ta="right"><Money cents={l.vat_cents} /></Table.Td>
                <Table.Td ta="right"><Money cents={l.gross_cents} /></Table.Td>
              </Table.Tr>,
              ...l.blocks.map((bl, i) => (
                <Table.Tr key={`${l.seq}-${i}`}>
                  <Table.Td colSpan={12} pl="lg" style={{ borderTop: 0 }}>
                    <Text size="xs" c="gray.7">
                      {t("pricing.simulator.blockOf", {
                        from: date(bl.from),
                        to: date(bl.to),
                        nights: t("pricing.simulator.nights", { count: bl.nights }),
                        unit: t(`pricing.timeUnit.${bl.unit}`),
                        period: bl.period ?? "—",
                        base: formatMoney(bl.base_cents, CURRENCY, locale),
                        amount: formatMoney(bl.amount_cents, CURRENCY, locale),
                        rule: ruleName(bl.rule_id),
                      })}
                      {bl.modifiers.length > 0 ? ` · ${applied(bl.modifiers)}` : ""}
                    </Text>
                  </Table.Td>
                </Table.Tr>
              )),
            ])}
          </Table.Tbody>
        </Table>
      </div>
      <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="lg">
        <Table aria-label={t("pricing.simulator.result")} verticalSpacing={4} withRowBorders={false}>
          <Table.Tbody>
            {(
              [
                ["subtotal", b.subtotal_cents],
                ["discountTotal", b.discount_total_cents],
                ["roundingTotal", b.rounding_total_cents],
                ["net", b.net_cents],
                ["vat", b.vat_cents],
                ["total", b.total_cents],
                ["deposit", b.deposit_cents],
              ] as const
            ).map(([k, cents]) => (
              <Table.Tr key={k}>
                <Table.Th scope="row" fw={k === "total" ? 700 : 500}>{t(`pricing.simulator.${k}`)}</Table.Th>
                <Table.Td ta="right" fw={k === "total" ? 700 : undefined}><Money cents={cents} /></Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        <Stack gap={4}>
          <Title order={3} size="h5">{t("pricing.simulator.vatSummary")}</Title>
          <Table aria-label={t("pricing.simulator.vatSummaryLabel")} verticalSpacing={4}>
            <Table.Thead>
              <Table.Tr>
                <Table.Th scope="col">{t("pricing.simulator.vatRate")}</Table.Th>
                <Table.Th scope="col" ta="right">{t("pricing.simulator.net")}</Table.Th>
                <Table.Th scope="col" ta="right">{t("pricing.simulator.vat")}</Table.Th>
                <Table.Th scope="col" ta="right">{t("pricing.simulator.gross")}</Table.Th>
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {b.vat_summary.map((v) => (
                <Table.Tr key={`${v.vat_rate_bp}-${v.vat_nature ?? ""}`}>
                  <Table.Td>{`${formatPercentBp(v.vat_rate_bp, locale)}%${v.vat_nature ? ` ${v.vat_nature}` : ""}`}</Table.Td>
                  <Table.Td ta="right"><Money cents={v.net_cents} /></Table.Td>
                  <Table.Td ta="right"><Money cents={v.vat_cents} /></Table.Td>
                  <Table.Td ta="right"><Money cents={v.gross_cents} /></Table.Td>
                </Table.Tr>
              ))}
            </Table.Tbody>
          </Table>
        </Stack>
      </SimpleGrid>
      {b.trace.length > 0 && (
        <details>
          <summary style={{ cursor: "pointer", fontWeight: 600 }}>{t("pricing.simulator.trace")}</summary>
          <Stack gap={2} mt="xs" component="ol" style={{ paddingLeft: 20, margin: 0 }}>
            {b.trace.map((s, i) => (
              <Text key={i} component="li" size="xs" ff="monospace">
                {`${s.code}${s.rule_id ? ` · ${ruleName(s.rule_id)}` : ""}${s.params ? ` · ${Object.entries(s.params).map(([k, val]) => `${k}=${val}`).join(" ")}` : ""}`}
              </Text>
            ))}
          </Stack>
        </details>
      )}
    </Stack>
  );
}

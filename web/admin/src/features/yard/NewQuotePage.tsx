// A new yard quote: the customer and vessel, the work packages and single items chosen, the job's
// inputs the packages ask for, and the server's live pricing of all of it before it is saved.
import { Anchor, Breadcrumbs, Button, Group, MultiSelect, NumberInput, Paper, Select, Stack, Switch, Text, TextInput, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useCreateQuote, useQuotePreview, useWorkPackages, useYardItems, type YardQuoteInput } from "./api";
import { CustomerField, useI18nText, VesselField, FORM_CONTRAST } from "./common";
import { IssueList, QuoteLinesTable, QuoteTotals } from "./QuoteLines";

type JobVar = Schemas["YardVariableInput"];

/** A job input as typed, as the value the server reads (numbers in thousandths). */
function toValue(v: JobVar, text: string | boolean): Schemas["FormulaValue"] | undefined {
  if (v.kind === "bool") return typeof text === "boolean" ? text : undefined;
  if (typeof text !== "string" || text.trim() === "") return undefined;
  if (v.kind === "enum") return text;
  const n = Number(text.replace(",", "."));
  return Number.isFinite(n) ? Math.round(n * 1000) : undefined;
}

export function NewQuotePage(props: {
  api: Api;
  marinaId: string;
  marinaName: string;
  customer?: string;
  vessel?: string;
  onBack: () => void;
  onCreated: (id: string) => void;
}) {
  const { t } = useTranslation();
  const i18nText = useI18nText();
  const [customer, setCustomer] = useState(props.customer);
  const [vessel, setVessel] = useState(props.vessel);
  const [packages, setPackages] = useState<string[]>([]);
  const [items, setItems] = useState<string[]>([]);
  const [inputs, setInputs] = useState<Record<string, string | boolean>>({});
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [itemSearch, setItemSearch] = useState("");
  const [itemQ] = useDebouncedValue(itemSearch, 250);
  const pkgs = useWorkPackages(props.api, props.marinaId);
  const yardItems = useYardItems(props.api, props.marinaId, itemQ === "" ? undefined : itemQ);
  const action = useActionKey();
  const create = useCreateQuote(props.api, props.marinaId, action);

  // The variables the last preview asked for: their typed values become the job inputs.
  const [vars, setVars] = useState<JobVar[]>([]);
  const input = useMemo<YardQuoteInput | undefined>(() => {
    if (customer === undefined || vessel === undefined || packages.length + items.length === 0) return undefined;
    const job: Record<string, Schemas["FormulaValue"]> = {};
    for (const v of vars) {
      const val = inputs[v.name];
      if (val === undefined) continue;
      const x = toValue(v, val);
      if (x !== undefined) job[v.name] = x;
    }
    return {
      customer_id: customer,
      vessel_id: vessel,
      selections: [...packages.map((id) => ({ package_id: id })), ...items.map((id) => ({ item_id: id }))],
      job_inputs: job,
      notes: notes.trim() === "" ? undefined : notes.trim(),
    };
  }, [customer, vessel, packages, items, inputs, vars, notes]);
  const [debounced] = useDebouncedValue(input, 300);
  const preview = useQuotePreview(props.api, props.marinaId, debounced);
  const previewData = preview.data;
  if (previewData && previewData.variables !== vars && JSON.stringify(previewData.variables) !== JSON.stringify(vars)) setVars(previewData.variables);
  const fresh = debounced === input && !preview.isFetching;

  const save = () => {
    const missing: Record<string, string> = {};
    if (customer === undefined) missing.customer_id = t("yard.common.required");
    if (vessel === undefined) missing.vessel_id = t("yard.common.required");
    if (packages.length + items.length === 0) missing.selections = t("yard.quote.chooseWork");
    setErrors(missing);
    if (Object.keys(missing).length > 0 || input === undefined) return;
    create.mutate(input, {
      onSuccess: (q) => props.onCreated(q.id),
      onError: (err) => handleProblem(t, err, { fields: ["customer_id", "vessel_id", "selections"], setFieldErrors: setErrors }),
    });
  };

  const itemOptions = (yardItems.data?.items ?? []).map((i) => ({ value: i.item_id, label: `${i.code} · ${i18nText(i.name)}` }));

  return (
    <PageFrame
      title={t("yard.quote.newTitle")}
      marina={props.marinaName}
      intro={
        <Breadcrumbs>
          <Anchor component="button" type="button" size="sm" onClick={props.onBack}>
            {t("areas.yard.title")}
          </Anchor>
          <Text size="sm">{t("yard.quote.newTitle")}</Text>
        </Breadcrumbs>
      }
      actions={
        <Button onClick={save} loading={create.isPending} disabled={previewData?.blocking === true && fresh}>
          {t("yard.quote.save")}
        </Button>
      }
    >
      <div style={FORM_CONTRAST}>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <Group align="flex-start" gap="lg" wrap="wrap">
          <Stack gap="sm" w={360} maw="100%">
            <CustomerField
              api={props.api}
              marinaId={props.marinaId}
              value={customer}
              onChange={(id) => {
                setCustomer(id);
                setVessel(undefined);
                setErrors({});
              }}
              error={errors.customer_id || undefined}
            />
            <VesselField api={props.api} marinaId={props.marinaId} customerId={customer} value={vessel}
              onChange={(id) => {
                setVessel(id);
                setErrors((e) => ({ ...e, vessel_id: "" }));
              }}
              error={errors.vessel_id || undefined}
            />
            <MultiSelect
              label={t("yard.quote.packages")}
              data={(pkgs.data?.items ?? []).map((p) => ({ value: p.id, label: `${p.code} · ${i18nText(p.name)}` }))}
              value={packages}
              onChange={(v) => {
                setPackages(v);
                setErrors((e) => ({ ...e, selections: "" }));
              }}
              searchable
              error={errors.selections || undefined}
              nothingFoundMessage={t("yard.quote.noPackage")}
            />
            <MultiSelect
              label={t("yard.quote.items")}
              data={itemOptions}
              value={items}
              onChange={(v) => {
                setItems(v);
                setErrors((e) => ({ ...e, selections: "" }));
              }}
              searchable
              searchValue={itemSearch}
              onSearchChange={setItemSearch}
              filter={({ options }) => options}
            />
            {vars.length > 0 && (
              <Paper withBorder p="sm">
                <Title order={2} size="h5" mb="xs">
                  {t("yard.quote.jobInputs")}
                </Title>
                <Stack gap="xs">
                  {vars.map((v) => (
                    <JobInput key={v.name} v={v} value={inputs[v.name]} onChange={(x) => setInputs((s) => ({ ...s, [v.name]: x }))} />
                  ))}
                </Stack>
              </Paper>
            )}
            <TextInput label={t("yard.quote.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} maxLength={2000} />
            <button type="submit" hidden />
          </Stack>
          <Stack gap="sm" style={{ flex: "1 1 420px", minWidth: 0 }}>
            <Title order={2} size="h4">
              {t("yard.quote.preview")}
            </Title>
            {input === undefined ? (
              <Text size="sm" c="gray.7">
                {t("yard.quote.previewHint")}
              </Text>
            ) : preview.isPending ? (
              <LoadingRows rows={4} />
            ) : preview.isError ? (
              <ErrorState error={preview.error} onRetry={() => void preview.refetch()} />
            ) : (
              <Stack gap="sm" aria-busy={!fresh} data-testid="quote-preview" data-fresh={fresh}>
                <IssueList issues={previewData!.issues} />
                <QuoteLinesTable lines={previewData!.lines} label={t("yard.quote.lines")} />
                <QuoteTotals totals={previewData!.totals} />
              </Stack>
            )}
          </Stack>
        </Group>
      </form>
      </div>
    </PageFrame>
  );
}

function JobInput({ v, value, onChange }: { v: JobVar; value: string | boolean | undefined; onChange: (x: string | boolean) => void }) {
  const i18nText = useI18nText();
  const { t } = useTranslation();
  const label = `${i18nText(v.label) || v.name}${v.unit && v.unit !== "none" ? ` (${t(`yard.units.${v.unit}`, { defaultValue: v.unit })})` : ""}`;
  const fallback = v.value ?? v.default;
  if (v.kind === "bool")
    return <Switch label={label} checked={typeof value === "boolean" ? value : fallback === true} onChange={(e) => onChange(e.currentTarget.checked)} />;
  if (v.kind === "enum")
    return (
      <Select
        label={label}
        data={v.enum_values ?? []}
        value={typeof value === "string" ? value : typeof fallback === "string" ? fallback : null}
        onChange={(x) => onChange(x ?? "")}
        withAsterisk={v.required}
      />
    );
  const shown = typeof value === "string" ? value : typeof fallback === "number" ? String(fallback / 1000) : "";
  return (
    <NumberInput
      label={label}
      value={shown}
      onChange={(x) => onChange(String(x))}
      decimalSeparator=","
      min={v.min_milli !== undefined ? v.min_milli / 1000 : undefined}
      max={v.max_milli !== undefined ? v.max_milli / 1000 : undefined}
      clampBehavior="none"
      withAsterisk={v.required}
    />
  );
}

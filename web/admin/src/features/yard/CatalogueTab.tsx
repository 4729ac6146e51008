// The yard's catalogue: work types, qualifications, the items the yard sells with their
// quantity and price formulas (checked by the server as they are typed, and priced for sample
// inputs), the formula variables and band tables, and the work packages.
import { Accordion, Button, Checkbox, Group, NumberInput, Select, SimpleGrid, Stack, Table, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import {
  useCreateQualification,
  useCreateWorkType,
  useLabourItems,
  useUpdateQualification,
  usePutItemSettings,
  useQualifications,
  useUpdateWorkType,
  useValidateFormula,
  useWorkTypes,
  useYardItems,
  type FormulaIssue,
} from "./api";
import { useFormat, useI18nText, FORM_CONTRAST, Scroll } from "./common";
import { IssueList, issueText } from "./QuoteLines";
import { parseHours } from "./model";
import { PackagesSection } from "./PackagesSection";
import { FormulaCatalogue } from "./FormulaCatalogue";
import { YardSettingsForm } from "./SettingsSection";

type Ctx = { api: Api; marinaId: string };

export function CatalogueTab(ctx: Ctx) {
  const { t } = useTranslation();
  return (
    <Accordion multiple defaultValue={["formulas"]} variant="separated">
      <Accordion.Item value="formulas">
        <Accordion.Control>{t("yard.catalogue.formulas")}</Accordion.Control>
        <Accordion.Panel>
          <FormulaEditor {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="types">
        <Accordion.Control>{t("yard.catalogue.workTypes")}</Accordion.Control>
        <Accordion.Panel>
          <WorkTypes {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="packages">
        <Accordion.Control>{t("yard.catalogue.packages")}</Accordion.Control>
        <Accordion.Panel>
          <PackagesSection {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="qualifications">
        <Accordion.Control>{t("yard.catalogue.qualifications")}</Accordion.Control>
        <Accordion.Panel>
          <Qualifications {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="settings">
        <Accordion.Control>{t("yard.settings.title")}</Accordion.Control>
        <Accordion.Panel>
          <YardSettingsForm {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
      <Accordion.Item value="variables">
        <Accordion.Control>{t("yard.catalogue.variables")}</Accordion.Control>
        <Accordion.Panel>
          <FormulaCatalogue {...ctx} />
        </Accordion.Panel>
      </Accordion.Item>
    </Accordion>
  );
}

/** An item's quantity and price formulas: the server's issues on the text, and a sample price. */
function FormulaEditor({ api, marinaId }: Ctx) {
  const { t } = useTranslation();
  const fmt = useFormat();
  const i18nText = useI18nText();
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const items = useYardItems(api, marinaId, q === "" ? undefined : q);
  const [itemId, setItemId] = useState<string | null>(null);
  // The item as picked: the search that found it may no longer list it once its name fills the box.
  const [picked, setPicked] = useState<Schemas["YardItem"]>();
  const item = items.data?.items.find((i) => i.item_id === itemId) ?? (picked?.item_id === itemId ? picked : undefined);
  const [qty, setQty] = useState<string>();
  const [price, setPrice] = useState<string>();
  const [sampleQty, setSampleQty] = useState("1");
  const qtyText = qty ?? item?.qty_formula ?? "";
  const priceText = price ?? item?.price_formula ?? "";
  const [dq] = useDebouncedValue(qtyText, 300);
  const [dp] = useDebouncedValue(priceText, 300);
  const sample = parseHours(sampleQty);
  const qtyCheck = useValidateFormula(api, marinaId, item ? { formula: dq, item_id: item.item_id, purpose: "quantity" } : undefined);
  const priceCheck = useValidateFormula(api, marinaId, item ? { formula: dp, item_id: item.item_id, purpose: "price", qty_milli: sample } : undefined);
  const save = usePutItemSettings(api, marinaId);
  const dirty = item !== undefined && (qtyText !== item.qty_formula || priceText !== item.price_formula);

  return (
    <Stack gap="sm">
      <Select
        label={t("yard.catalogue.item")}
        data={[...(items.data?.items ?? []), ...(picked && !items.data?.items.some((i) => i.item_id === picked.item_id) ? [picked] : [])].map((i) => ({
          value: i.item_id,
          label: `${i.code} · ${i18nText(i.name)}`,
        }))}
        value={itemId}
        onChange={(v) => {
          setItemId(v);
          setPicked(items.data?.items.find((i) => i.item_id === v));
          setQty(undefined);
          setPrice(undefined);
        }}
        searchable
        searchValue={search}
        onSearchChange={setSearch}
        filter={({ options }) => options}
        maw={420}
      />
      {item && (
        <SimpleGrid cols={{ base: 1, md: 2 }}>
          <FormulaField
            label={t("yard.catalogue.qtyFormula")}
            value={qtyText}
            onChange={setQty}
            check={qtyCheck.data}
            failed={qtyCheck.error}
            result={qtyCheck.data?.qty_milli !== undefined ? t("yard.catalogue.sampleQty", { qty: fmt.qty(qtyCheck.data.qty_milli) }) : undefined}
            testId="qty-formula"
          />
          <Stack gap="xs">
            <FormulaField
              label={t("yard.catalogue.priceFormula")}
              value={priceText}
              onChange={setPrice}
              check={priceCheck.data}
              failed={priceCheck.error}
              result={priceCheck.data?.price_cents !== undefined ? t("yard.catalogue.samplePrice", { price: fmt.money(priceCheck.data.price_cents) }) : undefined}
              testId="price-formula"
            />
            <TextInput label={t("yard.catalogue.sampleQtyInput")} value={sampleQty} onChange={(e) => setSampleQty(e.currentTarget.value)} w={160} inputMode="decimal" />
          </Stack>
        </SimpleGrid>
      )}
      {item && (
        <ItemSettingsFields
          key={`${item.item_id}:${item.version}`}
          api={api}
          marinaId={marinaId}
          item={item}
          formulas={{ qty_formula: qtyText, price_formula: priceText }}
          formulasDirty={dirty}
          formulasInvalid={qtyCheck.data?.valid === false || priceCheck.data?.valid === false}
          saving={save.isPending}
          onSave={(body, onIssues, setErrors) =>
            save.mutate(
              { itemId: item.item_id, version: item.version, body },
              {
                onSuccess: (saved) => {
                  setQty(undefined);
                  setPrice(undefined);
                  setPicked(saved);
                  notifications.show({ color: "green", message: t("yard.catalogue.saved") });
                },
                onError: (err) => {
                  const p = problemOf(err);
                  const found = (p.details as { issues?: unknown } | undefined)?.issues;
                  if (p.type === "formula_invalid" && Array.isArray(found)) return onIssues(found as FormulaIssue[]);
                  handleProblem(t, err, { fields: ITEM_FIELDS, setFieldErrors: setErrors, onReload: () => void items.refetch() });
                },
              },
            )
          }
        />
      )}
    </Stack>
  );
}

const ITEM_FIELDS = ["item_id", "cost_cents", "category", "qualification_id"] as const;

/**
 * The yard settings of the picked item beside its formulas: offered by the yard or not, its
 * internal cost, a category, the trade of a labour item, and a test case that pins the formulas
 * to the quantity and price they must give on the test boat. One save writes them with the formulas.
 */
function ItemSettingsFields(props: {
  api: Api;
  marinaId: string;
  item: Schemas["YardItem"];
  formulas: { qty_formula: string; price_formula: string };
  formulasDirty: boolean;
  formulasInvalid: boolean;
  saving: boolean;
  onSave: (body: Schemas["YardItemSettingsInput"], onIssues: (i: FormulaIssue[]) => void, setErrors: (e: Record<string, string>) => void) => void;
}) {
  const { t, i18n } = useTranslation();
  const C = "yard.catalogue";
  const i18nText = useI18nText();
  const sep = i18n.language === "it" ? "," : ".";
  const { item } = props;
  const quals = useQualifications(props.api, props.marinaId);
  const labour = item.item_type === "labour";
  const start = {
    enabled: item.yard_enabled,
    category: item.category,
    cost: item.cost_cents / 100 as number | string,
    qualification: item.qualification_id ?? null,
    expectQty: (item.test_case?.expect_qty_milli !== undefined ? item.test_case.expect_qty_milli / 1000 : "") as number | string,
    expectPrice: (item.test_case?.expect_price_cents !== undefined ? item.test_case.expect_price_cents / 100 : "") as number | string,
  };
  const [f, setF] = useState(start);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [issues, setIssues] = useState<FormulaIssue[]>([]);
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
    setIssues([]);
  };
  const dirty = props.formulasDirty || JSON.stringify(f) !== JSON.stringify(start);
  const submit = () => {
    if (labour && !f.qualification) return setErrors({ qualification_id: t("yard.common.required") });
    const hasCase = typeof f.expectQty === "number" || typeof f.expectPrice === "number";
    const body: Schemas["YardItemSettingsInput"] = {
      ...props.formulas,
      yard_enabled: f.enabled,
      category: f.category.trim(),
      cost_cents: typeof f.cost === "number" ? Math.round(f.cost * 100) : 0,
      qualification_id: labour ? (f.qualification ?? "") : "",
      ...(hasCase
        ? {
            test_case: {
              ...(item.test_case?.vars ? { vars: item.test_case.vars } : {}),
              ...(typeof f.expectQty === "number" ? { expect_qty_milli: Math.round(f.expectQty * 1000) } : {}),
              ...(typeof f.expectPrice === "number" ? { expect_price_cents: Math.round(f.expectPrice * 100) } : {}),
            },
          }
        : item.test_case
          ? { clear_test_case: true }
          : {}),
    };
    props.onSave(body, setIssues, setErrors);
  };
  return (
    <Stack gap="sm" role="group" aria-labelledby="item-settings" style={FORM_CONTRAST}>
      <Title order={3} size="h5" id="item-settings">
        {t(`${C}.itemSettings`, { code: item.code })}
        {!item.configured && (
          <Text span size="sm" c="gray.7" fw={400}>
            {" "}
            · {t(`${C}.notConfigured`)}
          </Text>
        )}
      </Title>
      <Group align="flex-start" gap="sm" wrap="wrap">
        <NumberInput label={t(`${C}.cost`)} description={t(`${C}.costHint`)} value={f.cost} onChange={(v) => put({ cost: v })} min={0} decimalScale={2} fixedDecimalScale decimalSeparator={sep} prefix="€ " error={errors.cost_cents} w={170} />
        <TextInput label={t(`${C}.category`)} description={t(`${C}.categoryHint`)} value={f.category} onChange={(e) => put({ category: e.currentTarget.value })} maxLength={40} error={errors.category} w={220} />
        {labour && (
          <Select
            label={t(`${C}.qualification`)}
            description={t(`${C}.qualificationHint`)}
            data={(quals.data?.items ?? []).map((q) => ({ value: q.id, label: `${q.code} · ${i18nText(q.name)}` }))}
            value={f.qualification}
            onChange={(v) => put({ qualification: v })}
            withAsterisk
            error={errors.qualification_id}
            w={260}
          />
        )}
        <NumberInput label={t(`${C}.expectQty`)} description={t(`${C}.expectHint`)} value={f.expectQty} onChange={(v) => put({ expectQty: v })} decimalScale={3} decimalSeparator={sep} w={170} />
        <NumberInput label={t(`${C}.expectPrice`)} description={t(`${C}.expectHint`)} value={f.expectPrice} onChange={(v) => put({ expectPrice: v })} min={0} decimalScale={2} fixedDecimalScale decimalSeparator={sep} prefix="€ " w={170} />
      </Group>
      <Checkbox label={t(`${C}.yardEnabled`)} checked={f.enabled} onChange={(e) => put({ enabled: e.currentTarget.checked })} />
      {errors.item_id && (
        <Text size="sm" c="red.9" role="alert">
          {errors.item_id}
        </Text>
      )}
      <IssueList issues={issues} />
      <Group>
        <Button disabled={!dirty || props.formulasInvalid} loading={props.saving} onClick={submit}>
          {t("yard.common.save")}
        </Button>
      </Group>
    </Stack>
  );
}

function FormulaField(props: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  check: Schemas["FormulaValidateResult"] | undefined;
  failed: unknown;
  result: string | undefined;
  testId: string;
}) {
  const { t } = useTranslation();
  const issues = props.check?.issues ?? [];
  return (
    <Stack gap={4}>
      <Textarea
        label={props.label}
        value={props.value}
        onChange={(e) => props.onChange(e.currentTarget.value)}
        autosize
        minRows={2}
        styles={{ input: { fontFamily: "monospace" } }}
        error={issues.length > 0 ? issues.map((i) => issueText(t, i)).join("; ") : undefined}
        data-testid={props.testId}
        spellCheck={false}
      />
      {props.failed !== null && props.failed !== undefined && <ErrorState error={props.failed} />}
      {props.check?.valid && (
        <Text size="sm" fw={600} c="dark.7" data-testid={`${props.testId}-result`}>
          {t("yard.catalogue.valid")}
          {props.result ? ` · ${props.result}` : ""}
        </Text>
      )}
      {props.check && props.check.idents.length > 0 && (
        <Text size="xs" c="gray.7">
          {t("yard.catalogue.reads", { names: props.check.idents.join(", ") })}
        </Text>
      )}
    </Stack>
  );
}

function WorkTypes({ api, marinaId }: Ctx) {
  const { t } = useTranslation();
  const i18nText = useI18nText();
  const types = useWorkTypes(api, marinaId);
  const update = useUpdateWorkType(api, marinaId);
  const action = useActionKey();
  const create = useCreateWorkType(api, marinaId, action);
  const [code, setCode] = useState("");
  const [it, setIt] = useState("");
  const [en, setEn] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  if (types.isPending) return <LoadingRows rows={3} />;
  if (types.isError) return <ErrorState error={types.error} onRetry={() => void types.refetch()} />;
  return (
    <Stack gap="sm">
      <Table aria-label={t("yard.catalogue.workTypes")} verticalSpacing={4}>
        <Table.Thead>
          <Table.Tr>
            <Table.Th>{t("yard.catalogue.code")}</Table.Th>
            <Table.Th>{t("yard.catalogue.name")}</Table.Th>
            <Table.Th>{t("yard.catalogue.active")}</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {types.data.items.map((w) => (
            <Table.Tr key={w.id}>
              <Table.Td>{w.code}</Table.Td>
              <Table.Td>{i18nText(w.name)}</Table.Td>
              <Table.Td>
                <Checkbox
                  aria-label={t("yard.catalogue.activeOf", { name: i18nText(w.name) })}
                  checked={w.active}
                  onChange={(e) => update.mutate({ id: w.id, version: w.version, patch: { active: e.currentTarget.checked } }, { onError: (err) => handleProblem(t, err, { onReload: () => void types.refetch() }) })}
                />
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (code.trim() === "") errs.code = t("yard.common.required");
          if (it.trim() === "") errs["name.it"] = t("yard.common.required");
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          create.mutate(
            { code: code.trim(), name: en.trim() ? { it: it.trim(), en: en.trim() } : { it: it.trim() } },
            {
              onSuccess: () => {
                setCode("");
                setIt("");
                setEn("");
              },
              onError: (err) => handleProblem(t, err, { fields: ["code", "name.it", "name.en"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Group align="flex-end" gap="sm" wrap="wrap">
          <TextInput label={t("yard.catalogue.code")} value={code} onChange={(e) => setCode(e.currentTarget.value)} error={errors.code} withAsterisk w={120} maxLength={32} />
          <TextInput label={t("yard.catalogue.nameIt")} value={it} onChange={(e) => setIt(e.currentTarget.value)} error={errors["name.it"]} withAsterisk w={220} maxLength={200} />
          <TextInput label={t("yard.catalogue.nameEn")} value={en} onChange={(e) => setEn(e.currentTarget.value)} error={errors["name.en"]} w={220} maxLength={200} />
          <Button type="submit" variant="light" loading={create.isPending}>
            {t("yard.catalogue.addType")}
          </Button>
        </Group>
      </form>
    </Stack>
  );
}

function Qualifications({ api, marinaId }: Ctx) {
  const { t, i18n } = useTranslation();
  const fmt = useFormat();
  const i18nText = useI18nText();
  const q = useQualifications(api, marinaId);
  const labour = useLabourItems(api, marinaId);
  const update = useUpdateQualification(api, marinaId);
  const action = useActionKey();
  const create = useCreateQualification(api, marinaId, action);
  const blank = { code: "", it: "", item: null as string | null, cost: "" as number | string, lift: false };
  const [f, setF] = useState(blank);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const put = (p: Partial<typeof f>) => {
    setF({ ...f, ...p });
    setErrors({});
  };
  if (q.isPending) return <LoadingRows rows={3} />;
  if (q.isError) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  const patch = (x: Schemas["YardQualification"], p: Schemas["YardQualificationPatch"]) =>
    update.mutate({ id: x.id, version: x.version, patch: p }, { onError: (err) => handleProblem(t, err, { onReload: () => void q.refetch() }) });
  return (
    <Stack gap="sm">
      <Scroll minWidth={520} label={t("yard.catalogue.qualifications")}>
        <Table aria-label={t("yard.catalogue.qualifications")} verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("yard.catalogue.code")}</Table.Th>
              <Table.Th>{t("yard.catalogue.name")}</Table.Th>
              <Table.Th ta="right">{t("yard.catalogue.hourlyCost")}</Table.Th>
              <Table.Th>{t("yard.catalogue.liftOperator")}</Table.Th>
              <Table.Th>{t("yard.catalogue.active")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {q.data.items.map((x) => (
              <Table.Tr key={x.id}>
                <Table.Td>{x.code}</Table.Td>
                <Table.Td>{i18nText(x.name)}</Table.Td>
                <Table.Td ta="right">{fmt.money(x.default_cost_cents)}</Table.Td>
                <Table.Td>
                  <Checkbox
                    aria-label={t("yard.catalogue.liftOperatorOf", { name: i18nText(x.name) })}
                    checked={x.lift_operator}
                    onChange={(e) => patch(x, { lift_operator: e.currentTarget.checked })}
                  />
                </Table.Td>
                <Table.Td>
                  <Checkbox aria-label={t("yard.catalogue.activeOf", { name: i18nText(x.name) })} checked={x.active} onChange={(e) => patch(x, { active: e.currentTarget.checked })} />
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Scroll>
      <form
        style={FORM_CONTRAST}
        onSubmit={(e) => {
          e.preventDefault();
          const errs: Record<string, string> = {};
          if (!/^[a-z0-9_-]{1,16}$/.test(f.code.trim())) errs.code = t("yard.catalogue.qualificationCodeRule");
          if (f.it.trim() === "") errs["name.it"] = t("yard.common.required");
          if (f.item === null) errs.labour_item_id = t("yard.common.required");
          setErrors(errs);
          if (Object.keys(errs).length > 0) return;
          create.mutate(
            {
              code: f.code.trim(),
              name: { it: f.it.trim() },
              labour_item_id: f.item!,
              default_cost_cents: typeof f.cost === "number" ? Math.round(f.cost * 100) : undefined,
              lift_operator: f.lift,
            },
            {
              onSuccess: () => setF(blank),
              onError: (err) => handleProblem(t, err, { fields: ["code", "name.it", "labour_item_id", "default_cost_cents"], setFieldErrors: setErrors }),
            },
          );
        }}
      >
        <Group align="flex-start" gap="sm" wrap="wrap">
          <TextInput label={t("yard.catalogue.code")} value={f.code} onChange={(e) => put({ code: e.currentTarget.value.toLowerCase() })} error={errors.code} withAsterisk w={120} maxLength={16} />
          <TextInput label={t("yard.catalogue.nameIt")} value={f.it} onChange={(e) => put({ it: e.currentTarget.value })} error={errors["name.it"]} withAsterisk w={220} maxLength={100} />
          <Select
            label={t("yard.catalogue.labourItem")}
            data={(labour.data?.items ?? []).map((x) => ({ value: x.id, label: `${x.code} · ${(i18n.language === "en" ? (x.name.en ?? x.name.it) : x.name.it) ?? ""}` }))}
            value={f.item}
            onChange={(v) => put({ item: v })}
            searchable
            withAsterisk
            error={errors.labour_item_id}
            w={260}
          />
          <NumberInput
            label={t("yard.catalogue.hourlyCost")}
            value={f.cost}
            onChange={(v) => put({ cost: v })}
            min={0}
            decimalScale={2}
            decimalSeparator={i18n.language === "it" ? "," : "."}
            prefix="€ "
            error={errors.default_cost_cents}
            w={140}
          />
          <Checkbox label={t("yard.catalogue.liftOperator")} checked={f.lift} onChange={(e) => put({ lift: e.currentTarget.checked })} mt={32} />
          <Button type="submit" variant="default" loading={create.isPending} mt={25}>
            {t("yard.catalogue.addQualification")}
          </Button>
        </Group>
      </form>
    </Stack>
  );
}

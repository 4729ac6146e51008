// The yard's settings: how long a quote stays valid and the deposit it asks, the markup on
// outside costs, who may take materials from stock, the lifting window, and the sample vessel
// that the formula editor prices against.
import { Button, Checkbox, Group, NumberInput, Select, SimpleGrid, Stack, Title } from "@mantine/core";
import { useDebouncedValue } from "@mantine/hooks";
import { notifications } from "@mantine/notifications";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useSaveYardSettings, useYardItems, useYardSettings } from "./api";
import { FORM_CONTRAST, useI18nText } from "./common";
import { slotTime } from "./model";

type Ctx = { api: Api; marinaId: string };
type Settings = Schemas["YardSettings"];

const HULLS = ["monohull_motor", "monohull_sail", "catamaran", "trimaran", "rib", "gozzo", "other"] as const;
const FIELDS = [
  "quote_validity_days",
  "deposit_bp",
  "external_markup_bp",
  "external_item_id",
  "lift_from_slot",
  "lift_to_slot",
  "test_vessel.loa_cm",
  "test_vessel.beam_cm",
  "test_vessel.draft_cm",
  "test_vessel.hull_type",
  "test_vessel.year_built",
  "test_vessel.engines_kw",
] as const;

/** Every quarter hour of the day as a choice, "00:00" to "24:00". */
const SLOTS = Array.from({ length: 97 }, (_, s) => ({ value: String(s), label: slotTime(s) }));

interface Form {
  validity: number | string;
  deposit: number | string;
  advance: boolean;
  markup: number | string;
  externalItem: string | null;
  fixedIncludesExternal: boolean;
  workersIssue: boolean;
  liftFrom: string;
  liftTo: string;
  liftOnMove: boolean;
  loa: number | string;
  beam: number | string;
  draft: number | string;
  hull: string;
  year: number | string;
  engineKw: number | string;
}

function formOf(s: Settings): Form {
  return {
    validity: s.quote_validity_days,
    deposit: s.deposit_bp / 100,
    advance: s.advance_on_accept,
    markup: s.external_markup_bp / 100,
    externalItem: s.external_item_id ?? null,
    fixedIncludesExternal: s.fixed_includes_external,
    workersIssue: s.workers_issue_materials,
    liftFrom: String(s.lift_from_slot),
    liftTo: String(s.lift_to_slot),
    liftOnMove: s.lift_request_on_move,
    loa: s.test_vessel.loa_cm / 100,
    beam: s.test_vessel.beam_cm / 100,
    draft: s.test_vessel.draft_cm !== undefined ? s.test_vessel.draft_cm / 100 : "",
    hull: s.test_vessel.hull_type,
    year: s.test_vessel.year_built ?? "",
    engineKw: s.test_vessel.engines_kw?.[0] ?? "",
  };
}

const num = (v: number | string) => (typeof v === "number" ? v : undefined);
const cm = (v: number | string) => (typeof v === "number" ? Math.round(v * 100) : undefined);
const bp = (v: number | string) => (typeof v === "number" ? Math.round(v * 100) : undefined);

export function YardSettingsForm({ api, marinaId }: Ctx) {
  const q = useYardSettings(api, marinaId);
  if (q.isPending) return <LoadingRows rows={6} />;
  if (q.isError) return <ErrorState error={q.error} onRetry={() => void q.refetch()} />;
  return <SettingsForm key={q.data.version} api={api} marinaId={marinaId} settings={q.data} reload={() => void q.refetch()} />;
}

function SettingsForm({ api, marinaId, settings, reload }: Ctx & { settings: Settings; reload: () => void }) {
  const { t, i18n } = useTranslation();
  const sep = i18n.language === "it" ? "," : ".";
  const i18nText = useI18nText();
  const [f, setF] = useState<Form>(() => formOf(settings));
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [search, setSearch] = useState("");
  const [q] = useDebouncedValue(search, 250);
  const items = useYardItems(api, marinaId, q === "" ? undefined : q);
  const save = useSaveYardSettings(api, marinaId);
  const put = (patch: Partial<Form>) => {
    setF({ ...f, ...patch });
    setErrors({});
  };
  const S = "yard.settings";

  const submit = () => {
    const errs: Record<string, string> = {};
    if (num(f.validity) === undefined) errs.quote_validity_days = t("yard.common.required");
    if (num(f.loa) === undefined) errs["test_vessel.loa_cm"] = t("yard.common.required");
    if (num(f.beam) === undefined) errs["test_vessel.beam_cm"] = t("yard.common.required");
    if (Number(f.liftTo) <= Number(f.liftFrom)) errs.lift_to_slot = t(`${S}.liftOrder`);
    setErrors(errs);
    if (Object.keys(errs).length > 0) return;
    const vessel: Schemas["YardTestVessel"] = {
      ...settings.test_vessel,
      loa_cm: cm(f.loa)!,
      beam_cm: cm(f.beam)!,
      draft_cm: cm(f.draft),
      hull_type: f.hull as Schemas["YardTestVessel"]["hull_type"],
      year_built: num(f.year),
      engines_kw: num(f.engineKw) !== undefined ? [num(f.engineKw)!] : [],
    };
    save.mutate(
      {
        version: settings.version,
        body: {
          quote_validity_days: num(f.validity),
          deposit_bp: bp(f.deposit) ?? 0,
          advance_on_accept: f.advance,
          external_markup_bp: bp(f.markup) ?? 0,
          // A null member takes the default item away; the generated type knows only the text.
          ...(f.externalItem !== null
            ? { external_item_id: f.externalItem }
            : settings.external_item_id !== undefined
              ? { external_item_id: null as unknown as string }
              : {}),
          fixed_includes_external: f.fixedIncludesExternal,
          workers_issue_materials: f.workersIssue,
          lift_from_slot: Number(f.liftFrom),
          lift_to_slot: Number(f.liftTo),
          lift_request_on_move: f.liftOnMove,
          test_vessel: vessel,
        },
      },
      {
        onSuccess: () => notifications.show({ color: "green", message: t(`${S}.saved`) }),
        onError: (err) => handleProblem(t, err, { fields: FIELDS, setFieldErrors: setErrors, onReload: reload }),
      },
    );
  };

  const itemChoices = [
    ...(items.data?.items ?? []).map((x) => ({ value: x.item_id, label: `${x.code} · ${i18nText(x.name)}` })),
    ...(f.externalItem && !(items.data?.items ?? []).some((x) => x.item_id === f.externalItem) ? [{ value: f.externalItem, label: t(`${S}.externalItemKept`) }] : []),
  ];

  return (
    <form
      style={FORM_CONTRAST}
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
      aria-label={t(`${S}.title`)}
    >
      <Stack gap="md">
        <Title order={3} size="h5">
          {t(`${S}.quotes`)}
        </Title>
        <SimpleGrid cols={{ base: 1, sm: 2, lg: 4 }}>
          <NumberInput label={t(`${S}.validity`)} value={f.validity} onChange={(v) => put({ validity: v })} min={1} max={365} allowDecimal={false} withAsterisk error={errors.quote_validity_days} suffix={` ${t(`${S}.days`)}`} />
          <NumberInput label={t(`${S}.deposit`)} value={f.deposit} onChange={(v) => put({ deposit: v })} min={0} max={100} decimalScale={2} decimalSeparator={sep} suffix=" %" error={errors.deposit_bp} />
          <NumberInput label={t(`${S}.markup`)} value={f.markup} onChange={(v) => put({ markup: v })} min={0} max={1000} decimalScale={2} decimalSeparator={sep} suffix=" %" error={errors.external_markup_bp} />
          <Select
            label={t(`${S}.externalItem`)}
            data={itemChoices}
            value={f.externalItem}
            onChange={(v) => put({ externalItem: v })}
            searchable
            clearable
            searchValue={search}
            onSearchChange={setSearch}
            filter={({ options }) => options}
            error={errors.external_item_id}
          />
        </SimpleGrid>
        <Stack gap={6}>
          <Checkbox label={t(`${S}.advance`)} checked={f.advance} onChange={(e) => put({ advance: e.currentTarget.checked })} />
          <Checkbox label={t(`${S}.fixedIncludesExternal`)} checked={f.fixedIncludesExternal} onChange={(e) => put({ fixedIncludesExternal: e.currentTarget.checked })} />
          <Checkbox label={t(`${S}.workersIssue`)} checked={f.workersIssue} onChange={(e) => put({ workersIssue: e.currentTarget.checked })} />
        </Stack>
        <Title order={3} size="h5">
          {t(`${S}.lifting`)}
        </Title>
        <Group align="flex-start" gap="sm" wrap="wrap">
          <Select label={t(`${S}.liftFrom`)} data={SLOTS.slice(0, 96)} value={f.liftFrom} onChange={(v) => v && put({ liftFrom: v })} allowDeselect={false} w={130} error={errors.lift_from_slot} />
          <Select label={t(`${S}.liftTo`)} data={SLOTS.slice(1)} value={f.liftTo} onChange={(v) => v && put({ liftTo: v })} allowDeselect={false} w={130} error={errors.lift_to_slot} />
          <Checkbox label={t(`${S}.liftOnMove`)} checked={f.liftOnMove} onChange={(e) => put({ liftOnMove: e.currentTarget.checked })} mt={32} />
        </Group>
        <Title order={3} size="h5">
          {t(`${S}.testVessel`)}
        </Title>
        <SimpleGrid cols={{ base: 2, sm: 3, lg: 6 }}>
          <NumberInput label={t(`${S}.loa`)} value={f.loa} onChange={(v) => put({ loa: v })} min={1} max={200} decimalScale={2} decimalSeparator={sep} withAsterisk error={errors["test_vessel.loa_cm"]} />
          <NumberInput label={t(`${S}.beam`)} value={f.beam} onChange={(v) => put({ beam: v })} min={0.5} max={50} decimalScale={2} decimalSeparator={sep} withAsterisk error={errors["test_vessel.beam_cm"]} />
          <NumberInput label={t(`${S}.draft`)} value={f.draft} onChange={(v) => put({ draft: v })} min={0} max={20} decimalScale={2} decimalSeparator={sep} error={errors["test_vessel.draft_cm"]} />
          <Select
            label={t(`${S}.hull`)}
            data={HULLS.map((h) => ({ value: h, label: t(`${S}.hulls.${h}`) }))}
            value={f.hull}
            onChange={(v) => v && put({ hull: v })}
            allowDeselect={false}
            error={errors["test_vessel.hull_type"]}
          />
          <NumberInput label={t(`${S}.engineKw`)} value={f.engineKw} onChange={(v) => put({ engineKw: v })} min={0} max={10000} allowDecimal={false} error={errors["test_vessel.engines_kw"]} />
          <NumberInput label={t(`${S}.year`)} value={f.year} onChange={(v) => put({ year: v })} min={1800} max={2100} allowDecimal={false} thousandSeparator={false} error={errors["test_vessel.year_built"]} />
        </SimpleGrid>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => setF(formOf(settings))}>
            {t(`${S}.undo`)}
          </Button>
          <Button type="submit" loading={save.isPending}>
            {t("yard.common.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

// The generators beside the drawing: a pier with rows of berths along both sides, a row of
// berths along a quay, a linear area along a side, a field of buoys, a grid of land places or a
// surface area (the last three inside a rectangle given by its corner and extent). "Preview" asks the server for the elements against the draft as it is
// now and shows them dashed on the map with what validation says; "Add to the map" puts them
// into the draft, to be saved with the rest.
import { Alert, Button, Checkbox, Group, NumberInput, Select, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useGenerate, type GenerateResult } from "./editApi";
import { freshPrefix, type MapDraft } from "./editing";
import { centimetres } from "./looks";

export const GENERATOR_KINDS = ["pier", "quay_berths", "linear_area", "buoy_field", "land_grid", "surface_area"] as const;
type Kind = (typeof GENERATOR_KINDS)[number];
const LAND_KINDS = ["parking", "box", "storeroom", "locker", "cradle", "trailer_spot", "custom"] as const;

interface Form {
  code: string;
  x: string | number;
  y: string | number;
  rotation: string | number;
  length: string | number;
  width: string | number;
  left: boolean;
  right: boolean;
  perSide: string | number;
  berthWidth: string | number;
  berthLength: string | number;
  scheme: string;
  prefix: string;
  start: string | number;
  rootId: string | null;
  quayId: string | null;
  side: string;
  from: string | number;
  to: string | number;
  /** Linear area: how boats lie along the side. */
  mode: string;
  cell: string | number;
  margin: string | number;
  maxLoa: string | number;
  maxBeam: string | number;
  maxHeight: string | number;
  /** Buoy field and surface area: the rectangle filled, by its top-left corner and extent. */
  outX: string | number;
  outY: string | number;
  outW: string | number;
  outH: string | number;
  swing: string | number;
  layout: string;
  spacing: string | number;
  rows: string | number;
  cols: string | number;
  itemWidth: string | number;
  itemLength: string | number;
  aisle: string | number;
  aisleEvery: string | number;
  landKind: string;
  gridRotation: string;
}

const FIELDS: Record<string, keyof Form> = {
  "generator.code": "code",
  "generator.origin": "x",
  "generator.rotation_dd": "rotation",
  "generator.length_cm": "length",
  "generator.width_cm": "width",
  "generator.sides": "left",
  "generator.berths_per_side": "perSide",
  "generator.count": "perSide",
  "generator.berth_width_cm": "berthWidth",
  "generator.berth_length_cm": "berthLength",
  "generator.numbering.scheme": "scheme",
  "generator.numbering.prefix": "prefix",
  "generator.numbering.start": "start",
  "generator.root_id": "rootId",
  "generator.quay_id": "quayId",
  "generator.structure_id": "quayId",
  "generator.side": "side",
  "generator.from_cm": "from",
  "generator.to_cm": "to",
  "generator.mode": "mode",
  "generator.cell_cm": "cell",
  "generator.margin_cm": "margin",
  "generator.max_loa_cm": "maxLoa",
  "generator.max_beam_cm": "maxBeam",
  "generator.max_height_cm": "maxHeight",
  "generator.outline": "outW",
  "generator.swing_radius_cm": "swing",
  "generator.layout": "layout",
  "generator.spacing_cm": "spacing",
  "generator.rows": "rows",
  "generator.cols": "cols",
  "generator.item_width_cm": "itemWidth",
  "generator.item_length_cm": "itemLength",
  "generator.aisle_cm": "aisle",
  "generator.aisle_every": "aisleEvery",
  "generator.kind": "landKind",
  "generator.grid_rotation_dd": "gridRotation",
};

/** The defaults a new form starts from: a plausible element of each kind, in metres. */
export const EMPTY_FORM: Form = {
  code: "",
  x: "",
  y: "",
  rotation: 90,
  length: 30,
  width: 2.5,
  left: true,
  right: true,
  perSide: 0,
  berthWidth: 4,
  berthLength: 10,
  scheme: "continuous",
  prefix: "",
  start: 1,
  rootId: null,
  quayId: null,
  side: "right",
  from: 0,
  to: 50,
  mode: "stern_to",
  cell: 0.5,
  margin: 0,
  maxLoa: 0,
  maxBeam: 0,
  maxHeight: 0,
  outX: "",
  outY: "",
  outW: 60,
  outH: 40,
  swing: 10,
  layout: "grid",
  spacing: 0,
  rows: 2,
  cols: 10,
  itemWidth: 2.5,
  itemLength: 5,
  aisle: 6,
  aisleEvery: 2,
  landKind: "parking",
  gridRotation: "0",
};

/** The outline to fill: the one drawn on the map when it has three points, else the form's rectangle. */
function outlineOf(f: Form, drawn?: readonly { x: number; y: number }[]): { x: number; y: number }[] {
  if (drawn !== undefined && drawn.length >= 3) return drawn.map((p) => ({ x: p.x, y: p.y }));
  const x = metresOrZero(f.outX);
  const y = metresOrZero(f.outY);
  const w = metresOrZero(f.outW);
  const h = metresOrZero(f.outH);
  return [
    { x, y },
    { x: x + w, y },
    { x: x + w, y: y + h },
    { x, y: y + h },
  ];
}

function metresOrZero(v: string | number): number {
  return centimetres(v) ?? 0;
}

/** Tenths of a degree in 0..3599 from degrees as typed ("12,5"); 0 when it is not a number. */
function tenthsOfDegree(v: string | number): number {
  const n = typeof v === "string" ? Number(v.replace(",", ".")) : v;
  if (!Number.isFinite(n)) return 0;
  return ((Math.round(n * 10) % 3600) + 3600) % 3600;
}

function intOrZero(v: string | number): number {
  const n = Number(v);
  return Number.isFinite(n) ? Math.round(n) : 0;
}

/** The server's generator record of a filled form. */
export function generatorOf(kind: Kind, f: Form, keyPrefix: string, drawn?: readonly { x: number; y: number }[]): Record<string, unknown> {
  const numbering = { scheme: f.scheme, prefix: f.prefix, start: intOrZero(f.start) };
  if (kind === "linear_area") {
    return {
      type: "linear_area",
      key_prefix: keyPrefix,
      code: f.code,
      structure_id: f.quayId ?? "",
      side: f.side,
      from_cm: metresOrZero(f.from),
      to_cm: metresOrZero(f.to),
      mode: f.mode,
      cell_cm: metresOrZero(f.cell),
      margin_cm: metresOrZero(f.margin),
      max_loa_cm: metresOrZero(f.maxLoa),
      max_beam_cm: metresOrZero(f.maxBeam),
    };
  }
  if (kind === "buoy_field") {
    return {
      type: "buoy_field",
      key_prefix: keyPrefix,
      outline: outlineOf(f, drawn),
      swing_radius_cm: metresOrZero(f.swing),
      layout: f.layout,
      spacing_cm: metresOrZero(f.spacing),
      max_loa_cm: metresOrZero(f.maxLoa),
      numbering: { ...numbering, scheme: "continuous" },
    };
  }
  if (kind === "land_grid") {
    return {
      type: "land_grid",
      key_prefix: keyPrefix,
      origin: { x: metresOrZero(f.x), y: metresOrZero(f.y) },
      rotation_dd: tenthsOfDegree(f.rotation),
      rows: intOrZero(f.rows),
      cols: intOrZero(f.cols),
      item_width_cm: metresOrZero(f.itemWidth),
      item_length_cm: metresOrZero(f.itemLength),
      aisle_cm: metresOrZero(f.aisle),
      aisle_every: intOrZero(f.aisleEvery),
      kind: f.landKind,
      numbering: { ...numbering, scheme: "continuous" },
    };
  }
  if (kind === "surface_area") {
    return {
      type: "surface_area",
      key_prefix: keyPrefix,
      code: f.code,
      outline: outlineOf(f, drawn),
      cell_cm: metresOrZero(f.cell),
      margin_cm: metresOrZero(f.margin),
      max_loa_cm: metresOrZero(f.maxLoa),
      max_height_cm: metresOrZero(f.maxHeight),
      grid_rotation_dd: intOrZero(f.gridRotation),
    };
  }
  if (kind === "quay_berths") {
    return {
      type: "quay_berths",
      key_prefix: keyPrefix,
      quay_id: f.quayId ?? "",
      side: f.side,
      from_cm: metresOrZero(f.from),
      to_cm: metresOrZero(f.to),
      count: intOrZero(f.perSide),
      berth_width_cm: metresOrZero(f.berthWidth),
      berth_length_cm: metresOrZero(f.berthLength),
      numbering,
    };
  }
  const sides = [...(f.left ? ["left"] : []), ...(f.right ? ["right"] : [])];
  return {
    type: "pier",
    key_prefix: keyPrefix,
    code: f.code,
    origin: { x: metresOrZero(f.x), y: metresOrZero(f.y) },
    rotation_dd: tenthsOfDegree(f.rotation),
    length_cm: metresOrZero(f.length),
    width_cm: metresOrZero(f.width),
    sides,
    berths_per_side: intOrZero(f.perSide),
    berth_width_cm: metresOrZero(f.berthWidth),
    berth_length_cm: metresOrZero(f.berthLength),
    numbering,
    ...(f.rootId !== null && f.rootId !== "" ? { root_id: f.rootId } : {}),
  };
}

/** The families a generator made, the empty ones left out: "14 posti, 1 struttura". */
function countsText(t: (k: string, o: { count: number }) => string, c: GenerateResult["counts"]): string {
  const parts: [string, number][] = [
    ["berths", c.berths],
    ["structures", c.structures],
    ["areas", c.dynamic_areas],
    ["land", c.land_resources],
  ];
  const shown = parts.filter(([, n]) => n > 0);
  return (shown.length > 0 ? shown : parts.slice(0, 1)).map(([k, n]) => t(`harbour.edit.gen.families.${k}`, { count: n })).join(", ");
}

export function GeneratorPanel(props: {
  api: Api;
  marinaId: string;
  mapId: string;
  draft: MapDraft;
  preview: GenerateResult | undefined;
  onPreview: (r: GenerateResult | undefined) => void;
  onApply: (r: GenerateResult) => void;
  /** The outline drawn on the map, and whether drawing is on. */
  drawn: readonly { x: number; y: number }[];
  drawing: boolean;
  onDrawing: (on: boolean) => void;
  onClearDrawn: () => void;
}) {
  const { t, i18n } = useTranslation();
  const decimal = i18n.language === "it" ? "," : ".";
  const generate = useGenerate(props.api, props.marinaId, props.mapId);
  const [kind, setKind] = useState<Kind>("pier");
  const [errors, setErrors] = useState<Partial<Record<keyof Form, string>>>({});
  const [f, setF] = useState<Form>(EMPTY_FORM);
  const set = <K extends keyof Form>(k: K, v: Form[K]) => {
    setF((cur) => ({ ...cur, [k]: v }));
    props.onPreview(undefined);
  };
  const structures = props.draft.structures.filter((s) => s.id !== undefined || s.key !== undefined);
  const options = (kinds: string[]) =>
    structures.filter((s) => kinds.includes(s.kind)).map((s) => ({ value: s.id ?? s.key ?? "", label: `${s.code} (${t(`harbour.edit.kinds.${s.kind}`)})` }));

  const submit = (e: FormEvent) => {
    e.preventDefault();
    setErrors({});
    props.onDrawing(false);
    const generator = generatorOf(kind, f, freshPrefix(props.draft, "g"), props.drawn);
    generate.mutate(
      { generator, draft: props.draft },
      {
        onSuccess: (r) => props.onPreview(r),
        onError: (err) =>
          handleProblem(t, err, {
            fields: Object.keys(FIELDS),
            setFieldErrors: (errs) => {
              const out: Partial<Record<keyof Form, string>> = {};
              for (const [k, msg] of Object.entries(errs)) {
                const field = FIELDS[k];
                if (field !== undefined) out[field] = msg;
              }
              setErrors(out);
            },
          }),
      },
    );
  };

  const num = (k: keyof Form, label: string, opts: { scale?: number; max?: number } = {}) => (
    <NumberInput
      label={label}
      value={f[k] as string | number}
      onChange={(v) => set(k, v as never)}
      decimalSeparator={decimal}
      decimalScale={opts.scale ?? 2}
      min={0}
      max={opts.max}
      hideControls
      error={errors[k]}
    />
  );

  const r = props.preview;
  const errorsCount = r?.report?.errors.length ?? 0;
  return (
    <form onSubmit={submit} aria-labelledby="gen-title">
      <Stack gap="xs">
        <Title order={2} size="h4" id="gen-title">
          {t("harbour.edit.gen.title")}
        </Title>
        <Select
          label={t("harbour.edit.gen.kind")}
          value={kind}
          onChange={(v) => {
            const k = GENERATOR_KINDS.find((x) => x === v);
            if (k === undefined) return;
            setKind(k);
            setErrors({});
            props.onPreview(undefined);
          }}
          data={GENERATOR_KINDS.map((k) => ({ value: k, label: t(`harbour.edit.gen.kinds.${k}`) }))}
          allowDeselect={false}
          data-testid="generator-kind"
        />
        {kind === "pier" && (
          <>
            <SimpleGrid cols={2} spacing="xs">
              <TextInput label={t("harbour.edit.gen.code")} value={f.code} onChange={(e) => set("code", e.currentTarget.value)} required error={errors.code} />
              <Select
                label={t("harbour.edit.gen.root")}
                data={options(["quay", "pier", "breakwater", "walkway"])}
                value={f.rootId}
                onChange={(v) => set("rootId", v)}
                clearable
                error={errors.rootId}
              />
              {num("x", t("harbour.edit.gen.x"))}
              {num("y", t("harbour.edit.gen.y"))}
              {num("rotation", t("harbour.edit.gen.rotation"), { scale: 1, max: 359.9 })}
              {num("length", t("harbour.edit.gen.length"))}
              {num("width", t("harbour.edit.gen.width"))}
              {num("perSide", t("harbour.edit.gen.perSide"), { scale: 0 })}
            </SimpleGrid>
            <Group gap="md">
              <Checkbox label={t("harbour.edit.gen.left")} checked={f.left} onChange={(e) => set("left", e.currentTarget.checked)} />
              <Checkbox label={t("harbour.edit.gen.right")} checked={f.right} onChange={(e) => set("right", e.currentTarget.checked)} />
            </Group>
            {errors.left !== undefined && (
              <Text size="sm" c="red.9">
                {errors.left}
              </Text>
            )}
          </>
        )}
        {(kind === "quay_berths" || kind === "linear_area") && (
          <SimpleGrid cols={2} spacing="xs">
            {kind === "linear_area" && (
              <TextInput label={t("harbour.edit.gen.areaCode")} value={f.code} onChange={(e) => set("code", e.currentTarget.value)} required error={errors.code} />
            )}
            <Select
              label={t("harbour.edit.gen.quayId")}
              data={options(["quay", "pier"])}
              value={f.quayId}
              onChange={(v) => set("quayId", v)}
              required
              error={errors.quayId}
            />
            <Select
              label={t("harbour.edit.gen.side")}
              data={[
                { value: "left", label: t("harbour.edit.gen.left") },
                { value: "right", label: t("harbour.edit.gen.right") },
                ...(kind === "linear_area" ? [{ value: "head", label: t("harbour.edit.gen.head") }] : []),
              ]}
              value={f.side}
              onChange={(v) => v !== null && set("side", v)}
              allowDeselect={false}
              error={errors.side}
            />
            {num("from", t("harbour.edit.gen.from"))}
            {num("to", t("harbour.edit.gen.to"))}
            {kind === "quay_berths" && num("perSide", t("harbour.edit.gen.count"), { scale: 0 })}
            {kind === "linear_area" && (
              <>
                <Select
                  label={t("harbour.edit.gen.mode")}
                  data={["stern_to", "alongside"].map((m) => ({ value: m, label: t(`harbour.edit.gen.modes.${m}`) }))}
                  value={f.mode}
                  onChange={(v) => v !== null && set("mode", v)}
                  allowDeselect={false}
                  error={errors.mode}
                />
                {num("cell", t("harbour.edit.gen.cell"))}
                {num("margin", t("harbour.edit.gen.margin"))}
                {num("maxLoa", t("harbour.edit.gen.maxLoa"))}
                {num("maxBeam", t("harbour.edit.gen.maxBeam"))}
              </>
            )}
          </SimpleGrid>
        )}
        {(kind === "buoy_field" || kind === "surface_area") && (
          <>
            <Text size="sm" fw={600}>
              {props.drawn.length >= 3 ? t("harbour.edit.gen.outlineDrawn", { count: props.drawn.length }) : t("harbour.edit.gen.outline")}
            </Text>
            <Group gap="xs">
              <Button size="compact-sm" variant={props.drawing ? "filled" : "default"} onClick={() => props.onDrawing(!props.drawing)} aria-pressed={props.drawing}>
                {props.drawing ? t("harbour.edit.gen.drawStop") : t("harbour.edit.gen.draw")}
              </Button>
              {props.drawn.length > 0 && (
                <Button size="compact-sm" variant="subtle" color="red.9" onClick={props.onClearDrawn}>
                  {t("harbour.edit.gen.drawClear")}
                </Button>
              )}
            </Group>
            {props.drawing && (
              <Text size="xs" c="gray.7" role="status">
                {t("harbour.edit.gen.drawHint")}
              </Text>
            )}
            <SimpleGrid cols={2} spacing="xs">
              {kind === "surface_area" && (
                <TextInput label={t("harbour.edit.gen.areaCode")} value={f.code} onChange={(e) => set("code", e.currentTarget.value)} required error={errors.code} />
              )}
              {num("outX", t("harbour.edit.gen.outX"))}
              {num("outY", t("harbour.edit.gen.outY"))}
              {num("outW", t("harbour.edit.gen.outW"))}
              {num("outH", t("harbour.edit.gen.outH"))}
              {kind === "buoy_field" ? (
                <>
                  {num("swing", t("harbour.edit.gen.swing"))}
                  {num("spacing", t("harbour.edit.gen.spacing"))}
                  <Select
                    label={t("harbour.edit.gen.layout")}
                    data={["grid", "staggered"].map((m) => ({ value: m, label: t(`harbour.edit.gen.layouts.${m}`) }))}
                    value={f.layout}
                    onChange={(v) => v !== null && set("layout", v)}
                    allowDeselect={false}
                    error={errors.layout}
                  />
                  {num("maxLoa", t("harbour.edit.gen.maxLoa"))}
                </>
              ) : (
                <>
                  {num("cell", t("harbour.edit.gen.cell"))}
                  {num("margin", t("harbour.edit.gen.margin"))}
                  {num("maxLoa", t("harbour.edit.gen.maxLoa"))}
                  {num("maxHeight", t("harbour.edit.gen.maxHeight"))}
                  <Select
                    label={t("harbour.edit.gen.gridRotation")}
                    data={["0", "900", "1800", "2700"].map((d) => ({ value: d, label: `${Number(d) / 10}°` }))}
                    value={f.gridRotation}
                    onChange={(v) => v !== null && set("gridRotation", v)}
                    allowDeselect={false}
                    error={errors.gridRotation}
                  />
                </>
              )}
            </SimpleGrid>
          </>
        )}
        {kind === "land_grid" && (
          <SimpleGrid cols={2} spacing="xs">
            <Select
              label={t("harbour.edit.gen.landKind")}
              data={LAND_KINDS.map((k) => ({ value: k, label: t(`harbour.edit.gen.landKinds.${k}`) }))}
              value={f.landKind}
              onChange={(v) => v !== null && set("landKind", v)}
              allowDeselect={false}
              error={errors.landKind}
            />
            {num("rotation", t("harbour.edit.gen.rowDirection"), { scale: 1, max: 359.9 })}
            {num("x", t("harbour.edit.gen.originX"))}
            {num("y", t("harbour.edit.gen.originY"))}
            {num("rows", t("harbour.edit.gen.rows"), { scale: 0 })}
            {num("cols", t("harbour.edit.gen.cols"), { scale: 0 })}
            {num("itemWidth", t("harbour.edit.gen.itemWidth"))}
            {num("itemLength", t("harbour.edit.gen.itemLength"))}
            {num("aisle", t("harbour.edit.gen.aisle"))}
            {num("aisleEvery", t("harbour.edit.gen.aisleEvery"), { scale: 0 })}
          </SimpleGrid>
        )}
        {(kind === "pier" || kind === "quay_berths" || kind === "buoy_field" || kind === "land_grid") && (
          <SimpleGrid cols={2} spacing="xs">
            {(kind === "pier" || kind === "quay_berths") && (
              <>
                {num("berthWidth", t("harbour.edit.gen.berthWidth"))}
                {num("berthLength", t("harbour.edit.gen.berthLength"))}
              </>
            )}
            <Select
              label={t("harbour.edit.gen.scheme")}
              data={(kind === "pier" || kind === "quay_berths" ? ["continuous", "odd_left_even_right", "per_side"] : ["continuous"]).map((sc) => ({
                value: sc,
                label: t(`harbour.edit.gen.schemes.${sc}`),
              }))}
              value={kind === "pier" || kind === "quay_berths" ? f.scheme : "continuous"}
              onChange={(v) => v !== null && set("scheme", v)}
              allowDeselect={false}
              error={errors.scheme}
            />
            <TextInput label={t("harbour.edit.gen.prefix")} value={f.prefix} onChange={(e) => set("prefix", e.currentTarget.value)} error={errors.prefix} />
            {num("start", t("harbour.edit.gen.start"), { scale: 0 })}
          </SimpleGrid>
        )}
        <Group gap="xs">
          <Button type="submit" variant="default" loading={generate.isPending}>
            {t("harbour.edit.gen.preview")}
          </Button>
          <Button disabled={r === undefined || errorsCount > 0} onClick={() => r !== undefined && props.onApply(r)}>
            {t("harbour.edit.gen.apply")}
          </Button>
        </Group>
        {r !== undefined && (
          <Alert color={errorsCount > 0 ? "red" : "blue"} role="status" data-testid="generator-result" title={t("harbour.edit.gen.previewTitle")}>
            <Text size="sm">
              {t("harbour.edit.gen.counts", { list: countsText(t, r.counts) })}
            </Text>
            {errorsCount > 0 && (
              <Text size="sm" c="red.9">
                {t("harbour.edit.gen.blocked", { count: errorsCount })}
              </Text>
            )}
          </Alert>
        )}
      </Stack>
    </form>
  );
}

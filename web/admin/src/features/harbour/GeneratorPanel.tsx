// The generators beside the drawing: a pier with rows of berths along both sides, or a row of
// berths along a quay. "Preview" asks the server for the elements against the draft as it is
// now and shows them dashed on the map with what validation says; "Add to the map" puts them
// into the draft, to be saved with the rest.
import { Alert, Button, Checkbox, Group, NumberInput, SegmentedControl, Select, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useGenerate, type GenerateResult } from "./editApi";
import { freshPrefix, type MapDraft } from "./editing";
import { centimetres } from "./looks";

type Kind = "pier" | "quay_berths";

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
  "generator.side": "side",
  "generator.from_cm": "from",
  "generator.to_cm": "to",
};

function metresOrZero(v: string | number): number {
  return centimetres(v) ?? 0;
}

function intOrZero(v: string | number): number {
  const n = Number(v);
  return Number.isFinite(n) ? Math.round(n) : 0;
}

/** The server's generator record of a filled form. */
export function generatorOf(kind: Kind, f: Form, keyPrefix: string): Record<string, unknown> {
  const numbering = { scheme: f.scheme, prefix: f.prefix, start: intOrZero(f.start) };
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
    rotation_dd: Math.round(Number(f.rotation) * 10) % 3600,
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

export function GeneratorPanel(props: {
  api: Api;
  marinaId: string;
  mapId: string;
  draft: MapDraft;
  preview: GenerateResult | undefined;
  onPreview: (r: GenerateResult | undefined) => void;
  onApply: (r: GenerateResult) => void;
}) {
  const { t, i18n } = useTranslation();
  const decimal = i18n.language === "it" ? "," : ".";
  const generate = useGenerate(props.api, props.marinaId, props.mapId);
  const [kind, setKind] = useState<Kind>("pier");
  const [errors, setErrors] = useState<Partial<Record<keyof Form, string>>>({});
  const [f, setF] = useState<Form>({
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
  });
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
    const generator = generatorOf(kind, f, freshPrefix(props.draft, "g"));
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
        <SegmentedControl
          aria-label={t("harbour.edit.gen.kind")}
          value={kind}
          onChange={(v) => {
            setKind(v === "quay_berths" ? "quay_berths" : "pier");
            props.onPreview(undefined);
          }}
          data={[
            { value: "pier", label: t("harbour.edit.gen.pier") },
            { value: "quay_berths", label: t("harbour.edit.gen.quay") },
          ]}
        />
        {kind === "pier" ? (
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
        ) : (
          <SimpleGrid cols={2} spacing="xs">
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
              ]}
              value={f.side}
              onChange={(v) => v !== null && set("side", v)}
              allowDeselect={false}
              error={errors.side}
            />
            {num("from", t("harbour.edit.gen.from"))}
            {num("to", t("harbour.edit.gen.to"))}
            {num("perSide", t("harbour.edit.gen.count"), { scale: 0 })}
          </SimpleGrid>
        )}
        <SimpleGrid cols={2} spacing="xs">
          {num("berthWidth", t("harbour.edit.gen.berthWidth"))}
          {num("berthLength", t("harbour.edit.gen.berthLength"))}
          <Select
            label={t("harbour.edit.gen.scheme")}
            data={["continuous", "odd_left_even_right", "per_side"].map((s) => ({ value: s, label: t(`harbour.edit.gen.schemes.${s}`) }))}
            value={f.scheme}
            onChange={(v) => v !== null && set("scheme", v)}
            allowDeselect={false}
            error={errors.scheme}
          />
          <TextInput label={t("harbour.edit.gen.prefix")} value={f.prefix} onChange={(e) => set("prefix", e.currentTarget.value)} error={errors.prefix} />
          {num("start", t("harbour.edit.gen.start"), { scale: 0 })}
        </SimpleGrid>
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
              {t("harbour.edit.gen.counts", { berths: r.counts.berths, structures: r.counts.structures })}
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

// Berths from a CSV file, placed by the server along the map's piers and quays: a dry run first,
// with its report line by line, then the import itself at the version the drawing shows. And
// the map's export, as the server writes it.
import { Anchor, Button, Checkbox, FileInput, Group, List, NumberInput, Select, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { call, ifMatch, type Api, type Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { calibrated, type MapDraft } from "./editing";

type Report = Schemas["BerthImportReport"];
type Request = Schemas["BerthImportRequest"];

function useImportBerths(api: Api, marinaId: string, mapId: string) {
  return useMutation({
    mutationFn: (v: { body: Request; version?: number }) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/maps/{mapId}/berth-import", {
          params: { path: { marinaId, mapId }, header: v.version !== undefined ? { "If-Match": ifMatch(v.version) } : {} },
          body: v.body,
        }),
      ),
  });
}

/** Where a plan image lies on a map: at its corner, as wide as the map, until calibrated. */
export function backgroundFor(draft: Pick<MapDraft, "width_cm">, f: Schemas["MapBackgroundFile"]): Schemas["MapBackground"] {
  return {
    file_id: f.file_id,
    content_type: f.content_type,
    width_px: f.width_px,
    height_px: f.height_px,
    origin: { x: 0, y: 0 },
    rotation_dd: 0,
    scale_mcm_per_px: Math.max(1, Math.round((draft.width_cm * 1000) / Math.max(1, f.width_px))),
    opacity_pct: 60,
    visible: true,
  };
}

/**
 * Two points of the plan image tied to where they lie on the map (pixels of the image, metres
 * on the map): the image is scaled, turned and moved so that both land there.
 */
function Calibration(props: { draft: MapDraft; onDraft: (d: MapDraft) => void }) {
  const { t, i18n } = useTranslation();
  const decimal = i18n.language === "it" ? "," : ".";
  const [v, setV] = useState<Record<string, string | number>>({});
  const [bad, setBad] = useState(false);
  const bg = props.draft.background;
  if (bg === null) return null;
  const n = (k: string) => {
    const x = v[k];
    const num = typeof x === "string" ? Number(x.replace(",", ".")) : x;
    return num === undefined || !Number.isFinite(num) ? undefined : num;
  };
  const field = (k: string, label: string) => (
    <NumberInput key={k} label={label} value={v[k] ?? ""} onChange={(x) => setV((cur) => ({ ...cur, [k]: x }))} decimalSeparator={decimal} decimalScale={2} hideControls />
  );
  const apply = () => {
    const tie = (i: number) => {
      const [px, py, mx, my] = [n(`px${i}`), n(`py${i}`), n(`mx${i}`), n(`my${i}`)];
      if (px === undefined || py === undefined || mx === undefined || my === undefined) return undefined;
      return { px: { x: px, y: py }, at: { x: Math.round(mx * 100), y: Math.round(my * 100) } };
    };
    const a = tie(1);
    const b = tie(2);
    const c = a !== undefined && b !== undefined ? calibrated(bg, a, b) : undefined;
    setBad(c === undefined);
    if (c === undefined) return;
    props.onDraft({ ...props.draft, background: c });
    notifications.show({ color: "blue", message: t("harbour.edit.files.calibrated") });
  };
  return (
    <Stack gap={4} data-testid="calibration">
      <Text size="sm" fw={600}>
        {t("harbour.edit.files.calibrate")}
      </Text>
      <Text size="xs" c="gray.7">
        {t("harbour.edit.files.calibrateHint", { w: bg.width_px, h: bg.height_px })}
      </Text>
      {[1, 2].map((i) => (
        <SimpleGrid key={i} cols={4} spacing={4}>
          {field(`px${i}`, t("harbour.edit.files.imageX", { n: i }))}
          {field(`py${i}`, t("harbour.edit.files.imageY", { n: i }))}
          {field(`mx${i}`, t("harbour.edit.files.mapX", { n: i }))}
          {field(`my${i}`, t("harbour.edit.files.mapY", { n: i }))}
        </SimpleGrid>
      ))}
      {bad && (
        <Text size="sm" c="red.9" role="alert">
          {t("harbour.edit.files.calibrateBad")}
        </Text>
      )}
      <Group>
        <Button size="compact-sm" variant="default" onClick={apply}>
          {t("harbour.edit.files.calibrateApply")}
        </Button>
      </Group>
    </Stack>
  );
}

/** The plan image and the concession's outline, which join the drawing and are saved with it. */
function DrawingFiles(props: { api: Api; marinaId: string; mapId: string; draft: MapDraft; onDraft: (d: MapDraft) => void }) {
  const { t } = useTranslation();
  const { api, marinaId, mapId, draft } = props;
  const upload = useMutation({
    mutationFn: (file: File) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/maps/{mapId}/background", {
          params: { path: { marinaId, mapId } },
          body: file as never,
          bodySerializer: (b: unknown) => b as BodyInit,
          headers: { "Content-Type": file.type },
        }),
      ),
  });
  const outline = useMutation({
    mutationFn: (geojson: unknown) =>
      call(
        api.POST("/api/admin/v1/marinas/{marinaId}/maps/{mapId}/concession/geojson", {
          params: { path: { marinaId, mapId } },
          body: { geojson, ...(draft.georef !== null ? { georef: draft.georef } : {}) },
        }),
      ),
  });
  return (
    <Stack gap="xs">
      <Title order={2} size="h4">
        {t("harbour.edit.files.title")}
      </Title>
      <FileInput
        label={t("harbour.edit.files.background")}
        accept="image/png,image/jpeg,image/svg+xml"
        value={null}
        onChange={(f) =>
          f !== null &&
          void upload.mutateAsync(f).then(
            (r) => {
              props.onDraft({ ...props.draft, background: backgroundFor(props.draft, r) });
              notifications.show({ color: "blue", message: t("harbour.edit.files.backgroundDone") });
            },
            (err: unknown) => handleProblem(t, err),
          )
        }
        disabled={upload.isPending}
      />
      {draft.background !== null && (
        <Group gap="xs">
          <Checkbox
            label={t("harbour.edit.files.showBackground")}
            checked={draft.background.visible}
            onChange={(e) => props.onDraft({ ...draft, background: { ...draft.background!, visible: e.currentTarget.checked } })}
          />
          <Button size="compact-sm" variant="subtle" color="red.9" onClick={() => props.onDraft({ ...draft, background: null })}>
            {t("harbour.edit.files.removeBackground")}
          </Button>
        </Group>
      )}
      <Calibration draft={draft} onDraft={props.onDraft} />
      <FileInput
        label={t("harbour.edit.files.concession")}
        accept=".geojson,.json,application/geo+json,application/json"
        value={null}
        onChange={(f) =>
          f !== null &&
          void f.text().then((text) => {
            let json: unknown;
            try {
              json = JSON.parse(text);
            } catch {
              notifications.show({ color: "red", message: t("harbour.edit.files.notJson") });
              return;
            }
            outline.mutateAsync(json).then(
              (r) => {
                props.onDraft({ ...props.draft, concession_outline: r.outline });
                notifications.show({ color: "blue", message: t("harbour.edit.files.concessionDone", { count: r.outline.length }) });
              },
              (err: unknown) => handleProblem(t, err),
            );
          })
        }
        disabled={outline.isPending}
      />
    </Stack>
  );
}

export function ImportPanel(props: {
  api: Api;
  marinaId: string;
  mapId: string;
  version: number;
  dirty: boolean;
  onImported: () => void;
  draft: MapDraft;
  onDraft: (d: MapDraft) => void;
}) {
  const { t } = useTranslation();
  const run = useImportBerths(props.api, props.marinaId, props.mapId);
  const [file, setFile] = useState<File | null>(null);
  const [text, setText] = useState<string | undefined>(undefined);
  const [delimiter, setDelimiter] = useState<"comma" | "semicolon" | "tab">("semicolon");
  const [header, setHeader] = useState(true);
  const [units, setUnits] = useState<"m" | "cm">("m");
  const [start, setStart] = useState<"after_existing" | "root">("after_existing");
  const [policy, setPolicy] = useState<"alternate" | "column" | "left" | "right">("alternate");
  const [report, setReport] = useState<Report | undefined>(undefined);

  const body = (dryRun: boolean): Request => ({
    csv: text ?? "",
    delimiter,
    has_header: header,
    units,
    mapping: { code: 0, pier: 1, length: 2, width: 3, ...(policy === "column" ? { side: 4 } : {}) },
    placement: { start, side_policy: policy },
    dry_run: dryRun,
  });
  const dryRun = () =>
    run.mutate({ body: body(true) }, { onSuccess: setReport, onError: (err) => handleProblem(t, err) });
  const apply = () =>
    run.mutate(
      { body: body(false), version: props.version },
      {
        onSuccess: (r) => {
          setReport(undefined);
          setFile(null);
          setText(undefined);
          notifications.show({ color: "green", message: t("harbour.edit.csv.done", { count: r.planned.length }) });
          props.onImported();
        },
        onError: (err) => handleProblem(t, err, { onReload: props.onImported }),
      },
    );
  const exportUrl = (format: "json" | "geojson") =>
    `/api/admin/v1/marinas/${encodeURIComponent(props.marinaId)}/maps/${encodeURIComponent(props.mapId)}/export?format=${format}`;

  return (
    <Stack gap="sm">
      <Title order={2} size="h4">
        {t("harbour.edit.csv.title")}
      </Title>
      <Text size="sm" c="gray.7">
        {t(policy === "column" ? "harbour.edit.csv.columnsSide" : "harbour.edit.csv.columns")}
      </Text>
      <FileInput
        label={t("harbour.edit.csv.file")}
        accept=".csv,text/csv,text/plain"
        value={file}
        clearable
        clearButtonProps={{ "aria-label": t("harbour.edit.csv.clear") }}
        onChange={(f) => {
          setFile(f);
          setReport(undefined);
          setText(undefined);
          if (f !== null) void f.text().then(setText);
        }}
      />
      <SimpleGrid cols={2} spacing="xs">
        <Select
          label={t("harbour.edit.csv.delimiter")}
          data={(["semicolon", "comma", "tab"] as const).map((d) => ({ value: d, label: t(`harbour.edit.csv.delimiters.${d}`) }))}
          value={delimiter}
          onChange={(v) => v !== null && setDelimiter(v as typeof delimiter)}
          allowDeselect={false}
        />
        <Select
          label={t("harbour.edit.csv.units")}
          data={[
            { value: "m", label: t("harbour.edit.csv.metres") },
            { value: "cm", label: t("harbour.edit.csv.centimetres") },
          ]}
          value={units}
          onChange={(v) => v !== null && setUnits(v as typeof units)}
          allowDeselect={false}
        />
        <Select
          label={t("harbour.edit.csv.start")}
          data={(["after_existing", "root"] as const).map((s) => ({ value: s, label: t(`harbour.edit.csv.starts.${s}`) }))}
          value={start}
          onChange={(v) => v !== null && setStart(v as typeof start)}
          allowDeselect={false}
        />
        <Select
          label={t("harbour.edit.csv.policy")}
          data={(["alternate", "column", "left", "right"] as const).map((s) => ({ value: s, label: t(`harbour.edit.csv.policies.${s}`) }))}
          value={policy}
          onChange={(v) => v !== null && setPolicy(v as typeof policy)}
          allowDeselect={false}
        />
      </SimpleGrid>
      <Checkbox label={t("harbour.edit.csv.header")} checked={header} onChange={(e) => setHeader(e.currentTarget.checked)} />
      <Group gap="xs">
        <Button variant="default" disabled={text === undefined} loading={run.isPending && report === undefined} onClick={dryRun}>
          {t("harbour.edit.csv.check")}
        </Button>
        <Button disabled={report === undefined || report.valid === 0 || props.dirty} loading={run.isPending && report !== undefined} onClick={apply}>
          {t("harbour.edit.csv.apply", { count: report?.valid ?? 0 })}
        </Button>
      </Group>
      {props.dirty && report !== undefined && (
        <Text size="sm" c="red.9">
          {t("harbour.edit.csv.saveFirst")}
        </Text>
      )}
      {report !== undefined && (
        <Stack gap={4} data-testid="csv-report" role="status">
          <Text size="sm" fw={600}>
            {t("harbour.edit.csv.summary", { total: report.rows_total, valid: report.valid, rejected: report.rejected.length, duplicates: report.duplicates.length })}
          </Text>
          {(report.rejected.length > 0 || report.duplicates.length > 0) && (
            <List size="sm" spacing={2}>
              {report.rejected.map((r) => (
                <List.Item key={`r${r.row}`}>
                  {t("harbour.edit.csv.row", { row: r.row })}{" "}
                  {r.errors.map((e) => `${t(`harbour.edit.csv.fields.${e.field}`, { defaultValue: e.field })}: ${t(`harbour.edit.csv.codes.${e.code}`, { defaultValue: e.code })}`).join("; ")}
                </List.Item>
              ))}
              {report.duplicates.map((d) => (
                <List.Item key={`d${d.row}`}>
                  {t("harbour.edit.csv.row", { row: d.row })} {t(`harbour.edit.csv.dup.${d.reason}`, { code: d.code })}
                </List.Item>
              ))}
            </List>
          )}
          {report.planned.length > 0 && (
            <Table.ScrollContainer minWidth={260} mah={200}>
              <Table withTableBorder verticalSpacing={2} aria-label={t("harbour.edit.csv.planned")}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th scope="col">{t("harbour.edit.csv.rowHead")}</Table.Th>
                    <Table.Th scope="col">{t("harbour.edit.fields.code")}</Table.Th>
                    <Table.Th scope="col">{t("harbour.edit.fields.structure")}</Table.Th>
                    <Table.Th scope="col">{t("harbour.edit.csv.side")}</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {report.planned.map((p) => (
                    <Table.Tr key={p.row}>
                      <Table.Td>{p.row}</Table.Td>
                      <Table.Td>{p.code}</Table.Td>
                      <Table.Td>{p.pier}</Table.Td>
                      <Table.Td>{t(`harbour.edit.csv.sides.${p.side}`, { defaultValue: p.side })}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </Table.ScrollContainer>
          )}
        </Stack>
      )}
      <DrawingFiles api={props.api} marinaId={props.marinaId} mapId={props.mapId} draft={props.draft} onDraft={props.onDraft} />
      <Title order={2} size="h4" mt="sm">
        {t("harbour.edit.export.title")}
      </Title>
      <Group gap="md">
        <Anchor href={exportUrl("json")} download>
          {t("harbour.edit.export.json")}
        </Anchor>
        <Anchor href={exportUrl("geojson")} download>
          {t("harbour.edit.export.geojson")}
        </Anchor>
      </Group>
    </Stack>
  );
}

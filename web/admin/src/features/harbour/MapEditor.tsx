// The harbour master's drawing board for one map: a working copy of the whole document, changed
// on the picture (drag, arrow keys) and in the element's fields, checked by the server's
// validation before it is saved with If-Match. What validation finds is listed and marked on
// the elements it names; a refused save shows the same.
import { Alert, Badge, Button, Grid, Group, MultiSelect, Paper, ScrollArea, Select, Stack, Tabs, Text, TextInput, Title, UnstyledButton } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconCheck, IconDeviceFloppy, IconPlus, IconTrash, IconX } from "@tabler/icons-react";
import { useEffect, useMemo, useState } from "react";
import { Field } from "./MeasureField";
import { useTranslation } from "react-i18next";
import { ApiProblem } from "@vorlo/shared/api/problem";
import type { Api } from "@vorlo/shared/api/client";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { MapDocument } from "./api";
import { useSaveMap, useValidateMap, type GenerateResult } from "./editApi";
import {
  appendElements,
  codeOfRef,
  draftOf,
  issuesByRef,
  inUseIssues,
  issuesOfProblem,
  kindOfRef,
  moveElement,
  newBerth,
  newPedestal,
  newPier,
  normaliseRotation,
  outlinesOf,
  refOf,
  addOutline,
  removeElement,
  updateArea,
  updateBerth,
  updateLand,
  updatePedestal,
  updateStructure,
  type OutlineFamily,
  type EditRef,
  type MapDraft,
  type MapIssue,
} from "./editing";
import { EditorCanvas } from "./EditorCanvas";
import { GeneratorPanel } from "./GeneratorPanel";
import { useBerthGroups } from "./settingsApi";
import { ImportPanel } from "./ImportPanel";
import { GeorefPanel, geoRowsOf, type GeoRow } from "./GeorefPanel";
import { outlineName, OutlinePanel, VertexFields } from "./OutlinePanel";

const SHOWN_WARNINGS = 30;

function Properties({ draft, selected, onChange, groups }: { draft: MapDraft; selected: EditRef; onChange: (d: MapDraft) => void; groups: { value: string; label: string }[] }) {
  const { t } = useTranslation();
  if (selected.kind === "outline") return <VertexFields key={selected.ref} draft={draft} selected={selected} onChange={onChange} />;
  if (selected.kind === "area") {
    const a = draft.dynamic_areas.find((x) => refOf(x) === selected.ref);
    if (a === undefined) return null;
    const up = (patch: Parameters<typeof updateArea>[2]) => onChange(updateArea(draft, selected.ref, patch));
    return (
      <Stack gap="xs" data-testid="element-fields">
        <TextInput label={t("harbour.edit.fields.code")} value={a.code} onChange={(e) => up({ code: e.currentTarget.value })} />
        {a.outline !== undefined ? (
          <VertexFields key={selected.ref} draft={draft} selected={selected} onChange={onChange} />
        ) : (
          <>
            <Text size="xs" c="gray.7">
              {t("harbour.edit.bandHint")}
            </Text>
            <Group grow gap="xs">
              <Field label={t("harbour.edit.fields.from")} unit="m" value={a.from_cm ?? 0} onCommit={(v) => v >= 0 && up({ from_cm: v })} />
              <Field label={t("harbour.edit.fields.to")} unit="m" value={a.to_cm ?? 0} onCommit={(v) => v >= 0 && up({ to_cm: v })} />
            </Group>
          </>
        )}
        <MultiSelect label={t("harbour.edit.fields.groups")} data={groups} value={a.group_ids} onChange={(v) => up({ group_ids: v })} searchable clearable />
      </Stack>
    );
  }
  if (selected.kind === "land") {
    const l = draft.land_resources.find((x) => refOf(x) === selected.ref);
    if (l === undefined) return null;
    const up = (patch: Parameters<typeof updateLand>[2]) => onChange(updateLand(draft, selected.ref, patch));
    return (
      <Stack gap="xs" data-testid="element-fields">
        <TextInput label={t("harbour.edit.fields.code")} value={l.code} onChange={(e) => up({ code: e.currentTarget.value })} />
        <Text size="sm">{t(`harbour.edit.landKinds.${l.kind}`, { defaultValue: l.kind })}</Text>
        <Group grow gap="xs">
          <Field label={t("harbour.edit.fields.x")} unit="m" value={l.anchor.x} onCommit={(x) => up({ anchor: { ...l.anchor, x } })} />
          <Field label={t("harbour.edit.fields.y")} unit="m" value={l.anchor.y} onCommit={(y) => up({ anchor: { ...l.anchor, y } })} />
        </Group>
        <Group grow gap="xs">
          <Field label={t("harbour.edit.fields.length")} unit="m" value={l.length_cm} onCommit={(v) => v > 0 && up({ length_cm: v })} />
          <Field label={t("harbour.edit.fields.width")} unit="m" value={l.width_cm} onCommit={(v) => v > 0 && up({ width_cm: v })} />
        </Group>
        <Field label={t("harbour.edit.fields.rotation")} unit="deg" value={l.rotation_dd} onCommit={(v) => up({ rotation_dd: normaliseRotation(v) })} />
        <MultiSelect label={t("harbour.edit.fields.groups")} data={groups} value={l.group_ids} onChange={(v) => up({ group_ids: v })} searchable clearable />
      </Stack>
    );
  }
  if (selected.kind === "pedestal") {
    const pd = draft.pedestals.find((x) => refOf(x) === selected.ref);
    if (pd === undefined) return null;
    const up = (patch: Parameters<typeof updatePedestal>[2]) => onChange(updatePedestal(draft, selected.ref, patch));
    return (
      <Stack gap="xs" data-testid="element-fields">
        <TextInput label={t("harbour.edit.fields.code")} value={pd.code} onChange={(e) => up({ code: e.currentTarget.value })} />
        <Group grow gap="xs">
          <Field label={t("harbour.edit.fields.x")} unit="m" value={pd.position.x} onCommit={(x) => up({ position: { ...pd.position, x } })} />
          <Field label={t("harbour.edit.fields.y")} unit="m" value={pd.position.y} onCommit={(y) => up({ position: { ...pd.position, y } })} />
        </Group>
      </Stack>
    );
  }
  if (selected.kind === "berth") {
    const b = draft.berths.find((x) => refOf(x) === selected.ref);
    if (b === undefined) return null;
    const up = (patch: Parameters<typeof updateBerth>[2]) => onChange(updateBerth(draft, selected.ref, patch));
    return (
      <Stack gap="xs" data-testid="element-fields">
        <TextInput label={t("harbour.edit.fields.code")} value={b.code} onChange={(e) => up({ code: e.currentTarget.value })} />
        <Group grow gap="xs">
          <Field label={t("harbour.edit.fields.x")} unit="m" value={b.anchor.x} onCommit={(x) => up({ anchor: { ...b.anchor, x } })} />
          <Field label={t("harbour.edit.fields.y")} unit="m" value={b.anchor.y} onCommit={(y) => up({ anchor: { ...b.anchor, y } })} />
        </Group>
        <Group grow gap="xs">
          <Field label={t("harbour.edit.fields.length")} unit="m" value={b.length_cm} onCommit={(v) => v > 0 && up({ length_cm: v })} />
          <Field label={t("harbour.edit.fields.width")} unit="m" value={b.width_cm} onCommit={(v) => v > 0 && up({ width_cm: v })} />
        </Group>
        <Field label={t("harbour.edit.fields.rotation")} unit="deg" value={b.rotation_dd} onCommit={(v) => up({ rotation_dd: normaliseRotation(v) })} />
        <Select
          label={t("harbour.edit.fields.structure")}
          data={draft.structures.map((s) => ({ value: refOf(s), label: s.code }))}
          value={b.structure_id ?? null}
          onChange={(v) => up({ structure_id: v ?? undefined })}
          clearable
          searchable
        />
        <MultiSelect label={t("harbour.edit.fields.groups")} data={groups} value={b.group_ids} onChange={(v) => up({ group_ids: v })} searchable clearable />
      </Stack>
    );
  }
  const s = draft.structures.find((x) => refOf(x) === selected.ref);
  if (s === undefined) return null;
  const up = (patch: Parameters<typeof updateStructure>[2]) => onChange(updateStructure(draft, selected.ref, patch));
  return (
    <Stack gap="xs" data-testid="element-fields">
      <TextInput label={t("harbour.edit.fields.code")} value={s.code} onChange={(e) => up({ code: e.currentTarget.value })} />
      <Text size="sm">{t(`harbour.edit.kinds.${s.kind}`)}</Text>
      {s.points !== undefined && s.points.length >= 2 && (
        <>
          <Group grow gap="xs">
            <Field label={t("harbour.edit.fields.x")} unit="m" value={s.points[0]!.x} onCommit={(x) => up({ points: s.points!.map((p, i) => (i === 0 ? { ...p, x } : p)) })} />
            <Field label={t("harbour.edit.fields.y")} unit="m" value={s.points[0]!.y} onCommit={(y) => up({ points: s.points!.map((p, i) => (i === 0 ? { ...p, y } : p)) })} />
          </Group>
          <Group grow gap="xs">
            <Field
              label={t("harbour.edit.fields.endX")}
              unit="m"
              value={s.points[s.points.length - 1]!.x}
              onCommit={(x) => up({ points: s.points!.map((p, i, a) => (i === a.length - 1 ? { ...p, x } : p)) })}
            />
            <Field
              label={t("harbour.edit.fields.endY")}
              unit="m"
              value={s.points[s.points.length - 1]!.y}
              onCommit={(y) => up({ points: s.points!.map((p, i, a) => (i === a.length - 1 ? { ...p, y } : p)) })}
            />
          </Group>
        </>
      )}
      {s.width_cm !== undefined && <Field label={t("harbour.edit.fields.width")} unit="m" value={s.width_cm} onCommit={(v) => v > 0 && up({ width_cm: v })} />}
    </Stack>
  );
}

/** The map's own frame: its names, its size and the grid the drawing snaps to. */
function MapFrame({ draft, onChange }: { draft: MapDraft; onChange: (d: MapDraft) => void }) {
  const { t } = useTranslation();
  return (
    <Stack gap="xs" data-testid="map-frame" component="section" aria-labelledby="he-frame">
      <Title order={2} size="h5" id="he-frame">
        {t("harbour.edit.frame.title")}
      </Title>
      <Group grow gap="xs" align="flex-start">
        <TextInput
          label={t("harbour.edit.frame.nameIt")}
          value={draft.name.it}
          onChange={(e) => onChange({ ...draft, name: { ...draft.name, it: e.currentTarget.value } })}
          error={draft.name.it.trim() === "" ? t("fieldErrors.required") : undefined}
        />
        <TextInput
          label={t("harbour.edit.frame.nameEn")}
          value={draft.name.en ?? ""}
          onChange={(e) => {
            const en = e.currentTarget.value;
            onChange({ ...draft, name: en === "" ? { it: draft.name.it } : { it: draft.name.it, en } });
          }}
        />
      </Group>
      <Group grow gap="xs">
        <Field label={t("harbour.edit.frame.width")} unit="m" value={draft.width_cm} onCommit={(v) => v > 0 && onChange({ ...draft, width_cm: v })} />
        <Field label={t("harbour.edit.frame.height")} unit="m" value={draft.height_cm} onCommit={(v) => v > 0 && onChange({ ...draft, height_cm: v })} />
      </Group>
      <Field label={t("harbour.edit.frame.grid")} unit="m" value={draft.grid_cm} onCommit={(v) => v >= 0 && onChange({ ...draft, grid_cm: v })} />
    </Stack>
  );
}

function IssueList(props: { draft: MapDraft; issues: MapIssue[]; onSelect: (r: EditRef) => void }) {
  const { t } = useTranslation();
  const errors = props.issues.filter((i) => i.severity === "error");
  const warnings = props.issues.filter((i) => i.severity !== "error");
  const item = (i: MapIssue, n: number) => (
    <li key={`${i.code}-${n}`} data-severity={i.severity}>
      <Text size="sm" c={i.severity === "error" ? "red.9" : undefined} span>
        {t(`harbour.edit.issues.${i.code}`, { defaultValue: i.code })}
      </Text>{" "}
      {i.refs.map((r) => {
        const kind = kindOfRef(props.draft, r);
        const code = codeOfRef(props.draft, r) ?? r;
        return kind !== undefined ? (
          <UnstyledButton key={r} onClick={() => props.onSelect({ kind, ref: r })} className="he-ref" mr={4}>
            <Badge variant="outline" color={i.severity === "error" ? "red.9" : "dark"} style={{ cursor: "pointer", textTransform: "none" }}>
              {code}
            </Badge>
          </UnstyledButton>
        ) : (
          <Badge key={r} variant="light" color="gray.8" mr={4} style={{ textTransform: "none" }}>
            {code}
          </Badge>
        );
      })}
    </li>
  );
  return (
    <Stack gap={4} data-testid="map-issues">
      <Text size="sm" fw={600} role="status">
        {errors.length === 0 ? t("harbour.edit.noErrors", { count: warnings.length }) : t("harbour.edit.errorsFound", { count: errors.length, warnings: warnings.length })}
      </Text>
      <ScrollArea.Autosize mah={260}>
        <ul className="he-issues">
          {errors.map(item)}
          {warnings.slice(0, SHOWN_WARNINGS).map((i, n) => item(i, n + errors.length))}
        </ul>
        {warnings.length > SHOWN_WARNINGS && (
          <Text size="xs" c="gray.7">
            {t("harbour.edit.moreWarnings", { count: warnings.length - SHOWN_WARNINGS })}
          </Text>
        )}
      </ScrollArea.Autosize>
    </Stack>
  );
}

export function MapEditor(props: {
  api: Api;
  marinaId: string;
  doc: MapDocument;
  mapName: string;
  onClose: () => void;
  onReload: () => void;
  /** The maps' own tools (new, order, removal), shown above the drawing. */
  maps?: React.ReactNode;
}) {
  const { t } = useTranslation();
  const { api, marinaId, doc } = props;
  const [draft, setDraftState] = useState<MapDraft>(() => draftOf(doc));
  const [version, setVersion] = useState(doc.version);
  const [dirty, setDirty] = useState(false);
  const [selected, setSelected] = useState<EditRef | undefined>(undefined);
  const [issues, setIssues] = useState<MapIssue[] | undefined>(undefined);
  const [preview, setPreview] = useState<GenerateResult | undefined>(undefined);
  const [tab, setTab] = useState<string>("element");
  const [leaving, setLeaving] = useState(false);
  // An outline drawn on the map for the generators that fill one (a buoy field, a surface area).
  const [drawing, setDrawing] = useState(false);
  const [drawn, setDrawn] = useState<{ x: number; y: number }[]>([]);
  // A map outline drawn by hand, and the family it joins when it is closed.
  const [sketching, setSketching] = useState(false);
  const [sketch, setSketch] = useState<{ x: number; y: number }[]>([]);
  const [family, setFamily] = useState<OutlineFamily>("water");
  // The georeference's three points as they are being typed, and the one a click on the map places.
  const { i18n: lang } = useTranslation();
  const [geoRows, setGeoRows] = useState<GeoRow[]>(() => geoRowsOf(draftOf(doc), lang.language));
  const [picking, setPicking] = useState<number | undefined>(undefined);
  const save = useSaveMap(api, marinaId, doc.id);
  const groups = useBerthGroups(api, marinaId);
  const { i18n } = useTranslation();
  const groupOptions = useMemo(
    () => (groups.data?.items ?? []).map((g) => ({ value: g.id, label: `${g.code} · ${i18n.language === "en" && g.name.en ? g.name.en : g.name.it}` })),
    [groups.data, i18n.language],
  );
  const validate = useValidateMap(api, marinaId, doc.id);

  // Leaving the page with unsaved changes asks first.
  useEffect(() => {
    if (!dirty) return;
    const onBeforeUnload = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener("beforeunload", onBeforeUnload);
    return () => window.removeEventListener("beforeunload", onBeforeUnload);
  }, [dirty]);

  // A change makes the last check's findings stale: they go, and the next check speaks for the new drawing.
  const setDraft = (d: MapDraft) => {
    setDraftState(d);
    setDirty(true);
    setIssues(undefined);
  };
  const allIssues = useMemo(() => [...(issues ?? []), ...(preview?.report?.errors ?? [])], [issues, preview]);
  const flagged = useMemo(() => issuesByRef(allIssues), [allIssues]);
  const centre = { x: Math.round(draft.width_cm / 2), y: Math.round(draft.height_cm / 2) };
  const select = (r: EditRef | undefined) => {
    setSelected(r);
    if (r !== undefined) setTab("element");
  };

  const runValidate = () =>
    validate.mutate(draft, {
      onSuccess: (r) => {
        setIssues([...r.errors, ...r.warnings]);
        setTab("issues");
      },
      onError: (err) => handleProblem(t, err),
    });
  const runSave = () =>
    save.mutate(
      { version, draft },
      {
        onSuccess: (r) => {
          setDraftState(draftOf(r.document));
          setGeoRows(geoRowsOf(draftOf(r.document), lang.language));
          setVersion(r.document.version);
          setDirty(false);
          setIssues(r.warnings.length > 0 ? r.warnings : undefined);
          setSelected(undefined);
          notifications.show({ color: "green", message: t("harbour.edit.saved", { version: r.document.version }), icon: <IconCheck size={16} /> });
        },
        onError: (err) => {
          const found = err instanceof ApiProblem ? (issuesOfProblem(err.problem) ?? inUseIssues(err.problem)) : undefined;
          if (found !== undefined) {
            setIssues(found);
            setTab("issues");
          }
          handleProblem(t, err, { onReload: props.onReload });
        },
      },
    );

  const selectedOutline = selected?.kind === "outline" ? outlinesOf(draft).find((o) => o.ref === selected.ref) : undefined;
  const selectedCode =
    selectedOutline !== undefined ? outlineName(t, selectedOutline.family, selectedOutline.n) : selected !== undefined ? codeOfRef(draft, selected.ref) : undefined;
  // What a click on the map does: a generator's outline, a map outline, a georeference point.
  const drawingOn =
    tab === "generator" && drawing
      ? { points: drawn, onAdd: (p: { x: number; y: number }) => setDrawn((cur) => [...cur, p]) }
      : tab === "outlines" && sketching
        ? { points: sketch, onAdd: (p: { x: number; y: number }) => setSketch((cur) => [...cur, p]) }
        : tab === "georef" && picking !== undefined
          ? {
              points: [],
              onAdd: (p: { x: number; y: number }) => {
                setGeoRows((rows) => rows.map((r, n) => (n === picking ? { ...r, x: p.x, y: p.y } : r)));
                setPicking(undefined);
              },
            }
          : undefined;
  const marks =
    tab === "georef"
      ? geoRows.flatMap((r, i) => (r.x !== undefined && r.y !== undefined ? [{ x: r.x, y: r.y, label: String(i + 1) }] : []))
      : undefined;
  return (
    <Stack gap="sm">
      <Paper withBorder p="sm" radius="md" component="section" aria-label={t("harbour.edit.toolbar")}>
        {props.maps !== undefined && <div className="he-maps">{props.maps}</div>}
        <Group justify="space-between" gap="xs" wrap="wrap">
          <Group gap="xs" wrap="wrap">
            <Button
              variant="default"
              leftSection={<IconPlus size={16} />}
              onClick={() => {
                const b = newBerth(draft, centre);
                setDraft({ ...draft, berths: [...draft.berths, b] });
                select({ kind: "berth", ref: refOf(b) });
              }}
            >
              {t("harbour.edit.addBerth")}
            </Button>
            <Button
              variant="default"
              leftSection={<IconPlus size={16} />}
              onClick={() => {
                const s = newPier(draft, centre);
                setDraft({ ...draft, structures: [...draft.structures, s] });
                select({ kind: "structure", ref: refOf(s) });
              }}
            >
              {t("harbour.edit.addPier")}
            </Button>
            <Button
              variant="default"
              leftSection={<IconPlus size={16} />}
              onClick={() => {
                const p = newPedestal(draft, centre);
                setDraft({ ...draft, pedestals: [...draft.pedestals, p] });
                select({ kind: "pedestal", ref: refOf(p) });
              }}
            >
              {t("harbour.edit.addPedestal")}
            </Button>
            <Button
              variant="default"
              color="red"
              leftSection={<IconTrash size={16} />}
              disabled={selected === undefined}
              onClick={() => {
                if (selected === undefined) return;
                setDraft(removeElement(draft, selected));
                setSelected(undefined);
              }}
            >
              {selectedCode !== undefined ? t("harbour.edit.removeNamed", { code: selectedCode }) : t("harbour.edit.remove")}
            </Button>
          </Group>
          <Group gap="xs" wrap="wrap">
            {dirty && (
              <Text size="sm" fw={600} role="status">
                {t("harbour.edit.unsaved")}
              </Text>
            )}
            <Button variant="default" onClick={runValidate} loading={validate.isPending}>
              {t("harbour.edit.validate")}
            </Button>
            <Button leftSection={<IconDeviceFloppy size={16} />} onClick={runSave} loading={save.isPending} disabled={!dirty}>
              {t("harbour.edit.save")}
            </Button>
            <Button variant="subtle" color="dark" leftSection={<IconX size={16} />} onClick={() => (dirty ? setLeaving(true) : props.onClose())}>
              {t("harbour.edit.close")}
            </Button>
          </Group>
        </Group>
      </Paper>
      <Grid gap="md">
        <Grid.Col span={{ base: 12, md: 8 }}>
          <EditorCanvas
            draft={draft}
            preview={preview?.elements}
            selected={selected}
            flagged={flagged}
            onSelect={select}
            onMove={(r, dx, dy) => {
              const next = moveElement(draft, r, dx, dy);
              if (next !== draft) setDraft(next);
            }}
            onReshape={setDraft}
            drawing={drawingOn}
            marks={marks}
            label={t("harbour.edit.canvas", { name: props.mapName })}
            backgroundUrl={(fileId) =>
              `/api/admin/v1/marinas/${encodeURIComponent(marinaId)}/maps/${encodeURIComponent(doc.id)}/background/${encodeURIComponent(fileId)}`
            }
          />
        </Grid.Col>
        <Grid.Col span={{ base: 12, md: 4 }}>
          <Paper withBorder p="sm" radius="md">
            <Tabs value={tab} onChange={(v) => v !== null && setTab(v)}>
              <Tabs.List>
                <Tabs.Tab value="element">{t("harbour.edit.tabs.element")}</Tabs.Tab>
                <Tabs.Tab value="generator">{t("harbour.edit.tabs.generator")}</Tabs.Tab>
                <Tabs.Tab value="outlines">{t("harbour.edit.tabs.outlines")}</Tabs.Tab>
                <Tabs.Tab value="georef">{t("harbour.edit.tabs.georef")}</Tabs.Tab>
                <Tabs.Tab value="import">{t("harbour.edit.tabs.import")}</Tabs.Tab>
                <Tabs.Tab value="issues">
                  {t("harbour.edit.tabs.issues")}
                  {issues !== undefined && issues.some((i) => i.severity === "error") ? " •" : ""}
                </Tabs.Tab>
              </Tabs.List>
              <Tabs.Panel value="element" pt="sm">
                {selected !== undefined ? (
                  <Stack gap="xs">
                    <Title order={2} size="h5">
                      {selectedCode}
                    </Title>
                    <Properties draft={draft} selected={selected} onChange={setDraft} groups={groupOptions} />
                  </Stack>
                ) : (
                  <Stack gap="sm">
                    <Text size="sm" c="gray.7">
                      {t("harbour.edit.pick")}
                    </Text>
                    <MapFrame draft={draft} onChange={setDraft} />
                  </Stack>
                )}
              </Tabs.Panel>
              <Tabs.Panel value="generator" pt="sm">
                <GeneratorPanel
                  api={api}
                  marinaId={marinaId}
                  mapId={doc.id}
                  draft={draft}
                  preview={preview}
                  onPreview={setPreview}
                  drawn={drawn}
                  drawing={drawing}
                  onDrawing={setDrawing}
                  onClearDrawn={() => {
                    setDrawn([]);
                    setPreview(undefined);
                  }}
                  onApply={(r) => {
                    setDraft(appendElements(draft, r.elements));
                    setPreview(undefined);
                    setDrawn([]);
                    notifications.show({ color: "blue", message: t("harbour.edit.gen.applied", { count: r.counts.berths + r.counts.structures + r.counts.dynamic_areas + r.counts.land_resources + r.counts.pedestals }) });
                  }}
                />
              </Tabs.Panel>
              <Tabs.Panel value="outlines" pt="sm">
                <OutlinePanel
                  draft={draft}
                  selected={selected}
                  onSelect={select}
                  family={family}
                  onFamily={setFamily}
                  sketch={sketch}
                  sketching={sketching}
                  onSketching={setSketching}
                  onUndo={() => setSketch((cur) => cur.slice(0, -1))}
                  onClose={() => {
                    const r = addOutline(draft, family, sketch);
                    if (r.ref === undefined) return;
                    setDraft(r.draft);
                    setSketch([]);
                    setSketching(false);
                    const o = outlinesOf(r.draft).find((x) => x.ref === r.ref);
                    if (o !== undefined) notifications.show({ color: "blue", message: t("harbour.edit.outline.added", { name: outlineName(t, o.family, o.n) }) });
                    setSelected({ kind: "outline", ref: r.ref });
                  }}
                />
              </Tabs.Panel>
              <Tabs.Panel value="georef" pt="sm">
                <GeorefPanel draft={draft} rows={geoRows} onRows={setGeoRows} picking={picking} onPick={setPicking} onChange={setDraft} />
              </Tabs.Panel>
              <Tabs.Panel value="import" pt="sm">
                <ImportPanel
                  api={api}
                  marinaId={marinaId}
                  mapId={doc.id}
                  version={version}
                  dirty={dirty}
                  onImported={props.onReload}
                  draft={draft}
                  onDraft={setDraft}
                />
              </Tabs.Panel>
              <Tabs.Panel value="issues" pt="sm">
                {issues !== undefined ? (
                  <IssueList draft={draft} issues={issues} onSelect={select} />
                ) : (
                  <Text size="sm" c="gray.7">
                    {t("harbour.edit.notValidated")}
                  </Text>
                )}
              </Tabs.Panel>
            </Tabs>
          </Paper>
          {issues !== undefined && issues.some((i) => i.severity === "error") && tab !== "issues" && (
            <Alert color="red" mt="sm" role="alert">
              {t("harbour.edit.errorsFound", {
                count: issues.filter((i) => i.severity === "error").length,
                warnings: issues.filter((i) => i.severity !== "error").length,
              })}
            </Alert>
          )}
        </Grid.Col>
      </Grid>
      {leaving && (
        <ConfirmDialog
          title={t("harbour.edit.leaveTitle")}
          text={t("harbour.edit.leaveText")}
          confirm={t("harbour.edit.leave")}
          danger
          onConfirm={() => {
            setLeaving(false);
            props.onClose();
          }}
          onClose={() => setLeaving(false)}
        />
      )}
    </Stack>
  );
}

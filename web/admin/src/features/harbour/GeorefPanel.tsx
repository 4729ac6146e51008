// The map's georeference beside the drawing: three points of the map, each picked by a click
// on it (or typed in metres), with the latitude and longitude they lie at. The three go into
// the draft together, once they parse and make a triangle; the map's save stores them.
import { Alert, Button, Group, Paper, Stack, Text, TextInput, Title } from "@mantine/core";
import { IconCrosshair } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { collinear, CONTROL_POINTS, formatDegrees, parseDegrees, type ControlPoint, type MapDraft } from "./editing";
import { Field } from "./MeasureField";

/** A control point as it is being typed: the map point once there is one, the degrees as text. */
export interface GeoRow {
  x?: number;
  y?: number;
  lat: string;
  lon: string;
}

export function geoRowsOf(draft: MapDraft, lang: string): GeoRow[] {
  const shown = (e7: number) => (lang === "it" ? formatDegrees(e7).replace(".", ",") : formatDegrees(e7));
  const pts = draft.georef?.points ?? [];
  return Array.from({ length: CONTROL_POINTS }, (_, i) => {
    const p = pts[i];
    return p === undefined ? { lat: "", lon: "" } : { x: p.x, y: p.y, lat: shown(p.lat_e7), lon: shown(p.lon_e7) };
  });
}

export function GeorefPanel(props: {
  draft: MapDraft;
  rows: GeoRow[];
  onRows: (rows: GeoRow[]) => void;
  picking?: number;
  onPick: (i: number | undefined) => void;
  onChange: (d: MapDraft) => void;
}) {
  const { t } = useTranslation();
  const [checked, setChecked] = useState(false);
  const [message, setMessage] = useState<string | undefined>(undefined);
  const rows = props.rows;
  const set = (i: number, patch: Partial<GeoRow>) => {
    setMessage(undefined);
    props.onRows(rows.map((r, n) => (n === i ? { ...r, ...patch } : r)));
  };
  const parsed = rows.map((r) => ({ lat: parseDegrees(r.lat, 90), lon: parseDegrees(r.lon, 180) }));
  const placed = rows.every((r) => r.x !== undefined && r.y !== undefined);
  const flat = placed && collinear(rows.map((r) => ({ x: r.x!, y: r.y! })));
  const apply = () => {
    setChecked(true);
    if (!placed || flat || parsed.some((p) => p.lat === undefined || p.lon === undefined)) return;
    const points: ControlPoint[] = rows.map((r, i) => ({ x: r.x!, y: r.y!, lat_e7: parsed[i]!.lat!, lon_e7: parsed[i]!.lon! }));
    props.onChange({ ...props.draft, georef: { points } });
    setChecked(false);
    setMessage(t("harbour.edit.geo.changed"));
  };
  return (
    <Stack gap="sm" data-testid="georef">
      <Text size="sm">{t("harbour.edit.geo.intro")}</Text>
      <Text size="sm" fw={600}>
        {props.draft.georef !== null ? t("harbour.edit.geo.current") : t("harbour.edit.geo.none")}
      </Text>
      {rows.map((r, i) => (
        <Paper key={i} withBorder p="xs" radius="sm" role="group" aria-labelledby={`he-geo-${i}`} data-testid="control-point-fields">
          <Group justify="space-between" gap="xs" mb={4}>
            <Title order={3} size="h6" id={`he-geo-${i}`}>
              {t("harbour.edit.geo.point", { n: i + 1 })}
            </Title>
            <Button
              size="compact-xs"
              variant={props.picking === i ? "filled" : "default"}
              leftSection={<IconCrosshair size={14} />}
              aria-pressed={props.picking === i}
              onClick={() => props.onPick(props.picking === i ? undefined : i)}
              aria-label={`${t("harbour.edit.geo.pick")}: ${t("harbour.edit.geo.point", { n: i + 1 })}`}
            >
              {t("harbour.edit.geo.pick")}
            </Button>
          </Group>
          {props.picking === i && (
            <Text size="xs" c="blue.9" role="status" mb={4}>
              {t("harbour.edit.geo.picking", { n: i + 1 })}
            </Text>
          )}
          <Group grow gap="xs">
            <Field label={t("harbour.edit.fields.x")} unit="m" value={r.x ?? 0} onCommit={(x) => set(i, { x, y: r.y ?? 0 })} />
            <Field label={t("harbour.edit.fields.y")} unit="m" value={r.y ?? 0} onCommit={(y) => set(i, { y, x: r.x ?? 0 })} />
          </Group>
          <Group grow gap="xs" align="flex-start" mt={4}>
            <TextInput
              label={t("harbour.edit.geo.lat")}
              value={r.lat}
              onChange={(e) => set(i, { lat: e.currentTarget.value })}
              error={checked && parsed[i]!.lat === undefined ? t("harbour.edit.geo.badLat") : undefined}
              inputMode="decimal"
            />
            <TextInput
              label={t("harbour.edit.geo.lon")}
              value={r.lon}
              onChange={(e) => set(i, { lon: e.currentTarget.value })}
              error={checked && parsed[i]!.lon === undefined ? t("harbour.edit.geo.badLon") : undefined}
              inputMode="decimal"
            />
          </Group>
        </Paper>
      ))}
      {checked && !placed && (
        <Alert color="red" p="xs" role="alert">
          {t("harbour.edit.geo.unplaced")}
        </Alert>
      )}
      {checked && flat && (
        <Alert color="red" p="xs" role="alert">
          {t("harbour.edit.geo.collinear")}
        </Alert>
      )}
      {message !== undefined && (
        <Text size="sm" role="status">
          {message}
        </Text>
      )}
      <Group gap="xs">
        <Button onClick={apply}>{t("harbour.edit.geo.set")}</Button>
        {props.draft.georef !== null && (
          <Button
            variant="default"
            color="red.9"
            onClick={() => {
              props.onChange({ ...props.draft, georef: null });
              setMessage(t("harbour.edit.geo.cleared"));
            }}
          >
            {t("harbour.edit.geo.clear")}
          </Button>
        )}
      </Group>
    </Stack>
  );
}

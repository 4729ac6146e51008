// The map's own outlines beside the drawing: the water and land polygons and the concession's
// boundary, each picked to move its corners, and a new one drawn by clicks on the map and
// closed once it has three points. The corners of a picked outline, an area or a pier are also
// moved through their fields, so none of it needs a mouse.
import { Alert, Button, Group, Select, Stack, Text, UnstyledButton } from "@mantine/core";
import { IconTrash } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Schemas } from "@vorlo/shared/api/client";
import { movePoint, outlinesOf, removeVertex, vertexPoints, type EditRef, type MapDraft, type OutlineFamily } from "./editing";
import { Field } from "./MeasureField";

type Point = Schemas["Point"];

/** The name an outline goes by on the page: "Specchio acqueo 1", "Confine della concessione". */
export function outlineName(t: (k: string, o?: Record<string, unknown>) => string, family: OutlineFamily, n: number): string {
  const f = t(`harbour.edit.outline.families.${family}`);
  return family === "concession" ? f : t("harbour.edit.outline.named", { family: f, n });
}

export function OutlinePanel(props: {
  draft: MapDraft;
  selected?: EditRef;
  onSelect: (r: EditRef) => void;
  family: OutlineFamily;
  onFamily: (f: OutlineFamily) => void;
  sketch: readonly Point[];
  sketching: boolean;
  onSketching: (on: boolean) => void;
  onUndo: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const list = outlinesOf(props.draft);
  return (
    <Stack gap="sm" data-testid="outlines">
      <Text size="sm">{t("harbour.edit.outline.intro")}</Text>
      {list.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("harbour.edit.outline.none")}
        </Text>
      ) : (
        <ul className="he-outlines" aria-label={t("harbour.edit.outline.list")}>
          {list.map((o) => (
            <li key={o.ref}>
              <UnstyledButton
                className="he-outline-pick"
                aria-pressed={props.selected?.ref === o.ref}
                onClick={() => props.onSelect({ kind: "outline", ref: o.ref })}
              >
                <Text size="sm" fw={600} span>
                  {outlineName(t, o.family, o.n)}
                </Text>{" "}
                <Text size="xs" c="gray.7" span>
                  {t("harbour.edit.outline.points", { count: o.points })}
                </Text>
              </UnstyledButton>
            </li>
          ))}
        </ul>
      )}
      <Select
        label={t("harbour.edit.outline.newKind")}
        data={(["water", "land", "concession"] as const).map((f) => ({ value: f, label: t(`harbour.edit.outline.families.${f}`) }))}
        value={props.family}
        onChange={(v) => v !== null && props.onFamily(v as OutlineFamily)}
        allowDeselect={false}
      />
      {props.family === "concession" && props.draft.concession_outline !== null && (
        <Text size="xs" c="gray.7">
          {t("harbour.edit.outline.replaces")}
        </Text>
      )}
      <Group gap="xs">
        <Button size="compact-sm" variant={props.sketching ? "filled" : "default"} onClick={() => props.onSketching(!props.sketching)} aria-pressed={props.sketching}>
          {props.sketching ? t("harbour.edit.outline.drawStop") : t("harbour.edit.outline.draw")}
        </Button>
        {props.sketch.length > 0 && (
          <Button size="compact-sm" variant="subtle" color="dark" onClick={props.onUndo}>
            {t("harbour.edit.outline.undo")}
          </Button>
        )}
      </Group>
      {props.sketching && (
        <Alert color="blue" p="xs">
          <Text size="sm">{t("harbour.edit.outline.drawHint")}</Text>
        </Alert>
      )}
      {props.sketch.length > 0 && (
        <Text size="sm" role="status">
          {t("harbour.edit.outline.drawn", { count: props.sketch.length })}
        </Text>
      )}
      <Button onClick={props.onClose} disabled={props.sketch.length < 3}>
        {t("harbour.edit.outline.close")}
      </Button>
    </Stack>
  );
}

/**
 * One corner at a time of an element's points: which corner, its X and Y, and taking it out
 * (a polygon keeps three corners).
 */
export function VertexFields(props: { draft: MapDraft; selected: EditRef; onChange: (d: MapDraft) => void }) {
  const { t } = useTranslation();
  const pts = vertexPoints(props.draft, props.selected) ?? [];
  const [i, setI] = useState(0);
  const at = Math.min(i, pts.length - 1);
  const p = pts[at];
  if (p === undefined) return null;
  const least = props.selected.kind === "structure" ? 2 : 3;
  const to = (q: Point) => props.onChange(movePoint(props.draft, props.selected, at, q, 0));
  return (
    <Stack gap="xs" data-testid="vertex-fields">
      <Select
        label={t("harbour.edit.fields.vertex")}
        data={pts.map((_, n) => ({ value: String(n), label: t("harbour.edit.fields.vertexN", { n: n + 1 }) }))}
        value={String(at)}
        onChange={(v) => v !== null && setI(Number(v))}
        allowDeselect={false}
      />
      <Group grow gap="xs">
        <Field label={t("harbour.edit.fields.x")} unit="m" value={p.x} onCommit={(x) => to({ ...p, x })} />
        <Field label={t("harbour.edit.fields.y")} unit="m" value={p.y} onCommit={(y) => to({ ...p, y })} />
      </Group>
      <Button
        size="compact-sm"
        variant="default"
        color="red.9"
        leftSection={<IconTrash size={14} />}
        disabled={pts.length <= least}
        onClick={() => props.onChange(removeVertex(props.draft, props.selected, at))}
        style={{ alignSelf: "flex-start" }}
      >
        {t("harbour.edit.fields.removeVertex")}
      </Button>
    </Stack>
  );
}

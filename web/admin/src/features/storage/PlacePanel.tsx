// Placing one boat of a draft by hand: its corner in metres from the floor's top left, its turn
// and whether the optimiser must leave it where it is. A click on the floor of the "after" plan
// moves the boat's middle there (on whole cells); saving writes the position to the draft, which
// answers with the moves and blocked exits recomputed. A boat can also go back to the tray, and a
// boat brought in from elsewhere can leave the draft again.
import { Button, Checkbox, Group, NumberInput, Paper, Select, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useFormat } from "@vorlo/shared/format/useFormat";
import { handleProblem, problemOf } from "@vorlo/shared/ui/problems";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useScenarioEdit, useTrayCandidates, type StorageArea, type StorageScenarioDetail } from "./api";
import { cornerAt } from "./geometry";

export const ROTATIONS = [0, 900, 1800, 2700] as const;
const PLACE_CODES = ["outside", "blocked_cell", "fit", "stale"];

export interface Draft {
  allocationId: string;
  x_cm?: number;
  y_cm?: number;
  rotation_dd: number;
  pinned: boolean;
}

/** The draft's item as the panel starts it. */
export function draftOf(d: StorageScenarioDetail, allocationId: string): Draft | undefined {
  const it = d.items.find((i) => i.allocation_id === allocationId);
  if (it === undefined) return undefined;
  return { allocationId, x_cm: it.x_cm, y_cm: it.y_cm, rotation_dd: it.rotation_dd ?? 0, pinned: it.pinned };
}

/** The draft with its boat's middle moved to a point of the floor. */
export function movedTo(draft: Draft, d: StorageScenarioDetail, area: StorageArea, point: { x: number; y: number }): Draft {
  const it = d.items.find((i) => i.allocation_id === draft.allocationId);
  const loa = it?.vessel?.loa_cm ?? area.cell_cm;
  const beam = it?.vessel?.beam_cm ?? area.cell_cm;
  const across = draft.rotation_dd === 900 || draft.rotation_dd === 2700;
  return { ...draft, ...cornerAt(point, across ? beam : loa, across ? loa : beam, area.cols, area.rows, area.cell_cm) };
}

export function PlacePanel(props: {
  api: Api;
  marinaId: string;
  detail: StorageScenarioDetail;
  boat: string;
  draft: Draft;
  onChange: (d: Draft) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const edit = useScenarioEdit(props.api, props.marinaId);
  const [error, setError] = useState<string>();
  useEffect(() => setError(undefined), [props.draft.allocationId, props.draft.x_cm, props.draft.y_cm, props.draft.rotation_dd]);
  const item = props.detail.items.find((i) => i.allocation_id === props.draft.allocationId);
  const fromTray = item?.origin === "tray";
  const d = props.draft;
  const metres = (cm: number | undefined) => (cm === undefined ? "" : cm / 100);
  const setMetres = (k: "x_cm" | "y_cm") => (v: string | number) => props.onChange({ ...d, [k]: v === "" ? undefined : Math.round(Number(v) * 100) });
  const placed = d.x_cm !== undefined && d.y_cm !== undefined;
  const failed = (err: unknown) => {
    // Where the position is refused, the panel says why in the yard's words.
    const refused = problemOf(err).errors?.find((e) => e.field === `items.${d.allocationId}` && PLACE_CODES.includes(e.code));
    if (refused) return setError(t(`storage.place.codes.${refused.code}`));
    handleProblem(t, err, {
      fields: [`items.${d.allocationId}`, "items.allocation_id", "allocation_id"],
      setFieldErrors: (e) => setError(Object.values(e)[0]),
    });
  };
  // The answer replaces the open detail, which may take this panel away (a boat taken out of
  // the draft): the promise still settles where the mutation's own callbacks would not.
  const save = (unplace: boolean) =>
    edit
      .mutateAsync({
        kind: "save",
        scenario: props.detail.scenario,
        items: [unplace || !placed ? { allocation_id: d.allocationId, pinned: false } : { allocation_id: d.allocationId, x_cm: d.x_cm, y_cm: d.y_cm, rotation_dd: d.rotation_dd, pinned: d.pinned }],
      })
      .then(() => {
        notifications.show({ color: "teal", message: unplace ? t("storage.place.unplaced", { boat: props.boat }) : t("storage.place.saved", { boat: props.boat }) });
        props.onClose();
      }, failed);
  const remove = () =>
    edit.mutateAsync({ kind: "remove", scenario: props.detail.scenario, allocationId: d.allocationId }).then(() => {
      notifications.show({ color: "teal", message: t("storage.place.removed", { boat: props.boat }) });
      props.onClose();
    }, failed);
  return (
    <Paper withBorder p="sm" component="section" aria-label={t("storage.place.title", { boat: props.boat })}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void save(false);
        }}
        onKeyDown={(e) => e.key === "Escape" && props.onClose()}
      >
        <Stack gap="xs">
          <Text fw={700} component="h3" size="sm">
            {t("storage.place.title", { boat: props.boat })}
          </Text>
          <Text size="xs" c="gray.7">
            {t("storage.place.hint")}
          </Text>
          <Group grow align="flex-start" wrap="wrap">
            <NumberInput label={t("storage.place.x")} min={0} decimalScale={2} step={0.5} value={metres(d.x_cm)} onChange={setMetres("x_cm")} miw={110} error={error} />
            <NumberInput label={t("storage.place.y")} min={0} decimalScale={2} step={0.5} value={metres(d.y_cm)} onChange={setMetres("y_cm")} miw={110} />
            <Select
              label={t("storage.place.rotation")}
              allowDeselect={false}
              miw={110}
              value={String(d.rotation_dd)}
              data={ROTATIONS.map((r) => ({ value: String(r), label: t(`storage.place.rotations.${r}`) }))}
              onChange={(v) => v && props.onChange({ ...d, rotation_dd: Number(v) })}
            />
          </Group>
          <Checkbox label={t("storage.place.pinned")} checked={d.pinned} onChange={(e) => props.onChange({ ...d, pinned: e.currentTarget.checked })} />
          <Group justify="space-between" gap="xs" wrap="wrap">
            <Group gap="xs">
              {item?.x_cm !== undefined && (
                <Button variant="default" size="xs" onClick={() => void save(true)} disabled={edit.isPending}>
                  {t("storage.place.toTray")}
                </Button>
              )}
              {fromTray && (
                <Button variant="default" color="red" size="xs" onClick={() => void remove()} disabled={edit.isPending}>
                  {t("storage.place.remove")}
                </Button>
              )}
            </Group>
            <Group gap="xs">
              <Button variant="default" size="xs" onClick={props.onClose}>
                {t("common.cancel")}
              </Button>
              <Button type="submit" size="xs" loading={edit.isPending} disabled={!placed}>
                {t("storage.place.save")}
              </Button>
            </Group>
          </Group>
        </Stack>
      </form>
    </Paper>
  );
}

/** The tray of a draft: its boats without a place, to choose and place, and the boats from elsewhere to bring in. */
export function TrayPanel(props: { api: Api; marinaId: string; detail: StorageScenarioDetail; names: Map<string, string>; selected?: string; onSelect: (id: string) => void }) {
  const { t } = useTranslation();
  const tray = props.detail.items.filter((i) => i.x_cm === undefined || i.y_cm === undefined);
  const candidates = useTrayCandidates(props.api, props.marinaId, props.detail.scenario.id);
  const edit = useScenarioEdit(props.api, props.marinaId);
  const fmt = useFormat();
  const [pick, setPick] = useState<string | null>(null);
  const options = (candidates.data?.items ?? []).map((c) => ({
    value: c.allocation_id,
    label: `${c.vessel?.name ?? "—"} · ${c.resource_code} · ${fmt.date(c.first_night)} – ${fmt.date(c.last_night)}`,
  }));
  return (
    <Stack gap={6}>
      <Text fw={600} component="h3" size="sm">
        {t("storage.place.tray")}
      </Text>
      {tray.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("storage.place.trayEmpty")}
        </Text>
      ) : (
        <Group gap="xs" wrap="wrap">
          {tray.map((i) => (
            <Button key={i.allocation_id} size="xs" variant={props.selected === i.allocation_id ? "filled" : "light"} aria-pressed={props.selected === i.allocation_id} onClick={() => props.onSelect(i.allocation_id)}>
              {props.names.get(i.allocation_id) ?? "—"}
            </Button>
          ))}
        </Group>
      )}
      <Group gap="xs" align="flex-end" wrap="wrap">
        <Select
          label={t("storage.place.bringIn")}
          placeholder={candidates.isPending ? t("common.loading") : t("storage.place.bringInPick")}
          data={options}
          value={pick}
          onChange={setPick}
          searchable
          nothingFoundMessage={t("storage.place.noCandidates")}
          miw={240}
          comboboxProps={{ withinPortal: true }}
        />
        <Button
          size="sm"
          variant="default"
          disabled={pick === null}
          loading={edit.isPending}
          onClick={() =>
            pick &&
            edit.mutate(
              { kind: "add", scenario: props.detail.scenario, allocationId: pick },
              {
                onSuccess: () => {
                  setPick(null);
                  props.onSelect(pick);
                },
                onError: (err) => handleProblem(t, err),
              },
            )
          }
        >
          {t("storage.place.add")}
        </Button>
      </Group>
    </Stack>
  );
}

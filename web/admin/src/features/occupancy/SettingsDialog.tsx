// The occupancy rules the planner and the desk work by: holds, clearances, quotes, arrivals and
// departures, releases and repricing on a move. Saved whole with the version shown; the server's
// range checks land on their fields.
import { Button, Group, Modal, NumberInput, Select, SimpleGrid, Skeleton, Stack, Switch, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState } from "@vorlo/shared/ui/states";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useOccupancySettings, useUpdateOccupancySettings, type OccupancySettings } from "./api";

type Update = Schemas["OccupancySettingsUpdate"];
type NumberField = Exclude<{ [K in keyof Update]: Update[K] extends number ? K : never }[keyof Update], undefined>;

const NUMBERS: NumberField[] = [
  "desk_hold_hours",
  "draft_hold_days",
  "quote_validity_days",
  "safety_clearance_cm",
  "waste_threshold_bp",
  "max_segments",
  "absent_days_threshold",
  "arrival_grace_minutes",
];

export function SettingsDialog(props: { api: Api; marinaId: string; onClose: () => void }) {
  const { t } = useTranslation();
  const q = useOccupancySettings(props.api, props.marinaId, true);
  return (
    <Modal opened onClose={props.onClose} title={t("occupancy.settings.title")} size="lg" closeButtonProps={{ "aria-label": t("common.close") }}>
      {q.isPending ? <Skeleton height={300} /> : q.isError ? <ErrorState error={q.error} onRetry={() => void q.refetch()} /> : <SettingsForm {...props} settings={q.data} />}
    </Modal>
  );
}

function SettingsForm(props: { api: Api; marinaId: string; settings: OccupancySettings; onClose: () => void }) {
  const { t } = useTranslation();
  const save = useUpdateOccupancySettings(props.api, props.marinaId);
  const { version, ...initial } = props.settings;
  const [v, setV] = useState<Update>(initial);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const set = <K extends keyof Update>(k: K, value: Update[K]) => {
    setV((p) => ({ ...p, [k]: value }));
    setErrors((e) => (k in e ? Object.fromEntries(Object.entries(e).filter(([f]) => f !== k)) : e));
  };
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        setErrors({});
        save.mutate(
          { version, body: v },
          {
            onSuccess: () => {
              notifications.show({ color: "green", message: t("occupancy.settings.saved") });
              props.onClose();
            },
            onError: (err) => handleProblem(t, err, { fields: Object.keys(v), setFieldErrors: setErrors }),
          },
        );
      }}
    >
      <Stack gap="sm">
        <SimpleGrid cols={{ base: 1, xs: 2 }} spacing="sm">
          {NUMBERS.map((k) => (
            <NumberInput
              key={k}
              label={t(`occupancy.settings.fields.${k}`)}
              required
              allowDecimal={false}
              value={v[k]}
              onChange={(n) => set(k, typeof n === "number" ? n : 0)}
              error={errors[k]}
            />
          ))}
          <TextInput
            type="time"
            label={t("occupancy.settings.fields.default_arrival_time")}
            required
            value={v.default_arrival_time}
            onChange={(e) => set("default_arrival_time", e.currentTarget.value)}
            error={errors.default_arrival_time}
          />
          <TextInput
            type="time"
            label={t("occupancy.settings.fields.default_departure_time")}
            required
            value={v.default_departure_time}
            onChange={(e) => set("default_departure_time", e.currentTarget.value)}
            error={errors.default_departure_time}
          />
          <Select
            label={t("occupancy.settings.fields.release_policy")}
            required
            allowDeselect={false}
            value={v.release_policy}
            onChange={(p) => p && set("release_policy", p as Update["release_policy"])}
            data={(["with_consent", "never"] as const).map((p) => ({ value: p, label: t(`occupancy.settings.policies.${p}`) }))}
            error={errors.release_policy}
          />
        </SimpleGrid>
        <Switch label={t("occupancy.settings.fields.reprice_on_move")} checked={v.reprice_on_move} onChange={(e) => set("reprice_on_move", e.currentTarget.checked)} />
        <Group justify="flex-end">
          <Button variant="default" onClick={props.onClose}>
            {t("occupancy.move.cancel")}
          </Button>
          <Button type="submit" loading={save.isPending}>
            {t("occupancy.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

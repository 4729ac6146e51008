// The sensor settings of the marina: thresholds of health, the hysteresis that steadies a reading
// and the delays before the watch raises an alert.
import { Button, Group, NumberInput, SimpleGrid, Stack, Switch, Text } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api, Schemas } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useSaveSensorSettings, useSensorSettings, type SensorSettings } from "./api";

type Input = Schemas["SensorSettingsInput"];
const NUMBERS = [
  "offline_after_minutes",
  "silent_alert_minutes",
  "battery_low_pct",
  "hysteresis_minutes",
  "hysteresis_readings",
  "unexpected_after_minutes",
  "departure_cutoff_minutes",
  "presence_out_after_hours",
  "release_proposal_after_days",
  "release_proposal_nights",
] as const satisfies readonly (keyof Input)[];

function inputOf(s: SensorSettings): Input {
  const out = { presence_effect_enabled: s.presence_effect_enabled } as Input;
  for (const k of NUMBERS) out[k] = s[k];
  return out;
}

export function SettingsTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const settings = useSensorSettings(api, marinaId);
  const save = useSaveSensorSettings(api, marinaId);
  const form = useForm<Input>({ initialValues: {} as Input });
  const data = settings.data;
  useEffect(() => {
    if (data) {
      form.setValues(inputOf(data));
      form.resetDirty(inputOf(data));
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the form follows the stored version only
  }, [data?.version]);
  if (settings.error) return <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />;
  if (data === undefined) return <LoadingRows rows={6} />;
  return (
    <form noValidate
      onSubmit={form.onSubmit((v) =>
        save.mutate(
          { version: data.version, body: v },
          {
            onSuccess: () => notifications.show({ color: "teal", message: t("sensors.settings.saved") }),
            onError: (err) => handleProblem(t, err, { fields: [...NUMBERS], setFieldErrors: form.setErrors, onReload: () => void settings.refetch() }),
          },
        ),
      )}
    >
      <Stack gap="md" maw={900}>
        <Text size="sm" c="gray.7">
          {t("sensors.settings.intro", { days: data.raw_retention_days })}
        </Text>
        <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }} spacing="sm">
          {NUMBERS.map((k) => (
            <NumberInput key={k} label={t(`sensors.settings.fields.${k}`)} min={0} allowDecimal={false} required {...form.getInputProps(k)} />
          ))}
        </SimpleGrid>
        <Switch label={t("sensors.settings.fields.presence_effect_enabled")} {...form.getInputProps("presence_effect_enabled", { type: "checkbox" })} />
        <Group>
          <Button type="submit" loading={save.isPending} disabled={!form.isDirty()}>
            {t("sensors.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

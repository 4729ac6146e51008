// The utilities settings: when consumptions are charged (with the contract's instalments or every
// month) and the daily consumption above which a reading is flagged.
import { Button, Group, Select, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { formatQuantity } from "@vorlo/shared/format/money";
import { useLocale } from "@vorlo/shared/format/useFormat";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useSaveUtilitySettings, useUtilitySettings } from "./api";
import { parseThousandths } from "./utilities";

const MODES = ["with_installment", "monthly"] as const;

export function UtilitySettingsTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const decimal = locale.startsWith("it") ? "," : ".";
  const settings = useUtilitySettings(api, marinaId);
  const save = useSaveUtilitySettings(api, marinaId);
  const q = (v: number | undefined) => (v === undefined ? "" : formatQuantity(v, locale));
  const form = useForm({
    initialValues: { mode: "with_installment", power: "", water: "" },
    validate: {
      power: (v) => (v.trim() !== "" && parseThousandths(v, decimal) === undefined ? t("upkeep.settings.qtyInvalid") : null),
      water: (v) => (v.trim() !== "" && parseThousandths(v, decimal) === undefined ? t("upkeep.settings.qtyInvalid") : null),
    },
  });
  const data = settings.data;
  useEffect(() => {
    if (!data) return;
    const v = { mode: data.mode, power: q(data.power_daily_threshold_milli), water: q(data.water_daily_threshold_milli) };
    form.setValues(v);
    form.resetDirty(v);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the form follows the stored version only
  }, [data?.version]);
  if (settings.error) return <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />;
  if (data === undefined) return <LoadingRows rows={3} />;
  return (
    <form
      noValidate
      onSubmit={form.onSubmit((v) =>
        save.mutate(
          {
            version: data.version,
            body: {
              mode: v.mode,
              power_item_id: data.power_item_id,
              water_item_id: data.water_item_id,
              power_daily_threshold_milli: parseThousandths(v.power, decimal),
              water_daily_threshold_milli: parseThousandths(v.water, decimal),
            },
          },
          {
            onSuccess: () => notifications.show({ color: "teal", message: t("upkeep.settings.saved") }),
            onError: (err) =>
              handleProblem(t, err, {
                fields: ["mode", "power_daily_threshold_milli", "water_daily_threshold_milli"],
                setFieldErrors: (e) => form.setErrors({ mode: e.mode, power: e.power_daily_threshold_milli, water: e.water_daily_threshold_milli }),
                onReload: () => void settings.refetch(),
              }),
          },
        ),
      )}
    >
      <Stack gap="md" maw={720}>
        <Text size="sm" c="gray.7">
          {t("upkeep.settings.intro")} {t("upkeep.settings.thresholdHint")}
        </Text>
        <Select
          label={t("upkeep.settings.mode")}
          allowDeselect={false}
          w={{ base: "100%", sm: 360 }}
          data={MODES.map((m) => ({ value: m, label: t(`upkeep.settings.modes.${m}`) }))}
          {...form.getInputProps("mode")}
        />
        <SimpleGrid cols={{ base: 1, sm: 2 }} spacing="sm">
          <TextInput label={t("upkeep.settings.power")} inputMode="decimal" {...form.getInputProps("power")} />
          <TextInput label={t("upkeep.settings.water")} inputMode="decimal" {...form.getInputProps("water")} />
        </SimpleGrid>
        <Group>
          <Button type="submit" loading={save.isPending} disabled={!form.isDirty()}>
            {t("upkeep.settings.save")}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

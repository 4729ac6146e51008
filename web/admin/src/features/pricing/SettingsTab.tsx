// The marina's pricing defaults: the VAT rate new items start with and whether prices include it.
import { Button, Checkbox, Group, Paper, Stack, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { usePricingSettings, useUpdatePricingSettings } from "./api";
import { PercentInput } from "./fields";

export function SettingsTab({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const settings = usePricingSettings(api, marinaId);
  const update = useUpdatePricingSettings(api, marinaId);
  const [rate, setRate] = useState<number | undefined>();
  const [includes, setIncludes] = useState(true);
  const [errors, setErrors] = useState<Record<string, string>>({});
  useEffect(() => {
    if (settings.data) {
      setRate(settings.data.default_vat_rate_bp);
      setIncludes(settings.data.default_price_includes_vat);
    }
  }, [settings.data]);
  if (settings.error) return <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />;
  if (!settings.data) return <LoadingRows rows={3} />;
  const version = settings.data.version;
  return (
    <Paper withBorder p="md" maw={520}>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          setErrors({});
          update.mutate(
            { version, body: { default_vat_rate_bp: rate, default_price_includes_vat: includes } },
            {
              onSuccess: () => notifications.show({ color: "green", message: t("pricing.settings.saved") }),
              onError: (err) =>
                handleProblem(t, err, {
                  fields: ["default_vat_rate_bp", "default_price_includes_vat"],
                  setFieldErrors: setErrors,
                  onReload: () => void settings.refetch(),
                }),
            },
          );
        }}
      >
        <Stack gap="sm">
          <Title order={2} size="h4">
            {t("pricing.settings.title")}
          </Title>
          <PercentInput label={t("pricing.settings.vatRate")} required value={rate} onChange={setRate} error={errors.default_vat_rate_bp} maw={240} />
          <Checkbox label={t("pricing.settings.includesVat")} checked={includes} onChange={(e) => setIncludes(e.currentTarget.checked)} />
          <Group justify="flex-end">
            <Button type="submit" loading={update.isPending}>
              {t("pricing.common.save")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Paper>
  );
}

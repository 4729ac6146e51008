import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function SensorsPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.sensors.title")} intro={t("areas.sensors.intro")} marina={marina} soon={t("areaSoon")} />;
}

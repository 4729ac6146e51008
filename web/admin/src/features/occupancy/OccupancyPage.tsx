import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function OccupancyPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.occupancy.title")} intro={t("areas.occupancy.intro")} marina={marina} soon={t("areaSoon")} />;
}

import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function UpkeepPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.upkeep.title")} intro={t("areas.upkeep.intro")} marina={marina} soon={t("areaSoon")} />;
}

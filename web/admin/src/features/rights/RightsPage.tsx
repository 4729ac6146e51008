import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function RightsPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.rights.title")} intro={t("areas.rights.intro")} marina={marina} soon={t("areaSoon")} />;
}

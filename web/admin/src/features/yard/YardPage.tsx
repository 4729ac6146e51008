import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function YardPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.yard.title")} intro={t("areas.yard.intro")} marina={marina} soon={t("areaSoon")} />;
}

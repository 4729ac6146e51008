import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function HarbourPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.harbour.title")} intro={t("areas.harbour.intro")} marina={marina} soon={t("areaSoon")} />;
}

import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function ReportsPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.reports.title")} intro={t("areas.reports.intro")} marina={marina} soon={t("areaSoon")} />;
}

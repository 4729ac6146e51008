import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function ContractsPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.contracts.title")} intro={t("areas.contracts.intro")} marina={marina} soon={t("areaSoon")} />;
}

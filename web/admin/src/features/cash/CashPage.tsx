import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function CashPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.cash.title")} intro={t("areas.cash.intro")} marina={marina} soon={t("areaSoon")} />;
}

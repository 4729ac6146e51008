import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function PricingPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.pricing.title")} intro={t("areas.pricing.intro")} marina={marina} soon={t("areaSoon")} />;
}

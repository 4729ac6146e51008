import { useTranslation } from "react-i18next";
import { AreaPlaceholder } from "@vorlo/shared/ui/AreaPlaceholder";

export function BillingPage({ marina }: { marina: string }) {
  const { t } = useTranslation();
  return <AreaPlaceholder title={t("areas.billing.title")} intro={t("areas.billing.intro")} marina={marina} soon={t("areaSoon")} />;
}
